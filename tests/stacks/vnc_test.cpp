// kovra_do-vnc, and the run command without a display that starts it: its
// VNC display lets in the user who started it, with the password its message
// names, and nobody else, and nothing of it is left once it ends.
// KOVRA_VNC_TEST_SCRIPT and KOVRA_VNC_TEST_PROGRAM name an installed
// kovra_do-vnc and kovra_do in place of the source tree's and the build's.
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

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if !defined(RUN_SH_PATH) || !defined(KOVRA_DO_VNC_PATH) || !defined(KOVRA_DO_PATH) || !defined(BASH_PATH) || \
    !defined(XVFB_PATH) || !defined(XDOTOOL_PATH) || !defined(VNCVIEWER_PATH) || !defined(XDPYINFO_PATH) || \
    !defined(KOVRA_LSAN_SUPPRESSIONS)
#error "the build names run.sh, kovra_do-vnc, kovra_do, bash, Xvfb, xdotool, vncviewer, xdpyinfo and the leak suppressions"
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

// The kovra_do-vnc under test and the program it starts.
std::string FromEnvironment(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

std::string ScriptPath()
{
    return FromEnvironment("KOVRA_VNC_TEST_SCRIPT", KOVRA_DO_VNC_PATH);
}

std::string ProgramPath()
{
    return FromEnvironment("KOVRA_VNC_TEST_PROGRAM", KOVRA_DO_PATH);
}

// The tools kovra_do-vnc checks for, each with the package it names.
const struct {
    const char* tool;
    const char* package;
} vncTools[] = {
    {"Xvnc", "tigervnc-standalone-server"}, {"vncpasswd", "tigervnc-tools"}, {"xauth", "xauth"},
    {"mcookie", "util-linux"},              {"base64", "coreutils"},
};

// Where name is found on PATH, or an empty path.
fs::path FindOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((fs::path(dir) / name).c_str(), X_OK) == 0)
            return fs::path(dir) / name;
    return {};
}

bool VncToolsOnPath()
{
    return std::all_of(std::begin(vncTools), std::end(vncTools),
                       [](const auto& t) { return !FindOnPath(t.tool).empty(); });
}

// The processes whose command line (file "cmdline") or environment
// ("environ") holds entries one after another. One that has ended holds
// none.
std::vector<pid_t> ProcessesHolding(const char* file, const std::vector<std::string>& entries)
{
    std::vector<pid_t> found;
    std::error_code error;
    for (fs::directory_iterator dir("/proc", error), end; !error && dir != end; dir.increment(error)) {
        const std::string name = dir->path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(dir->path() / file, std::ios::binary);
        std::vector<std::string> held;
        for (std::string entry; std::getline(in, entry, '\0');)
            held.push_back(entry);
        if (std::search(held.begin(), held.end(), entries.begin(), entries.end()) != held.end())
            found.push_back(std::stoi(name));
    }
    return found;
}

// What the one-line message names: the password file and the socket, both
// in the directory kovra_do-vnc made.
struct Named {
    fs::path password;
    fs::path socket;
    fs::path dir() const { return socket.parent_path(); }
    fs::path cookie() const { return dir() / "Xauthority"; }
};

std::optional<Named> NamedIn(const std::string& output)
{
    static const std::regex message(
        "No display here: connect with `vncviewer -passwd (\\S+) (\\S+)` \\(only you can; from another machine "
        "forward the socket, e\\.g\\. ssh -L 5901:(\\S+) \\S+, and give the viewer a copy of that password file\\)\\.");
    std::smatch match;
    for (const std::string& text : faults::Lines(output))
        if (std::regex_match(text, match, message) && match[3] == match[2])
            return Named{match[1].str(), match[2].str()};
    return std::nullopt;
}

// The server names the socket on its command line; the program, and what
// it started, have the cookie in their environment.
std::vector<pid_t> ServersOn(const Named& named)
{
    return ProcessesHolding("cmdline", {"-rfbunixpath", named.socket.string()});
}

std::vector<pid_t> ClientsOf(const Named& named)
{
    return ProcessesHolding("environ", {"XAUTHORITY=" + named.cookie().string()});
}

void ExpectNothingLeft(const Named& named)
{
    EXPECT_FALSE(fs::exists(named.dir()));
    EXPECT_EQ(ServersOn(named), std::vector<pid_t>{}) << "the VNC server still runs";
    EXPECT_EQ(ClientsOf(named), std::vector<pid_t>{}) << "the program still runs";
}

// Where kovra_do-vnc keeps its directory: XDG_RUNTIME_DIR, or without one
// a temporary directory every user can enter, as /tmp is, where the modes of
// what it creates are all that keeps others out.
enum class Session { WithRuntimeDir, WithoutRuntimeDir };

// That directory, made under temp.
fs::path SessionHome(Session session, const fs::path& temp)
{
    if (session == Session::WithRuntimeDir)
        return stacks::PrivateRuntimeDir(temp);
    fs::permissions(temp, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    const fs::path home = temp / "tmp";
    fs::create_directory(home);
    fs::permissions(home, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
    return home;
}

// A session without any display, its directory at home.
std::vector<stacks::EnvChange> SessionEnv(Session session, const fs::path& home, const fs::path& state)
{
    const bool runtime = session == Session::WithRuntimeDir;
    const std::optional<std::string> dir = home.string();
    return {{"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"XAUTHORITY", std::nullopt},
            {"QT_QPA_PLATFORM", std::nullopt},
            {"XDG_RUNTIME_DIR", runtime ? dir : std::nullopt},
            {"TMPDIR", runtime ? std::nullopt : dir},
            {"QELSDK_STATE_DIR", state.string()},
            {"QELSDK_BACKPLANE", QELSDK_SHIPPED_LAYOUT},
            {"QELSDK_TRACE", std::nullopt},
            // A sanitized program keeps the D-Bus buffer it holds to the end.
            {"LSAN_OPTIONS", std::string("suppressions=") + KOVRA_LSAN_SUPPRESSIONS + ":print_suppressions=0"}};
}

// run.sh without a display, or kovra_do-vnc itself with the program.
enum class Command { RunSh, Script };

struct Case {
    Command command;
    Session session;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << (c.session == Session::WithRuntimeDir ? "WithRuntimeDir" : "WithoutRuntimeDir");
}

class VncDisplay : public testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        for (const char* tool : {BASH_PATH, XVFB_PATH, XDOTOOL_PATH, VNCVIEWER_PATH, XDPYINFO_PATH})
            if (*tool == '\0' || !fs::exists(tool))
                GTEST_SKIP() << "needs bash, Xvfb, xdotool, vncviewer and xdpyinfo (scripts/stacks-packages.txt)";
        if (GetParam().command == Command::RunSh) {
            for (const char* screen : {"/dev/fb0", "/dev/dri/card0"})
                if (access(screen, W_OK) == 0)
                    GTEST_SKIP() << "run.sh takes the writable screen " << screen << " here";
        } else if (!VncToolsOnPath()) {
            GTEST_SKIP() << "needs Xvnc, vncpasswd and xauth (scripts/vnc-packages.txt)";
        }
        ASSERT_FALSE(m_temp.path().empty());
        m_home = SessionHome(GetParam().session, m_temp.path());
        ASSERT_NO_FATAL_FAILURE(Launch());
    }

    // Starts the command and waits for its message; run.sh builds first,
    // which may take a while on a fresh tree.
    void Launch()
    {
        m_output = m_temp.path() / ("run" + std::to_string(++m_launches) + ".out");
        const std::vector<std::string> argv = GetParam().command == Command::RunSh
                                                  ? std::vector<std::string>{BASH_PATH, RUN_SH_PATH}
                                                  : std::vector<std::string>{ScriptPath(), ProgramPath()};
        ASSERT_TRUE(m_run.Spawn(argv, SessionEnv(GetParam().session, m_home, m_temp.path() / "state"), m_output));
        std::optional<Named> named;
        const bool said = stacks::WaitUntil(
            [&] { return (named = NamedIn(faults::ReadFile(m_output))).has_value() || !m_run.Running(); }, 1200s);
        ASSERT_TRUE(said && named) << faults::ReadFile(m_output);
        m_named = *named;
        m_password = named->password;
        m_socket = named->socket;
        m_private = named->dir();
        EXPECT_EQ(m_password, m_private / "passwd");
        m_display = ":" + faults::Lines(faults::ReadFile(m_private / "display")).at(0);
        // The same look that later finds no server finds this one.
        ASSERT_EQ(ServersOn(m_named).size(), 1u);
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
    int m_launches = 0;
    fs::path m_output;
    stacks::Child m_run;
    Named m_named;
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

// The socket inodes process pid holds open.
std::set<std::string> SocketsOf(pid_t pid)
{
    std::set<std::string> inodes;
    std::error_code error;
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (fs::directory_iterator fd(fds, error), end; !error && fd != end; fd.increment(error)) {
        const std::string target = fs::read_symlink(fd->path(), error).string();
        if (target.rfind("socket:[", 0) == 0)
            inodes.insert(target.substr(8, target.size() - 9));
    }
    return inodes;
}

// The rows of a table of the kernel's sockets (/proc/net/tcp, tcp6, unix),
// each split into its fields.
std::vector<std::vector<std::string>> SocketTable(const char* table)
{
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        rows.emplace_back(std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>());
    }
    return rows;
}

TEST_P(VncDisplay, ItListensOnTheSocketAndOnNoTcpPort)
{
    const std::vector<pid_t> servers = ServersOn(m_named);
    ASSERT_EQ(servers.size(), 1u);
    const std::set<std::string> held = SocketsOf(servers[0]);

    // The same look at what the server holds finds the socket it was told
    // to listen on (inode in field 6, path in field 7).
    bool holdsSocket = false;
    for (const auto& row : SocketTable("/proc/net/unix"))
        holdsSocket |= row.size() > 7 && row[7] == m_socket.string() && held.count(row[6]) == 1;
    EXPECT_TRUE(holdsSocket) << "the server does not hold " << m_socket;

    // TCP state 0A is LISTEN (field 3; inode in field 9), IPv4 and IPv6.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"})
        for (const auto& row : SocketTable(table))
            if (row.size() > 9 && row[3] == "0A") {
                EXPECT_EQ(held.count(row[9]), 0u) << "the server listens on TCP " << row[1] << " (" << table << ")";
            }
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
    ExpectNothingLeft(m_named);
}

// The owner runs the viewer as the message says, sees the dialog and ends
// it with Esc through the viewer; the command then ends with the program.
TEST_P(VncDisplay, TheMessageTellsTheOwnerHowToConnect)
{
    // The dialog shows on the private display, to a client with its cookie.
    const std::vector<stacks::EnvChange> onVnc = {{"DISPLAY", m_display}, {"XAUTHORITY", m_named.cookie().string()}};
    ASSERT_TRUE(stacks::WaitUntil(
        [&] {
            return stacks::RunTool({XDOTOOL_PATH, "search", "--onlyvisible", "--name", "^kovra_do$"}, onVnc,
                                   m_temp.path() / "dialog.out")
                .has_value();
        },
        120s))
        << faults::ReadFile(m_output);
    EXPECT_FALSE(ClientsOf(m_named).empty()) << "the look for the program misses it";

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
    ExpectNothingLeft(m_named);
}

// Each signal a terminal or a service manager stops a command with ends
// the program and the server and removes the directory.
TEST_P(VncDisplay, EveryStopSignalLeavesNothing)
{
    const struct {
        int signal;
        const char* status;
    } cases[] = {{SIGTERM, "exit 143"}, {SIGINT, "exit 130"}, {SIGHUP, "exit 129"}};
    for (const auto& c : cases) {
        if (c.signal != cases[0].signal) {
            ASSERT_NO_FATAL_FAILURE(Launch());
        }
        ASSERT_EQ(kill(m_run.Pid(), c.signal), 0);
        EXPECT_EQ(faults::DescribeStatus(m_run.Wait(30s)), c.status) << strsignal(c.signal);
        ExpectNothingLeft(m_named);
    }
}

std::string CaseName(const testing::TestParamInfo<Case>& info)
{
    return testing::PrintToString(info.param);
}

INSTANTIATE_TEST_SUITE_P(RunSh, VncDisplay,
                         testing::Values(Case{Command::RunSh, Session::WithRuntimeDir},
                                         Case{Command::RunSh, Session::WithoutRuntimeDir}),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Script, VncDisplay,
                         testing::Values(Case{Command::Script, Session::WithRuntimeDir},
                                         Case{Command::Script, Session::WithoutRuntimeDir}),
                         CaseName);

// kovra_do-vnc run to its end, in a session with XDG_RUNTIME_DIR.
class VncScript : public testing::Test {
protected:
    void SetUp() override
    {
        if (*BASH_PATH == '\0' || *XDPYINFO_PATH == '\0' || !VncToolsOnPath())
            GTEST_SKIP() << "needs bash, xdpyinfo, Xvnc, vncpasswd and xauth (scripts/stacks-packages.txt)";
        ASSERT_FALSE(m_temp.path().empty());
        m_home = SessionHome(Session::WithRuntimeDir, m_temp.path());
    }

    // Runs kovra_do-vnc with the arguments to its end; its wait status and
    // output.
    std::optional<int> Run(const std::vector<std::string>& args, const std::vector<stacks::EnvChange>& more = {})
    {
        std::vector<std::string> argv = {ScriptPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<stacks::EnvChange> env = SessionEnv(Session::WithRuntimeDir, m_home, m_temp.path() / "state");
        env.insert(env.end(), more.begin(), more.end());
        stacks::Child run;
        if (!run.Spawn(argv, env, m_output))
            return std::nullopt;
        return run.Wait(60s);
    }

    faults::TempDir m_temp;
    fs::path m_home;
    fs::path m_output = m_temp.path() / "run.out";
};

// A program given with its arguments runs on the display with the cookie
// and the X platform, and its exit status is the command's.
TEST_F(VncScript, EndsWithTheProgramsStatus)
{
    const std::optional<int> status =
        Run({BASH_PATH, "-c", "test \"$QT_QPA_PLATFORM\" = xcb && \"$0\" >/dev/null && exit 7", XDPYINFO_PATH});
    const std::string output = faults::ReadFile(m_output);
    EXPECT_EQ(faults::DescribeStatus(status), "exit 7") << output;
    const std::optional<Named> named = NamedIn(output);
    ASSERT_TRUE(named) << output;
    EXPECT_EQ(named->dir().parent_path(), m_home);
    ExpectNothingLeft(*named);
}

// Without a tool it needs, it names the package to install and starts
// nothing; the same for a program that is not there.
TEST_F(VncScript, NamesWhatIsMissing)
{
    // Every other program the script runs, for a PATH of links to them.
    const std::vector<std::string> others = {"mktemp", "head", "cat", "seq", "sleep", "hostname", "rm"};
    struct Case {
        std::string missing;  // empty: every tool is there
        std::string program;
        std::string message;
    };
    std::vector<Case> cases;
    for (const auto& t : vncTools)
        cases.push_back({t.tool, ProgramPath(),
                         std::string("kovra_do-vnc: ") + t.tool + " not found: install " + t.package + "\n"});
    const std::string absent = (m_temp.path() / "absent" / "kovra_do").string();
    cases.push_back({"", absent, "kovra_do-vnc: " + absent + " not found\n"});

    for (const Case& c : cases) {
        const fs::path bin = m_temp.path() / ("without-" + c.missing);
        fs::create_directory(bin);
        std::vector<std::string> linked = others;
        for (const auto& t : vncTools)
            linked.push_back(t.tool);
        for (const std::string& tool : linked) {
            const fs::path found = FindOnPath(tool);
            ASSERT_FALSE(found.empty()) << tool;
            if (tool != c.missing)
                fs::create_symlink(found, bin / tool);
        }
        EXPECT_EQ(faults::DescribeStatus(Run({c.program}, {{"PATH", bin.string()}})), "exit 1") << c.message;
        EXPECT_EQ(faults::ReadFile(m_output), c.message);
        EXPECT_EQ(faults::Entries(m_home), std::vector<std::string>{}) << c.message;
    }
}

}  // namespace
