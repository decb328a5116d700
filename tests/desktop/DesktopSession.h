// A desktop of the test's own: an X server on a free display with a window
// manager and, when asked, a session bus with the accessibility bus; and
// what a test reads off the X server, as a window manager or a screen
// grabber sees it.
#pragma once

#include "FaultSupport.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

namespace fs = faults::fs;
using namespace std::chrono_literals;

// Polls condition until it holds or limit has passed; whether it held.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s);

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A part of the screen as 0xRRGGBB values, row by row.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;

    // How many pixels have this colour.
    int Count(std::uint32_t colour) const;
    // The colour most pixels have.
    std::uint32_t Commonest() const;
};

class Session {
public:
    Session() = default;
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Starts the X server with a screen of the given size and the window
    // manager; with accessibility also the session and accessibility
    // buses. On failure Error() says why.
    bool Start(int screenWidth, int screenHeight, bool accessibility);
    const std::string& Error() const { return m_error; }

    const fs::path& Dir() const { return m_temp.path(); }
    // The variables a program started on this desktop needs.
    std::vector<faults::EnvChange> Environment() const;

    // Runs a tool (xdotool, the accessibility reader) on this desktop and
    // returns its output, or nullopt when it fails.
    std::optional<std::string> Run(const std::vector<std::string>& argv, std::chrono::milliseconds limit = 30s);
    bool Keys(const std::vector<std::string>& keys);
    bool Click(int x, int y);

    // The window manager's client windows of process pid, bottom first.
    std::vector<xcb_window_t> WindowsOf(pid_t pid);
    // Every client window, bottom first.
    std::vector<xcb_window_t> Stacking();
    xcb_window_t ActiveWindow();
    xcb_window_t InputFocus();
    // A text property: UTF-8 for the newer names, Latin-1 bytes for STRING.
    std::optional<std::string> Text(xcb_window_t window, const char* property);
    // A property of 32-bit items (atoms, windows, cardinals).
    std::vector<std::uint32_t> Words(xcb_window_t window, const char* property);
    std::vector<std::string> AtomNames(xcb_window_t window, const char* property);
    // The window's rectangle in screen coordinates.
    Rect Geometry(xcb_window_t window);
    Pixels Grab(const Rect& area);

private:
    bool StartServer(int screenWidth, int screenHeight);
    bool UseTestKeyboard();
    bool StartWindowManager();
    bool StartBuses();
    xcb_atom_t Atom(const char* name);
    std::vector<std::uint32_t> RootWords(const char* property);

    faults::TempDir m_temp;
    std::string m_error;
    std::string m_display;
    std::string m_busAddress;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    // Stopped last first.
    std::vector<pid_t> m_processes;
};

}  // namespace desktop
