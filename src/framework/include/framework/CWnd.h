// A window of the framework and the accessors of its controls' texts.
#pragma once

#include "framework/CString.h"
#include "framework/MessageMap.h"
#include "framework/Types.h"

class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    // An application never keeps a destroyed object as its main window.
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // The window, while it exists; null otherwise.
    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }

    // Copies the text of control nID into lpStr, cut to nMaxCount - 1 units
    // and always terminated; returns the units copied. A multi-line edit's
    // line ends come back as CR LF.
    int GetDlgItemText(int nID, LPTSTR lpStr, int nMaxCount) const;
    // Copies the whole text of control nID; throws CMemoryException when the
    // string cannot be allocated.
    int GetDlgItemText(int nID, CString& rString) const;
    // Sets the text of control nID; a multi-line edit shows CR LF as lines.
    void SetDlgItemText(int nID, LPCTSTR lpszString);

    // Sets the window's big or small icon; returns the previous one.
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);

private:
    HICON m_bigIcon = nullptr;
    HICON m_smallIcon = nullptr;
};
