// Runs a message handler so that nothing it throws crosses the toolkit: the
// framework's exceptions go to the application's ProcessWndProcException,
// anything else is dropped.
#pragma once

#include "framework/CException.h"

void ReportHandlerException(CException* e) noexcept;

template <typename Handler>
void CallHandler(Handler&& handler) noexcept
{
    try {
        handler();
    } catch (CException* e) {
        ReportHandlerException(e);
    } catch (...) {
    }
}
