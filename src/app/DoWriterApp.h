// The application object: runs the main dialog as the main window.
#pragma once

#include "framework/CWinApp.h"

class CDoWriterApp : public CWinApp {
public:
    CDoWriterApp() = default;

    BOOL InitInstance() override;
};

extern CDoWriterApp theApp;
