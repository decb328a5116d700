/*
 * Reads and writes the text of a dialog's controls by id and keeps a window's big and small icon.
 * The text methods look the control up through m_hWnd on each call; where none is found, reading
 * gives empty text and writing does nothing.
 */
#include "framework/CWnd.h"

#include "framework/CWinApp.h"

#include "Controls.h"
#include "DialogWindow.h"
#include "Icon.h"

#include <QIcon>
#include <QPixmap>

#include <algorithm>

namespace {

QWidget* ControlOf(HWND window, int nID)
{
    auto* dialog = qobject_cast<DialogWindow*>(window);
    return dialog != nullptr ? dialog->control(nID) : nullptr;
}

}  // namespace

CWnd::~CWnd()
{
    // Keeps the application from holding a pointer to a destroyed window.
    if (CWinApp* app = AfxGetApp(); app != nullptr && app->m_pMainWnd == this)
        app->m_pMainWnd = nullptr;
}

int CWnd::GetDlgItemText(int nID, LPTSTR lpStr, int nMaxCount) const
{
    if (lpStr == nullptr || nMaxCount <= 0)
        return 0;
    const QWidget* control = ControlOf(m_hWnd, nID);
    const QString text = control != nullptr ? ControlText(control) : QString();
    // One place stays free for the terminating null: with nMaxCount 8 a text of ten units is cut
    // to 7, and 7 is returned.
    const int count = std::min(static_cast<int>(text.size()), nMaxCount - 1);
    std::copy_n(text.utf16(), count, lpStr);
    lpStr[count] = 0;
    return count;
}

int CWnd::GetDlgItemText(int nID, CString& rString) const
{
    const QWidget* control = ControlOf(m_hWnd, nID);
    const QString text = control != nullptr ? ControlText(control) : QString();
    rString.SetString(reinterpret_cast<const TCHAR*>(text.utf16()), static_cast<int>(text.size()));
    return rString.GetLength();
}

void CWnd::SetDlgItemText(int nID, LPCTSTR lpszString)
{
    if (QWidget* control = ControlOf(m_hWnd, nID))
        SetControlText(control, QString::fromUtf16(lpszString != nullptr ? lpszString : u""));
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon)
{
    HICON& slot = bBigIcon ? m_bigIcon : m_smallIcon;
    const HICON previous = slot;
    slot = hIcon;
    // The toolkit keeps one icon a window; the big one wins where both exist.
    if (m_hWnd != nullptr) {
        // Clearing the big icon brings the small one back; setting a small one while a big one
        // exists changes nothing on screen.
        const HICON shown = m_bigIcon != nullptr ? m_bigIcon : m_smallIcon;
        m_hWnd->setWindowIcon(shown != nullptr ? QIcon(QPixmap::fromImage(shown->image)) : QIcon());
    }
    return previous;
}
