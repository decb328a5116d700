// The main dialog: slot, total channel count and DO value fields, the four
// command buttons and the information text.
#pragma once

#include "FieldSource.h"
#include "resource.h"

#include "framework/CDialog.h"

class CDoWriterDlg : public CDialog, public FieldSource {
public:
    explicit CDoWriterDlg(CWnd* pParent = nullptr);

    enum { IDD = IDD_MAIN_DIALOG };

    // The fields the output commands read.
    int GetDlgItemText(int nID, LPTSTR lpStr, int nMaxCount) const override;
    int GetDlgItemText(int nID, CString& rString) const override;

protected:
    HICON m_hIcon;

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    afx_msg void OnBnClickedWriteDo();
    afx_msg void OnBnClickedClear();
    afx_msg void OnBnClickedWriteDoMf();
    afx_msg void OnBnClickedClearMf();

    DECLARE_MESSAGE_MAP()
};
