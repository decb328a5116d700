// The application object and the framework's entry point.
//
// The program defines exactly one object of a class derived from CWinApp,
// built during static initialisation. The framework's main finds it, calls
// InitInstance and, when that returns TRUE, runs the message loop.
#pragma once

#include "framework/CException.h"
#include "framework/CString.h"
#include "framework/CWnd.h"

class CWinApp : public CCmdTarget {
public:
    explicit CWinApp(LPCTSTR lpszAppName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    virtual int Run();
    virtual int ExitInstance();

    // Handles an exception that left a message handler: reports an
    // out-of-memory exception in a box owned by the main window, captioned
    // with the application name, then deletes the exception.
    virtual void ProcessWndProcException(CException* e);

    // Names the registry key for the application's settings. There is no
    // registry here: the name is kept and nothing is read or written.
    void SetRegistryKey(LPCTSTR lpszRegistryKey);

    // Loads icon nIDResource at the platform's standard icon size.
    HICON LoadIcon(UINT nIDResource) const;

    // The application name: the constructor's, else the executable's file
    // name without directory and extension.
    LPCTSTR m_pszAppName = nullptr;
    LPCTSTR m_pszRegistryKey = nullptr;
    // The main window; owner of the framework's own message boxes.
    CWnd* m_pMainWnd = nullptr;

private:
    friend bool AfxWinInit(int argc, char** argv);
    CString m_appName;
    CString m_registryKey;
};

CWinApp* AfxGetApp();

// Sets up the toolkit and the application name. Returns false when there is
// no application object or the toolkit cannot start.
bool AfxWinInit(int argc, char** argv);
// Shuts the toolkit down.
void AfxWinTerm();
// The framework's entry: init, InitInstance, Run or ExitInstance, term.
int AfxWinMain(int argc, char** argv);
