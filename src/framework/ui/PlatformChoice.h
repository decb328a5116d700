// Which window system the toolkit runs on, chosen before it starts so that
// the installed program and the run command behave alike.
#pragma once

// The variables the choice reads; null or empty means unset.
struct PlatformEnvironment {
    const char* platform;        // QT_QPA_PLATFORM, the user's own choice
    const char* display;         // DISPLAY, an X server
    const char* waylandDisplay;  // WAYLAND_DISPLAY, a Wayland compositor
};

// The toolkit platform to ask for, or null to leave the choice as it is.
const char* ChoosePlatform(const PlatformEnvironment& environment);

// Sets QT_QPA_PLATFORM from ChoosePlatform on this process's environment.
void ApplyPlatformChoice();

// Whether the toolkit is left standing at exit on the named platform: its
// Wayland clean-up can wait forever on its own event thread, and the
// process's exit closes the connection just as well.
bool KeepToolkitAtExit(const char* platformName);
