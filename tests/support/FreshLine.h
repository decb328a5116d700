// A pty pair made for a test is a new line, though its numbers may be
// those of a pty an earlier test closed: what the library's shared line
// files (in /run/lock) still hold of that earlier line would only delay the
// new one's first presses by a reply window, past the time a test allows.
#pragma once

#include <string>

// The path of the line's record for a character device, where every user
// of the line finds it; empty for anything else.
std::string LineRecordOf(const std::string& device);

// Removes the shared line files of the device's numbers; what cannot be
// removed (another user's) stays, and only costs that window.
void ForgetEarlierLine(const std::string& device);
