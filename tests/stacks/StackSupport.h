// Helpers of the display stack tests: servers started for a test and stopped
// by process id, X servers on a free display, waits on a condition.
#pragma once

#include "FaultSupport.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace stacks {

namespace fs = faults::fs;
using faults::EnvChange;

// A child that runs until the test ends: stopped with SIGTERM, then SIGKILL
// if it does not end within a few seconds.
class Child {
public:
    Child() = default;
    ~Child() { Stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Spawn(const std::vector<std::string>& argv, const std::vector<EnvChange>& changes, const fs::path& output);
    // Takes over a child started otherwise.
    void Adopt(pid_t pid) { m_pid = pid; }
    pid_t Pid() const { return m_pid; }
    // Whether the child still runs; once it has ended, Ended() holds its
    // wait status.
    bool Running();
    std::optional<int> Ended() const { return m_ended; }
    // Waits up to limit for the child to end by itself; nullopt if it did
    // not (it is killed then).
    std::optional<int> Wait(std::chrono::milliseconds limit);
    void Stop();

private:
    pid_t m_pid = -1;
    std::optional<int> m_ended;
};

// Polls condition every 20 ms until it holds or limit passes.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// Starts Xvfb on a free display and returns its name (":N"), or nullopt.
std::optional<std::string> StartXvfb(Child& server, const std::string& xvfb, const fs::path& log);

// A directory of mode 0700 for XDG_RUNTIME_DIR.
fs::path PrivateRuntimeDir(const fs::path& parent);

// Runs a tool to its end (within 30 s) and returns its output when it
// exits with status 0.
std::optional<std::string> RunTool(const std::vector<std::string>& argv, const std::vector<EnvChange>& changes,
                                   const fs::path& output);

}  // namespace stacks
