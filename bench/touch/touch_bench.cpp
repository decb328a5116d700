// The input panel as the operator meets it on the framebuffer's touch
// screen: from a tap on the DO value to the panel drawn, and from a tap on a
// panel key to its character drawn in the field, each read from the stand-in
// framebuffer's pixels.
//
//   touch_bench --kovra PATH --screen DIR [--size WxH] [--rounds N] [--wrap WORD]...
//
// DIR is the stand-in's directory (its fb is made here, its touch FIFO too);
// the wrap words start the program on it, as the framebuffer tests do.
#include "../common/Stats.h"
#include "TouchReports.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the program on a framebuffer file and a touch FIFO and times how soon its pixels answer a
// tap. main sizes the file and makes the FIFO before Spawn starts the program, then finds the
// dialog, the DO value and the panel from what is drawn. Finger returns the time a tap was lifted,
// WaitFor reads the screen until a condition on its pixels holds, and a figure is the time between
// the two. Each round ends with the field restored and the panel gone, because the next one
// measures from that state.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Screen and Finger keep a reference to this object, not a copy, so it has to outlive both.
struct Options {
    std::string kovra, screen;
    std::vector<std::string> wrap;
    int width = 800, height = 480;
    int rounds = 20;
};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "touch_bench: %s\n", what.c_str());
    std::exit(1);
}

class Screen {
public:
    explicit Screen(const Options& options) : m_options(options), m_fb(options.screen + "/fb") {}

    // The whole screen, 0xRRGGBB a pixel.
    std::vector<std::uint32_t> Read() const
    {
        std::ifstream in(m_fb, std::ios::binary);
        const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::vector<std::uint32_t> pixels(data.size() / 4);
        // Blue comes first: the bytes 10 20 30 00 in hex become 0x302010. The fourth byte is
        // dropped, so 0 means black whatever it holds.
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<unsigned char>(data[4 * i + 2]) << 16 |
                        static_cast<unsigned char>(data[4 * i + 1]) << 8 | static_cast<unsigned char>(data[4 * i]);
        return pixels;
    }

    std::uint32_t At(const std::vector<std::uint32_t>& pixels, int x, int y) const
    {
        // Rows follow each other without padding: on a screen 800 wide, x 3 and y 2 give index
        // 1603. The point must be on the screen and the pixels must come from a full read.
        return pixels[static_cast<std::size_t>(y * m_options.width + x)];
    }

    std::vector<std::uint32_t> Cut(const std::vector<std::uint32_t>& pixels, const Rect& area) const
    {
        std::vector<std::uint32_t> part;
        for (int y = area.y; y < area.y + area.height; ++y)
            for (int x = area.x; x < area.x + area.width; ++x)
                part.push_back(At(pixels, x, y));
        return part;
    }

    // Every pixel outside area, in order.
    std::vector<std::uint32_t> Outside(const std::vector<std::uint32_t>& pixels, const Rect& area) const
    {
        std::vector<std::uint32_t> rest;
        for (int y = 0; y < m_options.height; ++y)
            for (int x = 0; x < m_options.width; ++x)
                if (x < area.x || x >= area.x + area.width || y < area.y || y >= area.y + area.height)
                    rest.push_back(At(pixels, x, y));
        return rest;
    }

    Rect Drawn(const std::vector<std::uint32_t>& pixels) const
    {
        // The bounds start out reversed, so the first pixel that is not black sets all four. A
        // single one at 5, 7 gives 5, 7, 1, 1; with none, right stays -1 and the result is the
        // empty Rect.
        int left = m_options.width, top = m_options.height, right = -1, bottom = -1;
        for (int y = 0; y < m_options.height; ++y)
            for (int x = 0; x < m_options.width; ++x)
                if (At(pixels, x, y) != 0) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        return right < 0 ? Rect{} : Rect{left, top, right - left + 1, bottom - top + 1};
    }

private:
    const Options& m_options;
    std::string m_fb;
};

class Finger {
public:
    Finger(const std::string& fifo, const Options& options) : m_options(options)
    {
        mkfifo(fifo.c_str(), 0666);
        // Opened for reading and writing, a FIFO on Linux does not wait for a peer, so this works
        // before the program runs, and a write always has a reader. O_CLOEXEC keeps the descriptor
        // out of the spawned program.
        m_fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            Fail("cannot open " + fifo);
    }
    ~Finger() { close(m_fd); }

    // Down, a moment, up; the time the finger was lifted.
    Clock::time_point Tap(int x, int y)
    {
        // The middle of the pixel is scaled to the touch range, then rounded: 399 on an axis of
        // 800 is 399.5 / 800, or 0.499375 of the range.
        const auto axis = [](int at, int size) {
            return static_cast<int>((at + 0.5) / size * touch_reports::axisRange + 0.5);
        };
        Write(touch_reports::Down(++m_id, axis(x, m_options.width), axis(y, m_options.height)));
        std::this_thread::sleep_for(50ms);
        // Taken before the report is written, so a figure includes the lift's way to the program
        // but not the 50 ms hold.
        const Clock::time_point lifted = Clock::now();
        Write(touch_reports::Up());
        return lifted;
    }

private:
    void Write(const std::vector<input_event>& report)
    {
        if (write(m_fd, report.data(), report.size() * sizeof(input_event)) < 0)
            Fail("cannot write the touch report");
    }

    const Options& m_options;
    int m_fd = -1;
    int m_id = 0;
};

// How long a poll of the screen takes: the figures' resolution.
std::vector<double> pollMs;

// Polls until wanted holds; the time the first poll that saw it had read
// the screen, so that a figure is at most one poll late, never early.
template <typename Wanted>
Clock::time_point WaitFor(const Screen& screen, Wanted wanted, const char* what)
{
    const auto deadline = Clock::now() + 30s;
    while (Clock::now() < deadline) {
        const Clock::time_point start = Clock::now();
        const std::vector<std::uint32_t> pixels = screen.Read();
        // Stamped before wanted runs, so the time spent judging the pixels is not counted and
        // pollMs gets the read alone.
        const Clock::time_point at = Clock::now();
        pollMs.push_back(std::chrono::duration<double, std::milli>(at - start).count());
        if (wanted(pixels))
            return at;
        std::this_thread::sleep_for(1ms);
    }
    Fail(std::string("timed out waiting for ") + what);
}

double Ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

pid_t Spawn(const Options& options, const std::string& stateDir)
{
    std::vector<std::string> args = options.wrap;
    args.push_back(options.kovra);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        env.emplace_back(*e);
    for (const std::string& set :
         {std::string("QT_QPA_PLATFORM=linuxfb"), std::string("QT_QPA_FB_NO_LIBINPUT=1"),
          std::string("QT_QPA_EVDEV_TOUCHSCREEN_PARAMETERS=/dev/input/touch"),
          "FRAMEBUFFER_STANDIN_SIZE=" + std::to_string(options.width) + "x" + std::to_string(options.height),
          "QELSDK_STATE_DIR=" + stateDir})
        env.push_back(set);
    // These point into the strings of args and env, so neither vector may change until posix_spawn
    // has returned.
    std::vector<char*> argp, envp;
    for (std::string& a : args)
        argp.push_back(a.data());
    argp.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is opened on the output file before it is copied to 2. In the other order
    // stderr would go to the bench's own stdout.
    posix_spawn_file_actions_addopen(&actions, 1, (options.screen + "/output").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the first word has to be a path. It returns the error
    // number itself and does not report through errno.
    const int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        Fail("cannot start " + args[0] + ": " + std::strerror(spawned));
    return pid;
}

Options Parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--kovra")
            options.kovra = value;
        else if (key == "--screen")
            options.screen = value;
        else if (key == "--size")
            std::sscanf(value.c_str(), "%dx%d", &options.width, &options.height);
        else if (key == "--rounds")
            options.rounds = std::atoi(value.c_str());
        else if (key == "--wrap")
            options.wrap.push_back(value);
        else
            Fail("unknown option " + key);
    }
    if (options.kovra.empty() || options.screen.empty())
        Fail("usage: touch_bench --kovra PATH --screen DIR [--size WxH] [--rounds N] [--wrap WORD]...");
    return options;
}

}  // namespace

int main(int argc, char** argv)
{
    const Options options = Parse(argc, argv);
    // The comma creates or empties the file first, then passes its path to resize_file, which
    // fills it with zeros: 800 x 480 x 4 is 1536000 bytes, a black screen. At can then index any
    // pixel from the first read on.
    std::filesystem::resize_file((std::ofstream(options.screen + "/fb"), options.screen + "/fb"),
                                 static_cast<std::uintmax_t>(options.width) * options.height * 4);
    Finger finger(options.screen + "/touch", options);
    const std::string stateDir = options.screen + "/state";
    std::filesystem::create_directories(stateDir);
    const pid_t program = Spawn(options, stateDir);
    const Screen screen(options);

    // The dialog, once drawn and still; its client area in dialog units of
    // the template (229 x 280) below its caption.
    std::vector<std::uint32_t> first;
    // Still means that two reads in a row are equal. The sleep inside the condition spaces them,
    // and the width test keeps two black reads before the first frame from passing.
    WaitFor(
        screen,
        [&](const std::vector<std::uint32_t>& pixels) {
            const bool still = !first.empty() && pixels == first && screen.Drawn(pixels).width > 0;
            first = pixels;
            std::this_thread::sleep_for(100ms);
            return still;
        },
        "the dialog");
    const Rect dialog = screen.Drawn(first);
    // The caption's colour is taken 4 pixels in from the corner, and the same column is followed
    // down until the colour changes, which is where the caption ends.
    const std::uint32_t caption = screen.At(first, dialog.x + 4, dialog.y + 4);
    int clientTop = dialog.y + 4;
    while (screen.At(first, dialog.x + 4, clientTop) == caption)
        ++clientTop;
    clientTop += 2;
    // Dialog units to pixels, leaving 2 pixels of frame on each side. A dialog 462 wide has 458
    // inside, 2 per unit, so 85 units lie 172 pixels from its left edge. Multiplying before
    // dividing keeps the rounding small.
    const auto unitX = [&](int units) { return dialog.x + 2 + units * (dialog.width - 4) / 229; };
    const auto unitY = [&](int units) { return clientTop + units * (dialog.y + dialog.height - 2 - clientTop) / 280; };
    // The DO value, 85, 82, 60, 15.
    const Rect value{unitX(85), unitY(82), unitX(145) - unitX(85), unitY(97) - unitY(82)};
    // Outside the dialog the screen is black while no panel is up, so one lit pixel there is
    // enough.
    const auto panelShown = [&](const std::vector<std::uint32_t>& pixels) {
        const std::vector<std::uint32_t> rest = screen.Outside(pixels, dialog);
        return std::any_of(rest.begin(), rest.end(), [](std::uint32_t c) { return c != 0; });
    };

    std::vector<double> toPanel, toCharacter;
    std::vector<std::vector<std::uint32_t>> fieldBefore;
    // Measured in the first round only, so the panel has to come up in the same place in later
    // ones.
    Rect panel;
    for (int round = 0; round < options.rounds; ++round) {
        // Tap to the panel drawn whole: the first poll that shows it as it
        // then stays.
        const Clock::time_point tapped = finger.Tap(value.x + value.width - 6, value.y + value.height / 2);
        std::vector<std::pair<Clock::time_point, std::vector<std::uint32_t>>> polls;
        WaitFor(
            screen,
            [&](const std::vector<std::uint32_t>& pixels) {
                // Only pixels outside the dialog are kept, so a blinking caret is no change. The
                // panel has settled when the latest poll equals the one 29 before it. If it is
                // whole from poll 6 on, the wait ends at poll 35, and the search below goes back
                // to poll 6 for the time.
                polls.emplace_back(Clock::now(), screen.Outside(pixels, dialog));
                const std::size_t n = polls.size();
                return panelShown(pixels) && n >= 30 && polls[n - 1].second == polls[n - 30].second;
            },
            "the panel");
        const std::vector<std::uint32_t>& whole = polls.back().second;
        const auto drawn = std::find_if(polls.begin(), polls.end(), [&](const auto& p) { return p.second == whole; });
        toPanel.push_back(Ms(tapped, drawn->first));
        if (round == 0) {
            std::vector<std::uint32_t> shown = screen.Read();
            Rect outside = screen.Drawn([&] {
                std::vector<std::uint32_t> masked = shown;
                for (int y = dialog.y; y < dialog.y + dialog.height; ++y)
                    std::fill_n(masked.begin() + y * options.width + dialog.x, dialog.width, 0);
                return masked;
            }());
            panel = outside;
            // The field as it looks before a key, its caret on and off.
            const auto until = Clock::now() + 1200ms;
            while (Clock::now() < until) {
                // Each distinct look is kept once. All of them later count as no character, or a
                // caret blink would pass for the key's answer.
                std::vector<std::uint32_t> field = screen.Cut(screen.Read(), value);
                if (std::find(fieldBefore.begin(), fieldBefore.end(), field) == fieldBefore.end())
                    fieldBefore.push_back(field);
                std::this_thread::sleep_for(20ms);
            }
        }
        // The panel is a grid of 4 columns and 5 rows counted from 0, tapped in the middle of a
        // cell. On a panel 400 x 250, row 1 and column 1 give 400 * 3 / 8 = 150 and 250 * 3 / 10 =
        // 75.
        const auto key = [&](int row, int column) {
            return finger.Tap(panel.x + panel.width * (2 * column + 1) / 8, panel.y + panel.height * (2 * row + 1) / 10);
        };
        const auto unchanged = [&](const std::vector<std::uint32_t>& pixels) {
            const std::vector<std::uint32_t> field = screen.Cut(pixels, value);
            return std::find(fieldBefore.begin(), fieldBefore.end(), field) != fieldBefore.end();
        };
        // The key 8, then Backspace takes it out again, and Hide.
        const Clock::time_point pressed = key(1, 1);
        const Clock::time_point shownChar =
            WaitFor(screen, [&](const std::vector<std::uint32_t>& pixels) { return !unchanged(pixels); }, "the character");
        toCharacter.push_back(Ms(pressed, shownChar));
        key(3, 3);
        WaitFor(screen, unchanged, "the character to go");
        key(4, 3);
        // If the panel were still up at the next tap, the first polls of that round would already
        // show it whole and give a time far too short.
        WaitFor(screen, [&](const std::vector<std::uint32_t>& pixels) { return !panelShown(pixels); }, "the panel to hide");
    }
    kill(program, SIGTERM);
    waitpid(program, nullptr, 0);

    std::printf("input panel on a %dx%d touch screen, %d rounds; a poll of the screen takes %.2f ms (median),\n"
                "the figures' resolution: each is at most a poll and 1 ms later than the frame\n",
                options.width, options.height, options.rounds, Median(pollMs));
    std::printf("  %-34s %10s %10s %10s\n", "", "median", "p90", "max");
    for (const auto& [name, values] : {std::pair{"tap to panel drawn (ms)", &toPanel},
                                        std::pair{"panel key to character drawn (ms)", &toCharacter}}) {
        std::printf("  %-34s %10.2f %10.2f %10.2f\n", name, Median(*values), Percentile(*values, 0.9),
                    *std::max_element(values->begin(), values->end()));
    }
    PrintLimitRow("tap to input panel drawn, linuxfb", FormatValue(Median(toPanel), "ms"), Median(toPanel), 50, "ms");
    PrintLimitRow("panel key to character drawn, linuxfb", FormatValue(Median(toCharacter), "ms"), Median(toCharacter),
                  50, "ms");
    return 0;
}
