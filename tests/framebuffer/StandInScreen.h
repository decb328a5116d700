// The program on a stand-in Linux framebuffer: a file of pixels bound at
// /dev/fb0 in a mount namespace of its own, its keyboard and mouse FIFOs
// bound under /dev/input, and the console's modes as the program sets them.
#pragma once

#include "FaultSupport.h"

#include <linux/input.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace framebuffer {

namespace fs = faults::fs;
using namespace std::chrono_literals;

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const Rect&) const = default;
};

// A picture as 0xRRGGBB values, row by row.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;

    std::uint32_t At(int x, int y) const { return rgb[static_cast<std::size_t>(y * width + x)]; }
    // The smallest rectangle holding every pixel that is not black, the
    // colour of a screen with no window on it.
    Rect Drawn() const;
    // The smallest rectangle holding every pixel of that colour.
    Rect Bounds(std::uint32_t colour) const;
    // The part inside area.
    Picture Cut(const Rect& area) const;
    // The smallest rectangle holding every pixel whose colour is wanted.
    Rect Where(const std::function<bool(std::uint32_t)>& wanted) const;
};

struct ScreenSetup {
    int width = 800;
    int height = 600;
    // Whether there is a framebuffer at all, and its owner and mode.
    bool framebuffer = true;
    gid_t group = 0;
    mode_t mode = 0644;
    // Whether a mouse is plugged in: the toolkit then draws its pointer.
    bool mouse = true;
    // Whether a touch screen is, and the options after its device in
    // QT_QPA_EVDEV_TOUCHSCREEN_PARAMETERS ("rotate=180").
    bool touch = false;
    std::string touchOptions;
    // The user the program runs as; root when unset.
    std::optional<uid_t> user;
};

class StandInScreen {
public:
    explicit StandInScreen(const ScreenSetup& setup);
    ~StandInScreen();
    StandInScreen(const StandInScreen&) = delete;
    StandInScreen& operator=(const StandInScreen&) = delete;

    // Starts the program with these changes to the environment it gets.
    bool Start(const std::vector<faults::EnvChange>& changes = {});
    pid_t Pid() const { return m_program; }
    // Waits until the program has ended; its wait status.
    std::optional<int> WaitForEnd(std::chrono::milliseconds limit = 30s);
    std::string Output() const;

    Picture Read() const;
    // Reads until the same picture comes twice, 100 ms apart, and fits;
    // the last picture read.
    std::optional<Picture> Settled(const std::function<bool(const Picture&)>& fits,
                                   std::chrono::milliseconds limit = 30s) const;

    // A key pressed and released (a Linux key code, KEY_*).
    void Key(int code);
    // The mouse moved by dx, dy, or clicked with its left button.
    void MoveBy(int dx, int dy);
    void Click();

    // A finger on the touch screen at a point of the screen, as the panel
    // mounted the way touchOptions say reports it: down, moved, lifted.
    void TouchDown(int x, int y);
    void TouchMove(int x, int y);
    void TouchUp();
    // Down and up at one point.
    void Tap(int x, int y);

    // The console modes the program set, in order: "mode 1" is graphics.
    std::vector<std::string> ConsoleModes() const;
    // The I/O library's calls, one a line.
    std::vector<std::string> LibraryCalls() const;

    const fs::path& Dir() const { return m_dir.path(); }

private:
    void Send(int fd, const std::vector<std::array<int, 3>>& events);
    void Write(int fd, const std::vector<input_event>& report);
    // The device's axis values of a point of the screen.
    std::pair<int, int> TouchAxes(int x, int y) const;

    ScreenSetup m_setup;
    faults::TempDir m_dir;
    int m_keyboard = -1;
    int m_mouse = -1;
    int m_touch = -1;
    int m_trackingId = 0;
    pid_t m_program = -1;
};

// The same program on an Xvfb screen of that size with no window manager,
// read back through the server's own copy of its screen; nullopt when it
// could not be read.
std::optional<Picture> ShowUnderX(int width, int height, const fs::path& dir);

}  // namespace framebuffer
