#include "DoWriterApp.h"

#include "DoWriterDlg.h"

// The one application object, built during static initialisation.
CDoWriterApp theApp;

BOOL CDoWriterApp::InitInstance()
{
    // There is no registry here: the key is named and nothing is stored.
    SetRegistryKey(_T("Local AppWizard-Generated Applications"));

    CDoWriterDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();

    // The dialog has ended: skip the message loop and shut down.
    return FALSE;
}
