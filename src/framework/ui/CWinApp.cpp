#include "framework/CWinApp.h"

#include "ConsoleGuard.h"
#include "DialogFont.h"
#include "Icon.h"
#include "PlatformChoice.h"

#include "framework/MessageBox.h"

#include <QApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

CWinApp* currentApp = nullptr;
std::unique_ptr<QApplication> toolkit;

// The executable's file name without directory and extension, before the
// toolkit that would say it has started.
std::string ExecutableName(const char* argv0)
{
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        path = argv0 != nullptr ? argv0 : "";
    return path.stem().string();
}

}  // namespace

CWinApp::CWinApp(LPCTSTR lpszAppName)
{
    // The first application object built is the program's one.
    if (currentApp == nullptr)
        currentApp = this;
    if (lpszAppName != nullptr) {
        m_appName = lpszAppName;
        m_pszAppName = m_appName;
    }
}

CWinApp::~CWinApp()
{
    if (currentApp == this)
        currentApp = nullptr;
}

CWinApp* AfxGetApp()
{
    return currentApp;
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

int CWinApp::Run()
{
    const int code = QApplication::exec();
    ExitInstance();
    return code;
}

int CWinApp::ExitInstance()
{
    return 0;
}

void CWinApp::SetRegistryKey(LPCTSTR lpszRegistryKey)
{
    m_registryKey = lpszRegistryKey;
    m_pszRegistryKey = m_registryKey;
}

HICON CWinApp::LoadIcon(UINT nIDResource) const
{
    return LoadIconResource(static_cast<int>(nIDResource));
}

void CWinApp::ProcessWndProcException(CException* e)
{
    if (dynamic_cast<CMemoryException*>(e) != nullptr) {
        const HWND owner = m_pMainWnd != nullptr ? m_pMainWnd->m_hWnd : nullptr;
        MessageBox(owner, _T("Out of memory."), m_pszAppName, MB_ICONEXCLAMATION | MB_OK);
    }
    e->Delete();
}

bool AfxWinInit(int argc, char** argv)
{
    CWinApp* app = AfxGetApp();
    if (app == nullptr)
        return false;
    // The toolkit keeps a reference to the argument count.
    static int toolkitArgc;
    toolkitArgc = argc;
    // With nothing to show on, the toolkit would abort: the user gets one
    // line instead, and no library is called.
    if (!ApplyPlatformChoice(ExecutableName(argc > 0 ? argv[0] : nullptr)))
        return false;
    const bool framebuffer = OnFramebuffer(std::getenv("QT_QPA_PLATFORM"));
    if (framebuffer)
        RememberConsole(std::getenv("QT_QPA_PLATFORM"));
    toolkit = std::make_unique<QApplication>(toolkitArgc, argv);
    if (framebuffer)
        GuardConsoleAgainstSignals();
    // The platform's default GUI font, which its own message boxes use too;
    // the nearest face stands in where it is missing.
    QApplication::setFont(DialogFont(QStringLiteral("MS Sans Serif"), 8));
    if (app->m_appName.IsEmpty()) {
        const QString name = QFileInfo(QApplication::applicationFilePath()).completeBaseName();
        app->m_appName = reinterpret_cast<LPCTSTR>(name.utf16());
    }
    app->m_pszAppName = app->m_appName;
    return true;
}

void AfxWinTerm()
{
    if (toolkit && KeepToolkitAtExit(QGuiApplication::platformName().toUtf8().constData())) {
        // The compositor's last answers arrive now, not while the process
        // ends.
        QGuiApplication::sync();
        static_cast<void>(toolkit.release());
    }
    toolkit.reset();
    RestoreConsole();
}

int AfxWinMain(int argc, char** argv)
{
    // A program that cannot start says so with status 1.
    int code = 1;
    if (AfxWinInit(argc, argv)) {
        CWinApp* app = AfxGetApp();
        code = app->InitInstance() ? app->Run() : app->ExitInstance();
    }
    const bool toolkitStanding = toolkit && KeepToolkitAtExit(QGuiApplication::platformName().toUtf8().constData());
    AfxWinTerm();
    if (toolkitStanding) {
        // The toolkit's Wayland event thread still runs, and the exit-time
        // destructors of its libraries would free the proxies it reads
        // into: the process ends here, its streams flushed.
        std::fflush(nullptr);
        _exit(code);
    }
    return code;
}
