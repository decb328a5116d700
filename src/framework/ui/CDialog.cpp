/*
 * Runs a dialog modally from its template. DoModal builds the window as a local object, has
 * OnInitDialog fill it, then shows and runs it until EndDialog stores a result and ends it. m_hWnd
 * points at that window only while DoModal runs, so controls can be reached only then. OnOK runs
 * the data exchange with TRUE before ending, OnCancel ends without it.
 */
#include "framework/CDialog.h"

#include "DialogWindow.h"
#include "Dispatch.h"

#include "framework/CWinApp.h"
#include "framework/Resources.h"

#include <QApplication>

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() = default;

INT_PTR CDialog::DoModal()
{
    const ResourceEntry* resource = FindResource(RT_DIALOG, static_cast<int>(m_nIDTemplate));
    if (resource == nullptr || QApplication::instance() == nullptr)
        return -1;
    DialogWindow window(*static_cast<const DialogTemplate*>(resource->data), *this);
    if (m_pParentWnd != nullptr && m_pParentWnd->m_hWnd != nullptr)
        window.setOwner(m_pParentWnd->m_hWnd);
    m_hWnd = &window;
    // Reset before OnInitDialog, which may already call EndDialog: a reset after it would lose
    // that result and show the window anyway.
    m_ended = false;
    m_nModalResult = -1;

    BOOL focusFirstTabStop = FALSE;
    CallHandler([&] { focusFirstTabStop = OnInitDialog(); });
    if (!m_ended) {
        window.centreOnScreen();
        window.showActive();
        if (focusFirstTabStop)
            window.focusFirstTabStop();
        window.runModal();
    }

    // The window goes away here; the application forgets it as main window.
    m_hWnd = nullptr;
    if (CWinApp* app = AfxGetApp(); app != nullptr && app->m_pMainWnd == this)
        app->m_pMainWnd = nullptr;
    return m_nModalResult;
}

void CDialog::EndDialog(int nResult)
{
    m_nModalResult = nResult;
    m_ended = true;
    // Outside DoModal m_hWnd is null and so is the cast's result: the call then only stores its
    // values.
    if (auto* window = qobject_cast<DialogWindow*>(m_hWnd))
        window->endModal();
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange exchange{bSaveAndValidate};
    DoDataExchange(&exchange);
    return TRUE;
}

BOOL CDialog::OnInitDialog()
{
    if (!ExecuteDlgInit(m_nIDTemplate)) {
        EndDialog(-1);
        return FALSE;
    }
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}
