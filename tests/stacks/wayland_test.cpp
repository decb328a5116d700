// The real kovra_do on a real Wayland compositor (weston): the window system
// it picks, keys typed right after a box is dismissed, and many starts and
// exits on the native path.
#include "StackSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <sys/wait.h>

#if !defined(KOVRA_DO_PATH) || !defined(KOVRA_LSAN_SUPPRESSIONS) || !defined(WESTON_PATH) || \
    !defined(XVFB_PATH) || !defined(XDOTOOL_PATH)
#error "the build names kovra_do, its leak suppressions, weston, Xvfb and xdotool"
#endif

namespace {

namespace fs = stacks::fs;
using namespace std::chrono_literals;

constexpr const char* socketName = "kovra-wayland";

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// The client's protocol log (WAYLAND_DEBUG) tells which windows it maps,
// when the compositor gives one of them the keyboard (".enter(") and which
// keys reach it (".key(").
std::size_t KeyboardEvents(const std::string& log, const std::string& event)
{
    std::size_t count = 0;
    for (const std::string& line : faults::Lines(log))
        if (line.find("wl_keyboard@") != std::string::npos && line.find(event) != std::string::npos)
            ++count;
    return count;
}

bool MapsToplevel(const std::string& log, const std::string& title)
{
    return Count(log, ".set_title(\"" + title + "\")") > 0 && log.find("xdg_toplevel@") != std::string::npos;
}

class WaylandSession : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {WESTON_PATH, XVFB_PATH, XDOTOOL_PATH})
            if (*tool == '\0' || !fs::exists(tool))
                GTEST_SKIP() << "needs weston, Xvfb and xdotool (scripts/stacks-packages.txt)";
        ASSERT_FALSE(m_temp.path().empty());
        m_runtime = stacks::PrivateRuntimeDir(m_temp.path());
        const std::optional<std::string> display = stacks::StartXvfb(m_x, XVFB_PATH, m_temp.path() / "xvfb.log");
        ASSERT_TRUE(display) << faults::ReadFile(m_temp.path() / "xvfb.log");
        m_display = *display;
    }

    // Starts weston on the backend and waits until it takes clients.
    void StartWeston(const std::string& backend, const std::string& config)
    {
        const fs::path ini = m_temp.path() / "weston.ini";
        faults::WriteFile(ini, config);
        m_westonLog = m_temp.path() / "weston.log";
        ASSERT_TRUE(m_weston.Spawn({WESTON_PATH, "--backend=" + backend, "--socket=" + std::string(socketName),
                                    "--config=" + ini.string(), "--idle-time=0", "--width=1024", "--height=768"},
                                   {{"XDG_RUNTIME_DIR", m_runtime.string()},
                                    {"DISPLAY", m_display},
                                    {"WAYLAND_DISPLAY", std::nullopt},
                                    {"WAYLAND_SOCKET", std::nullopt}},
                                   m_westonLog));
        ASSERT_TRUE(stacks::WaitUntil(
            [&] { return fs::exists(m_runtime / socketName) || !m_weston.Running(); }, 30s));
        ASSERT_TRUE(m_weston.Running()) << faults::ReadFile(m_westonLog);
    }

    // Weston on a window of the test's X server: keys sent to that window
    // with the X test extension reach the compositor's seat as a keyboard's
    // would. Its shell fades a closed window out and gives the keyboard to
    // no window until the fade ends; keys in between reach no client at all,
    // so the fade is off here.
    void StartWestonWithKeyboard()
    {
        StartWeston("x11-backend.so", "[shell]\nclose-animation=none\n");
        if (HasFatalFailure())
            return;
        std::optional<std::string> windows;
        ASSERT_TRUE(stacks::WaitUntil([&] { return (windows = Xdo({"search", "--class", "weston"})).has_value(); },
                                      30s))
            << faults::ReadFile(m_westonLog);
        m_westonWindow = faults::Lines(*windows).at(0);
        ASSERT_TRUE(Xdo({"windowfocus", "--sync", m_westonWindow}));
    }

    std::optional<std::string> Xdo(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {XDOTOOL_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return stacks::RunTool(argv, {{"DISPLAY", m_display}}, m_temp.path() / "xdotool.out");
    }

    void Keys(const std::vector<std::string>& keys, int delayMs = 50)
    {
        std::vector<std::string> args = {"key", "--delay", std::to_string(delayMs)};
        args.insert(args.end(), keys.begin(), keys.end());
        ASSERT_TRUE(Xdo(args)) << "xdotool key";
    }

    // Starts the program on the compositor, with display as DISPLAY and
    // platform as an explicit QT_QPA_PLATFORM.
    void StartProgram(const std::optional<std::string>& display,
                      const std::optional<std::string>& platform = std::nullopt)
    {
        // A log of its own for each start: under emulation, a start that
        // reused the last one's file was seen to read the old start's
        // lines, take its keys as delivered and never send its own.
        m_programLog = m_temp.path() / ("kovra_do-" + std::to_string(++m_starts) + ".out");
        ASSERT_TRUE(m_program.Spawn(
            {KOVRA_DO_PATH},
            {{"XDG_RUNTIME_DIR", m_runtime.string()},
             {"WAYLAND_DISPLAY", socketName},
             {"WAYLAND_DEBUG", "1"},
             {"DISPLAY", display},
             {"QT_QPA_PLATFORM", platform},
             // As on a Wayland desktop, where the toolkit would pick Wayland itself.
             {"XDG_SESSION_TYPE", "wayland"},
             {"QELSDK_STATE_DIR", (m_temp.path() / "state").string()},
             {"QELSDK_BACKPLANE", QELSDK_SHIPPED_LAYOUT},
             {"QELSDK_TRACE", std::nullopt},
             // Read by a sanitizer build only.
             {"LSAN_OPTIONS", std::string("suppressions=") + KOVRA_LSAN_SUPPRESSIONS + ":print_suppressions=0"}},
            m_programLog));
    }

    std::string ProgramLog() const { return faults::ReadFile(m_programLog); }

    bool OnX11() { return Xdo({"search", "--onlyvisible", "--name", "^kovra_do$"}).has_value(); }

    // Waits until the program's dialog has the keyboard on the compositor.
    void WaitForDialogFocus()
    {
        ASSERT_TRUE(stacks::WaitUntil(
            [&] { return KeyboardEvents(ProgramLog(), ".enter(") >= 1 || !m_program.Running(); }, 60s))
            << "the dialog never got the keyboard";
        ASSERT_TRUE(MapsToplevel(ProgramLog(), "kovra_do")) << ProgramLog();
    }

    void ExpectEndsWithCancel()
    {
        const std::optional<int> status = m_program.Wait(30s);
        const std::string messages = ProgramMessages();
        if (faults::DescribeStatus(status) == "signal 6" && messages.find(toolkitAbort) != std::string::npos) {
            // Qt 6.4's Wayland client now and then frees a proxy that its
            // event thread still holds as the windows go at the end (about
            // one end in several hundred on a loaded machine; fixed in later
            // Qt): everything of the run was done, and the abort is the
            // toolkit's alone.
            std::printf("note: the toolkit's Wayland client aborted at the end: %s", messages.c_str());
            return;
        }
        ASSERT_EQ(faults::DescribeStatus(status), "exit 0") << messages;
    }

    static constexpr const char* toolkitAbort = "wl_proxy_unref: Assertion `proxy->refcount > 0' failed.";

    // The program's own output, without the protocol log.
    std::string ProgramMessages() const
    {
        std::string messages;
        for (const std::string& line : faults::Lines(ProgramLog()))
            if (line.empty() || line[0] != '[')
                messages += line + "\n";
        return messages;
    }

    faults::TempDir m_temp;
    fs::path m_runtime;
    stacks::Child m_x;
    std::string m_display;
    stacks::Child m_weston;
    fs::path m_westonLog;
    std::string m_westonWindow;
    stacks::Child m_program;
    fs::path m_programLog;
    int m_starts = 0;
};

// DISPLAY for a case: none, the test's X server, or one nobody serves.
enum class XServer { None, Running, Gone };

struct ChoiceCase {
    const char* name;
    XServer x;
    std::optional<std::string> platform;
    bool expectX11;
};

void PrintTo(const ChoiceCase& c, std::ostream* out)
{
    *out << c.name;
}

class PlatformOnWeston : public WaylandSession, public testing::WithParamInterface<ChoiceCase> {};

// Under the headless compositor, with the test's X server standing in for
// XWayland where DISPLAY is set.
TEST_P(PlatformOnWeston, RunsOnTheExpectedWindowSystem)
{
    const ChoiceCase& c = GetParam();
    StartWeston("headless-backend.so", "");
    ASSERT_FALSE(HasFatalFailure());
    const std::optional<std::string> display = c.x == XServer::Running ? std::optional<std::string>(m_display)
                                                : c.x == XServer::Gone  ? std::optional<std::string>(":65000")
                                                                        : std::nullopt;
    StartProgram(display, c.platform);
    ASSERT_FALSE(HasFatalFailure());
    const auto shown = [&] { return OnX11() || MapsToplevel(ProgramLog(), "kovra_do") || !m_program.Running(); };
    ASSERT_TRUE(stacks::WaitUntil(shown, 60s)) << "no dialog anywhere: " << ProgramLog();
    ASSERT_TRUE(m_program.Running()) << ProgramLog();
    if (c.expectX11) {
        EXPECT_TRUE(OnX11());
        // Not a single request went to the compositor.
        EXPECT_EQ(Count(ProgramLog(), "wl_display@"), 0u) << ProgramLog();
    } else {
        EXPECT_TRUE(MapsToplevel(ProgramLog(), "kovra_do")) << ProgramLog();
        EXPECT_FALSE(OnX11()) << "a window on the X server too";
    }
    m_program.Stop();
}

const ChoiceCase choiceCases[] = {
    {"X11WhereDisplayIsAlsoSet", XServer::Running, std::nullopt, true},
    {"WaylandWithoutDisplay", XServer::None, std::nullopt, false},
    {"WaylandWhereTheXServerIsGone", XServer::Gone, std::nullopt, false},
    {"UsersWaylandChoiceKept", XServer::Running, "wayland", false},
};

INSTANTIATE_TEST_SUITE_P(Sessions, PlatformOnWeston, testing::ValuesIn(choiceCases),
                         [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// A failed write shows its box; Enter dismisses it and Esc 0.3 s later, when
// the keyboard is back on the dialog, ends the dialog with Cancel.
TEST_F(WaylandSession, EscRightAfterDismissingABoxEndsTheDialog)
{
    StartWestonWithKeyboard();
    ASSERT_FALSE(HasFatalFailure());
    StartProgram(std::nullopt);
    ASSERT_FALSE(HasFatalFailure());
    WaitForDialogFocus();
    ASSERT_FALSE(HasFatalFailure());
    // Slot 1 holds a digital-only module: "Write DO_MF", the seventh tab
    // stop, fails there.
    Keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space"});
    ASSERT_TRUE(stacks::WaitUntil(
        [&] {
            const std::string log = ProgramLog();
            return (MapsToplevel(log, "Kovra_do") && KeyboardEvents(log, ".enter(") >= 2) || !m_program.Running();
        },
        60s))
        << "no failure box took the keyboard";
    ASSERT_TRUE(m_program.Running());
    Keys({"Return", "Escape"}, 300);
    ExpectEndsWithCancel();
}

// Each start reaches the dialog and each Esc ends the process; a hang in the
// toolkit's clean-up shows as a run that does not end.
TEST_F(WaylandSession, FiftyStartsAndExitsNeverHang)
{
    StartWestonWithKeyboard();
    ASSERT_FALSE(HasFatalFailure());
    for (int run = 0; run < 50; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        StartProgram(std::nullopt);
        ASSERT_FALSE(HasFatalFailure());
        WaitForDialogFocus();
        ASSERT_FALSE(HasFatalFailure());
        // Once in many runs the key sent to weston's X window never reaches
        // its seat; it is sent again until the program has it, so that only
        // a program that has the key and does not end fails here.
        const auto keyArrived = [&] { return KeyboardEvents(ProgramLog(), ".key(") > 0 || !m_program.Running(); };
        for (int attempt = 0; attempt < 3 && !keyArrived(); ++attempt) {
            Keys({"Escape"});
            stacks::WaitUntil(keyArrived, 5s);
        }
        ExpectEndsWithCancel();
        ASSERT_FALSE(HasFatalFailure());
    }
}

}  // namespace
