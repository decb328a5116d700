#include "layout_lookup.h"

#include "layout_cache.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace qelsdk {

namespace {

// Below the user's configuration directory.
constexpr const char *user_layout_file = "/qelsdk/backplane.layout";

bool is_absolute(const char *path)
{
    return path != nullptr && path[0] == '/';
}

// As the XDG base directory rules have it: a relative XDG_CONFIG_HOME is
// ignored. Empty when there is none.
std::string user_config_dir()
{
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); is_absolute(xdg))
        return xdg;
    if (const char *home = std::getenv("HOME"); is_absolute(home))
        return std::string(home) + "/.config";
    return "";
}

// The files that may hold the layout, the one that wins first.
std::vector<std::string> layout_places()
{
    std::vector<std::string> places;
    if (std::string dir = user_config_dir(); !dir.empty())
        places.push_back(dir + user_layout_file);
    places.push_back(system_layout_file);
    return places;
}

} // namespace

Layout layout_in_effect()
{
    // A file named outright must be there: a typo in it is no reason to
    // drive some other layout.
    if (const char *named = std::getenv("QELSDK_BACKPLANE"); named != nullptr && *named != '\0')
        return *cached_layout_at(named, false);
    for (const std::string &place : layout_places())
        if (std::optional<Layout> layout = cached_layout_at(place.c_str(), true))
            return std::move(*layout);
    return default_layout();
}

} // namespace qelsdk
