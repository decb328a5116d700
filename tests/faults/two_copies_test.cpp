// Two copies of the real kovra_do on one backplane, driven by keyboard on an
// X server of the test's own: both copies' writes land, the trace holds
// whole lines from both and one copy's closing leaves the other working.
#include "FaultSupport.h"

#include "qelsim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if !defined(KOVRA_DO_PATH) || !defined(KOVRA_LSAN_SUPPRESSIONS)
#error "KOVRA_DO_PATH names the kovra_do executable, KOVRA_LSAN_SUPPRESSIONS its leak suppressions"
#endif

namespace {

namespace fs = faults::fs;
using namespace std::chrono_literals;

// An Xvfb server on the first free display, which it reports itself.
class XServer {
public:
    ~XServer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            faults::WaitFor(m_pid, 10s);
        }
    }

    bool Start(const fs::path& log)
    {
        const std::optional<std::string> display = ::StartXvfb("Xvfb", "1024x768x24", log, m_pid);
        if (display)
            m_display = *display;
        return display.has_value();
    }

    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

// The tab stops in order, as the dialog's template lists them.
enum TabStop { Slot, Total, Value, Info, WriteDo, Clear, WriteDoMf, ClearMf, TabStops };

struct Copy {
    pid_t pid = -1;
    std::string window;
    TabStop focus = Slot;
    fs::path output;
};

class TwoCopies : public testing::Test {
protected:
    void SetUp() override
    {
        if (!faults::OnPath("Xvfb") || !faults::OnPath("xdotool"))
            GTEST_SKIP() << "needs Xvfb and xdotool (scripts/faults-packages.txt)";
        ASSERT_FALSE(m_temp.path().empty());
        ASSERT_TRUE(m_x.Start(m_temp.path() / "xvfb.log")) << faults::ReadFile(m_temp.path() / "xvfb.log");
        m_trace = m_temp.path() / "trace";
        const fs::path runtime = m_temp.path() / "runtime";
        fs::create_directory(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        setenv("QELSDK_STATE_DIR", (m_temp.path() / "state").c_str(), 1);
        setenv("QELSDK_BACKPLANE", QELSDK_SHIPPED_LAYOUT, 1);
        unsetenv("QELSDK_TRACE");
        m_env = {{"DISPLAY", m_x.Display()},
                 {"QT_QPA_PLATFORM", "xcb"},
                 {"XDG_RUNTIME_DIR", runtime.string()},
                 {"QELSDK_STATE_DIR", (m_temp.path() / "state").string()},
                 {"QELSDK_TRACE", m_trace.string()},
                 {"QELSDK_BACKPLANE", QELSDK_SHIPPED_LAYOUT},
                 // Read by a sanitizer build only.
                 {"LSAN_OPTIONS", std::string("suppressions=") + KOVRA_LSAN_SUPPRESSIONS + ":print_suppressions=0"}};
    }

    void TearDown() override
    {
        for (Copy* copy : {&m_a, &m_b})
            if (copy->pid > 0)
                faults::WaitFor(copy->pid, 0ms);
        unsetenv("QELSDK_STATE_DIR");
    }

    // Runs xdotool on the server and returns its output, or nullopt when it
    // fails.
    std::optional<std::string> Xdo(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        const fs::path output = m_temp.path() / "xdotool.out";
        const pid_t child = faults::Spawn(argv, {{"DISPLAY", m_x.Display()}}, output);
        const std::optional<int> status = faults::WaitFor(child, 20s);
        const std::string text = faults::ReadFile(output);
        if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
            ADD_FAILURE() << "xdotool " << args[0] << ": " << faults::DescribeStatus(status) << " " << text;
            return std::nullopt;
        }
        return text;
    }

    // Starts a copy and waits until its dialog shows and takes the focus.
    void Start(Copy& copy, const char* name)
    {
        copy.output = m_temp.path() / name;
        copy.pid = faults::Spawn({KOVRA_DO_PATH}, m_env, copy.output);
        ASSERT_GT(copy.pid, 0);
        const std::optional<std::string> found = Xdo({"search", "--all", "--sync", "--onlyvisible", "--pid",
                                                      std::to_string(copy.pid), "--name", "^kovra_do$"});
        ASSERT_TRUE(found.has_value());
        const std::vector<std::string> windows = faults::Lines(*found);
        ASSERT_EQ(windows.size(), 1u) << *found;
        copy.window = windows[0];
        // The dialog activates itself once shown; keys typed before that
        // could land in the other copy.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        std::optional<std::string> focus;
        while ((focus = Xdo({"getwindowfocus"})) && faults::Lines(*focus) != windows &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(focus && faults::Lines(*focus) == windows) << "the new copy never took the focus";
    }

    void Keys(const std::vector<std::string>& keys)
    {
        std::vector<std::string> args = {"key", "--clearmodifiers", "--delay", "20"};
        args.insert(args.end(), keys.begin(), keys.end());
        ASSERT_TRUE(Xdo(args));
    }

    void Tabs(int count)
    {
        if (count > 0)
            Keys(std::vector<std::string>(static_cast<std::size_t>(count), "Tab"));
    }

    void Text(const std::string& text) { ASSERT_TRUE(Xdo({"type", "--clearmodifiers", "--delay", "20", text})); }

    // Focuses the copy's window, fills the three fields from the keyboard
    // and presses button with the space bar.
    void Command(Copy& copy, const std::string& slot, const std::string& total, const std::string& value,
                 TabStop button)
    {
        ASSERT_TRUE(Xdo({"windowfocus", "--sync", copy.window}));
        Tabs((TabStops - copy.focus) % TabStops);
        Keys({"ctrl+a"});
        Text(slot);
        Tabs(1);
        // Tab into an edit selects its text, so typing replaces it.
        Text(total);
        Tabs(1);
        Text(value);
        Tabs(button - Value);
        Keys({"space"});
        copy.focus = button;
    }

    void Close(Copy& copy)
    {
        ASSERT_TRUE(Xdo({"windowfocus", "--sync", copy.window}));
        Keys({"Escape"});
        EXPECT_EQ(faults::DescribeStatus(faults::WaitFor(copy.pid, 20s)), "exit 0") << faults::ReadFile(copy.output);
        copy.pid = -1;
    }

    // Waits for the latched value of slot; a write lands within the
    // button's press, but the keys reach the copy asynchronously.
    void ExpectLatched(qelsim_view* view, int slot, std::uint32_t value)
    {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (qelsim_value(view, slot) != value && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(qelsim_value(view, slot), value) << "slot " << slot;
    }

    faults::TempDir m_temp;
    XServer m_x;
    fs::path m_trace;
    std::vector<faults::EnvChange> m_env;
    Copy m_a;
    Copy m_b;
};

TEST_F(TwoCopies, BothWritesLandAndOneClosingLeavesTheOtherWorking)
{
    Start(m_a, "a.out");
    Start(m_b, "b.out");
    ASSERT_FALSE(HasFatalFailure());
    // Opened after the copies, so that they race to create the state.
    qelsim_view* view = qelsim_open();
    ASSERT_NE(view, nullptr);

    Command(m_a, "1", "16", "abcd", WriteDo);
    ExpectLatched(view, 1, 0xabcd);
    Command(m_b, "2", "32", "12345678", WriteDo);
    ExpectLatched(view, 2, 0x12345678);
    Command(m_a, "5", "8", "5a", WriteDoMf);
    ExpectLatched(view, 5, 0x5a);
    Command(m_b, "4", "4", "f", WriteDoMf);
    ExpectLatched(view, 4, 0xf);

    const pid_t a = m_a.pid;
    Close(m_a);
    EXPECT_EQ(waitpid(m_b.pid, nullptr, WNOHANG), 0) << "the other copy still runs";
    // Closing takes nothing back.
    EXPECT_EQ(qelsim_value(view, 1), 0xabcdu);
    EXPECT_EQ(qelsim_value(view, 5), 0x5au);

    Command(m_b, "3", "8", "1ff", WriteDo);
    ExpectLatched(view, 3, 0xff);
    Command(m_b, "1", "16", "0", Clear);
    ExpectLatched(view, 1, 0);
    const pid_t b = m_b.pid;
    Close(m_b);

    EXPECT_EQ(qelsim_generation(view), 6u) << "six writes, nothing else";
    const std::vector<std::uint32_t> expected = {0, 0, 0x12345678, 0xff, 0xf, 0x5a};
    for (int slot = 0; slot < QELSIM_SLOTS; ++slot)
        EXPECT_EQ(qelsim_value(view, slot), slot < 6 ? expected[slot] : 0u) << "slot " << slot;
    qelsim_close(view);

    // Each press is one open, one write and one close of its own copy.
    const std::regex line(R"((\d+) (uart_Open "" -> (0x[0-9a-f]{8})|(qel_WriteDO(?:_MF)?) (0x[0-9a-f]{8}) (-?\d+) (-?\d+) (0x[0-9a-f]{8}) -> (\d)|uart_Close (0x[0-9a-f]{8})))");
    const std::string trace = faults::ReadFile(m_trace);
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), '\n');
    std::map<pid_t, std::vector<std::string>> calls;
    std::smatch match;
    for (const std::string& text : faults::Lines(trace)) {
        ASSERT_TRUE(std::regex_match(text, match, line)) << "not a whole trace line: " << text;
        const std::string port = match[3].matched ? match[3].str() : match[5].matched ? match[5].str() : match[10].str();
        std::string call = match[3].matched ? "open" : match[4].matched ? match[4].str() + " " + match[6].str() + " " + match[7].str() + " " + match[8].str() + " -> " + match[9].str() : "close";
        calls[static_cast<pid_t>(std::stol(match[1]))].push_back(call + " " + port);
    }
    const std::map<pid_t, std::vector<std::string>> wanted = {
        {a,
         {"open 0x00000001", "qel_WriteDO 1 16 0x0000abcd -> 1 0x00000001", "close 0x00000001", "open 0x00000002",
          "qel_WriteDO_MF 5 8 0x0000005a -> 1 0x00000002", "close 0x00000002"}},
        {b,
         {"open 0x00000001", "qel_WriteDO 2 32 0x12345678 -> 1 0x00000001", "close 0x00000001", "open 0x00000002",
          "qel_WriteDO_MF 4 4 0x0000000f -> 1 0x00000002", "close 0x00000002", "open 0x00000003",
          "qel_WriteDO 3 8 0x000001ff -> 1 0x00000003", "close 0x00000003", "open 0x00000004",
          "qel_WriteDO 1 16 0x00000000 -> 1 0x00000004", "close 0x00000004"}}};
    EXPECT_EQ(calls, wanted);

    for (const Copy* copy : {&m_a, &m_b})
        EXPECT_EQ(faults::ReadFile(copy->output).find("qelsdk:"), std::string::npos) << faults::ReadFile(copy->output);
}

}  // namespace
