// The program's resources, as the resource table lists them.
#pragma once

#include "AppIconFile.h"  // generated: appIconFile, appIconFileSize

#include "framework/DialogTemplate.h"
#include "framework/Resources.h"

#include <cstddef>

// Dialog IDD_MAIN_DIALOG.
extern const DialogTemplate mainDialogTemplate;

// The initial data of IDD_MAIN_DIALOG's controls: records of control id
// (16 bits), message (16 bits), data length (32 bits) and data, all little
// endian, ending with a zero id.
inline constexpr std::size_t mainDialogInitSize = 72;
extern const unsigned char mainDialogInit[mainDialogInitSize];

// Version resource 1.
extern const VersionRecord versionRecord;
