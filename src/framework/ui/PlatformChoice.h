// Which window system the toolkit runs on, chosen before it starts so that
// the installed program and the run command behave alike.
#pragma once

#include <string>

// What the choice reads: the variables (null or empty means unset) and the
// screens this user may draw on.
struct PlatformEnvironment {
    const char* platform;        // QT_QPA_PLATFORM, the user's own choice
    const char* display;         // DISPLAY, an X server
    const char* waylandDisplay;  // WAYLAND_DISPLAY, a Wayland compositor
    bool framebuffer;            // /dev/fb0 is writable
    bool drmCard;                // /dev/dri/card0 is writable
};

struct PlatformChoice {
    // The toolkit platform to ask for; null leaves the choice as it is.
    const char* platform;
    // The framebuffer through the DRM card's dumb buffers, not /dev/fb0.
    bool drmDumbBuffers;
    // False when there is nothing to show the dialog on.
    bool screen;
};

PlatformChoice ChoosePlatform(const PlatformEnvironment& environment);

// The one line that says there is no display and what would give one.
// framebufferGroup names the group of an /dev/fb0 this user may not write,
// or is empty when there is none.
std::string NoDisplayMessage(const std::string& appName, const std::string& framebufferGroup);

// Reads this process's environment and devices, sets QT_QPA_PLATFORM (and
// the framebuffer's settings) from ChoosePlatform, and returns whether
// there is anything to show on. When there is not, writes NoDisplayMessage
// to stderr.
bool ApplyPlatformChoice(const std::string& appName);

// Whether platform (a QT_QPA_PLATFORM value) draws on the framebuffer.
bool OnFramebuffer(const char* platform);

// Whether the toolkit is left standing at exit on the named platform: its
// Wayland clean-up can wait forever on its own event thread, and the
// process's exit closes the connection just as well.
bool KeepToolkitAtExit(const char* platformName);
