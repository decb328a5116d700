// A pty pair made for a test is a new line, though its numbers may be
// those of a pty an earlier test closed: what the library's shared line
// files (in /run/lock) still hold of that earlier line would only delay the
// new one's first presses by a reply window, past the time a test allows.
#pragma once

#include <string>

// Removes the shared line files of the device's numbers; what cannot be
// removed (another user's) stays, and only costs that window.
void ForgetEarlierLine(const std::string& device);
