/*
 * Starts, watches and ends the helper processes of the display stack tests, on top of the process
 * functions in faults. A Child holds at most one process id, and -1 means there is nothing left to
 * wait for or signal. Each path that collects an exit status also drops the id.
 */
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
    // Stop records the old child's status, so the reset has to come after it.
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
    // Once collected, the id may be given to another process, which a later Stop would then
    // signal.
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
        // Tested before the deadline, so even a limit of zero gives the condition one try.
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
}

std::optional<std::string> StartXvfb(Child& server, const std::string& xvfb, const fs::path& log)
{
    pid_t pid = -1;
    std::optional<std::string> display = ::StartXvfb(xvfb, "1280x1024x24", log, pid);
    // Adopted even when no display came back, so that the server is still stopped.
    if (pid > 0)
        server.Adopt(pid);
    return display;
}

fs::path PrivateRuntimeDir(const fs::path& parent)
{
    const fs::path dir = parent / "runtime";
    fs::create_directory(dir);
    // Set explicitly because the mode at creation depends on the umask.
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
