// The run command without a display: its VNC display lets in the user who
// started it, with the password its message names, and nobody else.
#include "StackSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#if !defined(RUN_SH_PATH) || !defined(BASH_PATH) || !defined(XVFB_PATH) || !defined(XDOTOOL_PATH) || \
    !defined(VNCVIEWER_PATH) || !defined(XDPYINFO_PATH)
#error "the build names run.sh, bash, Xvfb, xdotool, vncviewer and xdpyinfo"
#endif

namespace {

namespace fs = stacks::fs;
using namespace std::chrono_literals;

constexpr uid_t otherUser = 65534;

// Runs body in a child, as otherUser when asked, and returns the child's
// exit status, or -1 when it could not become that user.
int InChild(bool asOtherUser, const std::function<int()>& body)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (asOtherUser && (setgroups(0, nullptr) != 0 || setgid(otherUser) != 0 || setuid(otherUser) != 0))
            _exit(255);
        _exit(body() & 0xff);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

// The errno of connecting to the socket, 0 when it connects.
int ConnectError(const fs::path& socketPath, int& fd)
{
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return errno;
    const timeval limit{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return 0;
}

bool ReadAll(int fd, void* data, std::size_t size)
{
    auto* bytes = static_cast<unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, bytes, size);
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const void* data, std::size_t size)
{
    return write(fd, data, size) == static_cast<ssize_t>(size);
}

// What a VNC client that does not know the password learns: the security
// types the server offers, and the server's verdict on a guessed response.
struct Handshake {
    bool spoke = false;
    std::vector<int> types;
    std::optional<std::uint32_t> guessResult;  // 0 accepted, 1 refused
};

Handshake GuessPassword(int fd)
{
    Handshake seen;
    char version[12];
    if (!ReadAll(fd, version, sizeof version) || std::string(version, 4) != "RFB ")
        return seen;
    if (!WriteAll(fd, "RFB 003.008\n", 12))
        return seen;
    unsigned char count = 0;
    if (!ReadAll(fd, &count, 1))
        return seen;
    seen.spoke = true;
    std::vector<unsigned char> types(count);
    if (count == 0 || !ReadAll(fd, types.data(), types.size()))
        return seen;
    seen.types.assign(types.begin(), types.end());
    const unsigned char vncAuth = 2;
    std::array<unsigned char, 16> challenge{};
    const std::array<unsigned char, 16> guess{};
    std::uint32_t result = 0;
    if (WriteAll(fd, &vncAuth, 1) && ReadAll(fd, challenge.data(), challenge.size()) &&
        WriteAll(fd, guess.data(), guess.size()) && ReadAll(fd, &result, sizeof result))
        seen.guessResult = ntohl(result);
    return seen;
}

// Where the run command keeps its directory: XDG_RUNTIME_DIR, or without one
// a temporary directory every user can enter, as /tmp is, where the modes of
// what run.sh creates are all that keeps others out.
enum class Session { WithRuntimeDir, WithoutRuntimeDir };

void PrintTo(Session session, std::ostream* out)
{
    *out << (session == Session::WithRuntimeDir ? "WithRuntimeDir" : "WithoutRuntimeDir");
}

class VncDisplay : public testing::TestWithParam<Session> {
protected:
    void SetUp() override
    {
        for (const char* tool : {BASH_PATH, XVFB_PATH, XDOTOOL_PATH, VNCVIEWER_PATH, XDPYINFO_PATH})
            if (*tool == '\0' || !fs::exists(tool))
                GTEST_SKIP() << "needs bash, Xvfb, xdotool, vncviewer and xdpyinfo (scripts/stacks-packages.txt)";
        if (access("/dev/fb0", W_OK) == 0)
            GTEST_SKIP() << "run.sh takes the writable framebuffer here";
        ASSERT_FALSE(m_temp.path().empty());
        if (GetParam() == Session::WithRuntimeDir) {
            m_home = stacks::PrivateRuntimeDir(m_temp.path());
        } else {
            fs::permissions(m_temp.path(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
            m_home = m_temp.path() / "tmp";
            fs::create_directory(m_home);
            fs::permissions(m_home, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
        }
        const bool runtime = GetParam() == Session::WithRuntimeDir;
        const std::optional<std::string> home = m_home.string();
        m_output = m_temp.path() / "run.out";
        // A session without any display; run.sh builds first, which may
        // take a while on a fresh tree.
        ASSERT_TRUE(m_run.Spawn({BASH_PATH, RUN_SH_PATH},
                                {{"DISPLAY", std::nullopt},
                                 {"WAYLAND_DISPLAY", std::nullopt},
                                 {"XAUTHORITY", std::nullopt},
                                 {"QT_QPA_PLATFORM", std::nullopt},
                                 {"XDG_RUNTIME_DIR", runtime ? home : std::nullopt},
                                 {"TMPDIR", runtime ? std::nullopt : home},
                                 {"QELSDK_STATE_DIR", (m_temp.path() / "state").string()},
                                 {"QELSDK_BACKPLANE", std::nullopt},
                                 {"QELSDK_TRACE", std::nullopt}},
                                m_output));
        const std::regex message("No display here: connect with `vncviewer -passwd (\\S+) (\\S+)`.*");
        std::smatch match;
        std::string line;
        const bool said = stacks::WaitUntil(
            [&] {
                for (const std::string& text : faults::Lines(faults::ReadFile(m_output)))
                    if (std::regex_match(text, match, message)) {
                        line = text;
                        return true;
                    }
                return !m_run.Running();
            },
            1200s);
        ASSERT_TRUE(said && !line.empty()) << faults::ReadFile(m_output);
        std::regex_match(line, match, message);
        m_password = match[1].str();
        m_socket = match[2].str();
        m_private = m_socket.parent_path();
        m_display = ":" + faults::Lines(faults::ReadFile(m_private / "display")).at(0);
    }

    // Runs xdpyinfo on the VNC server's X display with the environment, as
    // the owner or the other user; its exit status.
    int XClient(bool asOtherUser, const std::optional<std::string>& xauthority)
    {
        return InChild(asOtherUser, [&] {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            std::vector<std::string> env = {"DISPLAY=" + m_display, "HOME=/nonexistent"};
            if (xauthority)
                env.push_back("XAUTHORITY=" + *xauthority);
            std::vector<char*> envp;
            for (std::string& entry : env)
                envp.push_back(entry.data());
            envp.push_back(nullptr);
            char* argv[] = {const_cast<char*>(XDPYINFO_PATH), nullptr};
            execve(XDPYINFO_PATH, argv, envp.data());
            return 127;
        });
    }

    faults::TempDir m_temp;
    fs::path m_home;  // XDG_RUNTIME_DIR or TMPDIR
    fs::path m_output;
    stacks::Child m_run;
    fs::path m_password;
    fs::path m_socket;
    fs::path m_private;
    std::string m_display;
};

TEST_P(VncDisplay, EverythingItLeavesIsTheOwnersAlone)
{
    const struct {
        const char* what;
        fs::path path;
        mode_t type;
        mode_t mode;
    } cases[] = {
        {"directory", m_private, S_IFDIR, 0700},
        {"socket", m_socket, S_IFSOCK, 0600},
        {"password file", m_password, S_IFREG, 0600},
        {"X cookie", m_private / "Xauthority", S_IFREG, 0600},
    };
    for (const auto& c : cases) {
        struct stat info {};
        ASSERT_EQ(lstat(c.path.c_str(), &info), 0) << c.what;
        EXPECT_EQ(info.st_mode & S_IFMT, c.type) << c.what;
        EXPECT_EQ(info.st_mode & 07777, c.mode) << c.what;
        EXPECT_EQ(info.st_uid, getuid()) << c.what;
    }
    EXPECT_EQ(m_private.parent_path(), m_home);
}

TEST_P(VncDisplay, OnlyTheOwnerWithThePasswordGetsIn)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "taking on another user needs root";

    // Another user cannot reach the socket at all.
    const int otherError = InChild(true, [&] {
        int fd = -1;
        return ConnectError(m_socket, fd);
    });
    EXPECT_EQ(otherError, EACCES) << std::strerror(otherError);

    // The owner reaches it, but only with the password.
    int fd = -1;
    ASSERT_EQ(ConnectError(m_socket, fd), 0);
    const Handshake seen = GuessPassword(fd);
    close(fd);
    ASSERT_TRUE(seen.spoke) << "the server never answered";
    EXPECT_EQ(seen.types, std::vector<int>{2}) << "only the password scheme, never none (1)";
    ASSERT_TRUE(seen.guessResult.has_value());
    EXPECT_EQ(*seen.guessResult, 1u) << "a guessed response is refused";

    // The X display behind it takes only clients that hold the cookie.
    const struct {
        const char* who;
        bool asOtherUser;
        std::optional<std::string> xauthority;
        bool admitted;
    } xCases[] = {
        {"the other user", true, std::nullopt, false},
        {"the owner without the cookie", false, "/nonexistent", false},
        {"the owner with the cookie", false, (m_private / "Xauthority").string(), true},
    };
    for (const auto& c : xCases)
        EXPECT_EQ(XClient(c.asOtherUser, c.xauthority) == 0, c.admitted) << c.who;

    // Stopping the run command stops the server and removes what it left.
    m_run.Stop();
    EXPECT_EQ(faults::DescribeStatus(m_run.Ended()), "exit 143");
    EXPECT_FALSE(fs::exists(m_private));
}

// The owner runs the viewer as the message says, sees the dialog and ends
// it with Esc through the viewer; run.sh then ends with the program.
TEST_P(VncDisplay, TheMessageTellsTheOwnerHowToConnect)
{
    stacks::Child viewerDisplay;
    const std::optional<std::string> display =
        stacks::StartXvfb(viewerDisplay, XVFB_PATH, m_temp.path() / "xvfb.log");
    ASSERT_TRUE(display) << faults::ReadFile(m_temp.path() / "xvfb.log");
    stacks::Child viewer;
    const fs::path viewerLog = m_temp.path() / "viewer.out";
    ASSERT_TRUE(viewer.Spawn({VNCVIEWER_PATH, "-passwd", m_password.string(), m_socket.string()},
                             {{"DISPLAY", *display}}, viewerLog));
    const auto xdo = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = {XDOTOOL_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return stacks::RunTool(argv, {{"DISPLAY", *display}}, m_temp.path() / "xdotool.out");
    };
    // The viewer names its window after the remote desktop once it is in.
    std::optional<std::string> window;
    ASSERT_TRUE(stacks::WaitUntil(
        [&] { return (window = xdo({"search", "--onlyvisible", "--name", "^kovra_do - TigerVNC$"})).has_value(); },
        60s))
        << faults::ReadFile(viewerLog);
    ASSERT_TRUE(xdo({"windowfocus", "--sync", faults::Lines(*window).at(0)}));
    // Keys reach the program once its dialog has the focus on the server;
    // Esc is repeated until the dialog ends.
    const bool ended = stacks::WaitUntil(
        [&] {
            if (!m_run.Running())
                return true;
            xdo({"key", "Escape"});
            std::this_thread::sleep_for(500ms);
            return !m_run.Running();
        },
        60s);
    ASSERT_TRUE(ended) << faults::ReadFile(m_output);
    EXPECT_EQ(faults::DescribeStatus(m_run.Ended()), "exit 0") << faults::ReadFile(m_output);
    EXPECT_FALSE(fs::exists(m_private));
}

INSTANTIATE_TEST_SUITE_P(Sessions, VncDisplay, testing::Values(Session::WithRuntimeDir, Session::WithoutRuntimeDir),
                         [](const testing::TestParamInfo<Session>& info) {
                             return testing::PrintToString(info.param);
                         });

}  // namespace
