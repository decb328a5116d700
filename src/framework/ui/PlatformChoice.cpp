#include "PlatformChoice.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char framebufferDevice[] = "/dev/fb0";
constexpr char drmCardDevice[] = "/dev/dri/card0";

bool IsSet(const char* value)
{
    return value != nullptr && *value != '\0';
}

enum class Need { yes, no, any };

bool Fits(Need need, bool have)
{
    return need == Need::any || (need == Need::yes) == have;
}

struct PlatformRule {
    Need display;
    Need waylandDisplay;
    Need framebuffer;
    Need drmCard;
    PlatformChoice choice;
};

// Where an X server is reachable (on a Wayland desktop, its XWayland) the
// program runs on X11: there the window manager centres, stacks and focuses
// the dialog and its boxes as the dialog manager does, which a Wayland client
// cannot ask for. The toolkit tries Wayland next when the X server does not
// answer. Without a display the controller's own screen is drawn on
// directly: /dev/fb0 first, else the DRM card's dumb buffers, which need no
// GPU. The first rule that fits wins.
constexpr PlatformRule rules[] = {
    {Need::yes, Need::yes, Need::any, Need::any, {"xcb;wayland", false, true}},
    {Need::yes, Need::no, Need::any, Need::any, {"xcb", false, true}},
    {Need::no, Need::yes, Need::any, Need::any, {"wayland", false, true}},
    {Need::no, Need::no, Need::yes, Need::any, {"linuxfb", false, true}},
    {Need::no, Need::no, Need::no, Need::yes, {"linuxfb", true, true}},
    {Need::no, Need::no, Need::no, Need::no, {nullptr, false, false}},
};

bool Writable(const char* path)
{
    return access(path, W_OK) == 0;
}

// The group of an existing device this user may not write, for the message.
std::string UnwritableGroup(const char* path)
{
    struct stat status {};
    if (stat(path, &status) != 0 || Writable(path))
        return {};
    const group* owner = getgrgid(status.st_gid);
    return owner != nullptr ? owner->gr_name : "video";
}

// Sets name to value unless the user has set it.
void SetDefault(const char* name, const char* value)
{
    setenv(name, value, 0);
}

}  // namespace

bool OnFramebuffer(const char* platform)
{
    constexpr char linuxfb[] = "linuxfb";
    return platform != nullptr && std::strncmp(platform, linuxfb, sizeof linuxfb - 1) == 0;
}

PlatformChoice ChoosePlatform(const PlatformEnvironment& environment)
{
    if (IsSet(environment.platform))
        return {nullptr, false, true};
    const bool display = IsSet(environment.display);
    const bool waylandDisplay = IsSet(environment.waylandDisplay);
    for (const PlatformRule& rule : rules)
        if (Fits(rule.display, display) && Fits(rule.waylandDisplay, waylandDisplay) &&
            Fits(rule.framebuffer, environment.framebuffer) && Fits(rule.drmCard, environment.drmCard))
            return rule.choice;
    return {nullptr, false, false};
}

std::string NoDisplayMessage(const std::string& appName, const std::string& framebufferGroup)
{
    const std::string elsewhere = "a desktop session, over ssh -X or with kovra_do-vnc";
    if (!framebufferGroup.empty())
        return appName + ": no display: " + framebufferDevice + " is not writable by this user (add the user to the " +
               framebufferGroup + " group); or run it in " + elsewhere + "\n";
    return appName + ": no display: run it in " + elsewhere + ", or give this user write access to " +
           framebufferDevice + " (the video group)\n";
}

bool ApplyPlatformChoice(const std::string& appName)
{
    const PlatformEnvironment environment = {std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"),
                                             std::getenv("WAYLAND_DISPLAY"), Writable(framebufferDevice),
                                             Writable(drmCardDevice)};
    const PlatformChoice choice = ChoosePlatform(environment);
    if (!choice.screen) {
        std::fputs(NoDisplayMessage(appName, UnwritableGroup(framebufferDevice)).c_str(), stderr);
        return false;
    }
    if (choice.platform != nullptr)
        setenv("QT_QPA_PLATFORM", choice.platform, 1);
    if (choice.drmDumbBuffers)
        SetDefault("QT_QPA_FB_DRM", "1");
    // On the framebuffer the first window would fill the screen: the dialog
    // keeps its own size there, as under X. Nor has the framebuffer the
    // platform theme that gives X11 its style: it is asked for by name, so
    // that the dialog looks the same on both.
    if (OnFramebuffer(std::getenv("QT_QPA_PLATFORM"))) {
        SetDefault("QT_QPA_FB_FORCE_FULLSCREEN", "0");
        SetDefault("QT_STYLE_OVERRIDE", "Fusion");
    }
    return true;
}

bool KeepToolkitAtExit(const char* platformName)
{
    // All of the toolkit's Wayland platforms share that clean-up.
    constexpr char wayland[] = "wayland";
    return platformName != nullptr && std::strncmp(platformName, wayland, sizeof wayland - 1) == 0;
}
