#include "PlatformChoice.h"

#include <cstdlib>
#include <cstring>

namespace {

bool IsSet(const char* value)
{
    return value != nullptr && *value != '\0';
}

struct PlatformRule {
    bool display;
    bool waylandDisplay;
    const char* platform;
};

// Where an X server is reachable (on a Wayland desktop, its XWayland) the
// program runs on X11: there the window manager centres, stacks and focuses
// the dialog and its boxes as the dialog manager does, which a Wayland client
// cannot ask for. The toolkit tries Wayland next when the X server does not
// answer.
constexpr PlatformRule rules[] = {
    {true, true, "xcb;wayland"},
    {true, false, "xcb"},
    {false, true, "wayland"},
};

}  // namespace

const char* ChoosePlatform(const PlatformEnvironment& environment)
{
    if (IsSet(environment.platform))
        return nullptr;
    const bool display = IsSet(environment.display);
    const bool waylandDisplay = IsSet(environment.waylandDisplay);
    for (const PlatformRule& rule : rules)
        if (rule.display == display && rule.waylandDisplay == waylandDisplay)
            return rule.platform;
    return nullptr;
}

void ApplyPlatformChoice()
{
    const PlatformEnvironment environment = {std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"),
                                             std::getenv("WAYLAND_DISPLAY")};
    if (const char* platform = ChoosePlatform(environment))
        setenv("QT_QPA_PLATFORM", platform, 1);
}

bool KeepToolkitAtExit(const char* platformName)
{
    // All of the toolkit's Wayland platforms share that clean-up.
    constexpr char wayland[] = "wayland";
    return platformName != nullptr && std::strncmp(platformName, wayland, sizeof wayland - 1) == 0;
}
