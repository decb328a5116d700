// The four output commands and their settings.
#pragma once

#include "OutputCommand.h"

#include "framework/Types.h"
#include "qelsdk.h"

#include <cstdint>

using WriteFunction = std::int32_t (*)(QEL_HANDLE port, std::int32_t slot,
                                       std::int32_t totalChannel, std::uint32_t value);

struct OutputCommandSettings {
    OutputCommand command;
    LPCTSTR buttonCaption;
    int controlId;
    WriteFunction write;
    bool writesFieldValue;  // false: the command writes 0 and never reads the value field
    LPCTSTR failureText;
};

const OutputCommandSettings& SettingsOf(OutputCommand command);
