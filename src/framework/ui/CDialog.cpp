#include "framework/CDialog.h"

#include "Controls.h"
#include "DialogWindow.h"
#include "Dispatch.h"
#include "core/CodePage.h"
#include "core/DlgInit.h"

#include "framework/CWinApp.h"
#include "framework/Resources.h"

#include <QApplication>

#include <cstring>

namespace {

constexpr unsigned LB_ADDSTRING = 0x0180;
constexpr unsigned CB_ADDSTRING = 0x0403;

}  // namespace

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
        window.setParent(m_pParentWnd->m_hWnd, window.windowFlags());
    m_hWnd = &window;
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
    if (auto* window = qobject_cast<DialogWindow*>(m_hWnd))
        window->endModal();
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange exchange{bSaveAndValidate};
    DoDataExchange(&exchange);
    return TRUE;
}

BOOL CDialog::ExecuteDlgInit(UINT nIDResource)
{
    const ResourceEntry* resource = FindResource(RT_DLGINIT, static_cast<int>(nIDResource));
    if (resource == nullptr)
        return TRUE;
    auto* window = qobject_cast<DialogWindow*>(m_hWnd);
    if (window == nullptr)
        return FALSE;
    const auto addListEntry = [window](const DlgInitRecord& record) {
        if (record.message != CB_ADDSTRING && record.message != LB_ADDSTRING)
            return true;
        // The entry is 8-bit text that must end inside its record.
        const void* end = std::memchr(record.data, 0, record.length);
        if (end == nullptr)
            return false;
        const auto* text = reinterpret_cast<const char*>(record.data);
        const std::u16string entry = AnsiToUtf16(text, static_cast<std::size_t>(static_cast<const char*>(end) - text));
        return AddListString(window->control(record.controlId), QString::fromStdU16String(entry));
    };
    return ForEachDlgInitRecord(static_cast<const unsigned char*>(resource->data), resource->size, addListEntry)
               ? TRUE
               : FALSE;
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
