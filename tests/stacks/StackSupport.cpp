#include "StackSupport.h"

#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace stacks {

using namespace std::chrono_literals;

bool Child::Spawn(const std::vector<std::string>& argv, const std::vector<EnvChange>& changes,
                  const fs::path& output)
{
    Stop();
    m_ended.reset();
    m_pid = faults::Spawn(argv, changes, output);
    return m_pid > 0;
}

bool Child::Running()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    const pid_t ended = waitpid(m_pid, &status, WNOHANG);
    if (ended == 0)
        return true;
    if (ended == m_pid)
        m_ended = status;
    m_pid = -1;
    return false;
}

std::optional<int> Child::Wait(std::chrono::milliseconds limit)
{
    if (m_pid <= 0)
        return m_ended;
    m_ended = faults::WaitFor(m_pid, limit);
    m_pid = -1;
    return m_ended;
}

void Child::Stop()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    m_ended = faults::WaitFor(m_pid, 10s);
    m_pid = -1;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
}

std::optional<std::string> StartXvfb(Child& server, const std::string& xvfb, const fs::path& log)
{
    int fds[2];
    if (pipe(fds) != 0)
        return std::nullopt;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 3);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        execl(xvfb.c_str(), xvfb.c_str(), "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
              "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    server.Adopt(pid);
    // The number arrives once the server accepts clients.
    std::string number;
    pollfd fd{fds[0], POLLIN, 0};
    while (pid > 0 && number.find('\n') == std::string::npos && poll(&fd, 1, 30000) == 1) {
        char buffer[16];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        number.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos)
        return std::nullopt;
    return ":" + number.substr(0, number.find('\n'));
}

fs::path PrivateRuntimeDir(const fs::path& parent)
{
    const fs::path dir = parent / "runtime";
    fs::create_directory(dir);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    return dir;
}

std::optional<std::string> RunTool(const std::vector<std::string>& argv, const std::vector<EnvChange>& changes,
                                   const fs::path& output)
{
    const pid_t child = faults::Spawn(argv, changes, output);
    const std::optional<int> status = faults::WaitFor(child, 30s);
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        return std::nullopt;
    return faults::ReadFile(output);
}

}  // namespace stacks
