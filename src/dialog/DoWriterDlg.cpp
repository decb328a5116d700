/*
 * Connects the main dialog's controls to the output commands. OnInitDialog fills the fields with
 * starting texts; after that the message map routes each button to a handler, which passes its own
 * command and this dialog to RunOutputCommand. The handlers keep no state and check no input
 * themselves.
 */
#include "DoWriterDlg.h"

#include "InfoText.h"
#include "OutputCommand.h"

#include "framework/CWinApp.h"

// The icon comes from the application object, so that must exist before a dialog is built.
CDoWriterDlg::CDoWriterDlg(CWnd* pParent)
    : CDialog(CDoWriterDlg::IDD, pParent), m_hIcon(AfxGetApp()->LoadIcon(IDI_APP_ICON))
{
}

void CDoWriterDlg::DoDataExchange(CDataExchange* pDX)
{
    // No field is bound to a member here; texts go through the item calls by control id.
    CDialog::DoDataExchange(pDX);
}

BEGIN_MESSAGE_MAP(CDoWriterDlg, CDialog)
ON_BN_CLICKED(IDC_WRITE_DO, &CDoWriterDlg::OnBnClickedWriteDo)
ON_BN_CLICKED(IDC_CLEAR, &CDoWriterDlg::OnBnClickedClear)
ON_BN_CLICKED(IDC_WRITE_DO_MF, &CDoWriterDlg::OnBnClickedWriteDoMf)
ON_BN_CLICKED(IDC_CLEAR_MF, &CDoWriterDlg::OnBnClickedClearMf)
END_MESSAGE_MAP()

BOOL CDoWriterDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    SetDlgItemText(IDC_SLOT, _T("1"));
    SetDlgItemText(IDC_TOTAL_CHANNEL, _T("16"));
    SetDlgItemText(IDC_DO_VALUE, _T("0"));
    SetDlgItemText(IDC_INFO, infoText);

    // TRUE leaves the initial focus to the framework.
    return TRUE;
}

int CDoWriterDlg::GetDlgItemText(int nID, LPTSTR lpStr, int nMaxCount) const
{
    // The CDialog qualifier is needed: without it this function would call itself endlessly.
    return CDialog::GetDlgItemText(nID, lpStr, nMaxCount);
}

int CDoWriterDlg::GetDlgItemText(int nID, CString& rString) const
{
    return CDialog::GetDlgItemText(nID, rString);
}

void CDoWriterDlg::OnBnClickedWriteDo()
{
    RunOutputCommand(OutputCommand::WriteDo, *this);
}

void CDoWriterDlg::OnBnClickedClear()
{
    RunOutputCommand(OutputCommand::Clear, *this);
}

void CDoWriterDlg::OnBnClickedWriteDoMf()
{
    RunOutputCommand(OutputCommand::WriteDoMf, *this);
}

void CDoWriterDlg::OnBnClickedClearMf()
{
    RunOutputCommand(OutputCommand::ClearMf, *this);
}
