/*
 * Passes a caught exception to the application, or deletes it when there is no application.
 */
#include "Dispatch.h"

#include "framework/CWinApp.h"

void ReportHandlerException(CException* e) noexcept
{
    try {
        if (CWinApp* app = AfxGetApp())
            app->ProcessWndProcException(e);
        else
            e->Delete();
    } catch (CException* again) {
        again->Delete();
    } catch (...) {
    }
}
