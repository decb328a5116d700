// Child processes for tests: started with posix_spawn, which runs under
// qemu-user too (QProcess's clone with CLONE_PIDFD does not), with their own
// environment and output file.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

// An environment change: a value to set, or nullopt to unset the name.
using EnvChange = std::pair<std::string, std::optional<std::string>>;

// Starts argv[0] (a path, or a name found on PATH) with this process's
// environment plus changes; stdin is /dev/null, stdout and stderr go to
// output. Returns the child's pid, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<EnvChange>& changes,
            const std::filesystem::path& output);

// Waits up to limit for the child to end and returns its wait status; a
// child still running then is killed and reaped, and nullopt returned.
std::optional<int> WaitFor(pid_t child, std::chrono::milliseconds limit);

// "exit 3", "signal 9": a wait status for messages.
std::string DescribeStatus(std::optional<int> status);

// Starts an Xvfb server (xvfb: a path, or a name found on PATH) of the given
// screen ("1024x768x24") on the first free display, which the server reports
// itself once it accepts clients; its output goes to log. Sets server to its
// pid (-1 if none started) and returns the display (":N"), or nullopt.
// extra: further arguments for the server.
std::optional<std::string> StartXvfb(const std::string& xvfb, const std::string& screen,
                                     const std::filesystem::path& log, pid_t& server,
                                     const std::vector<std::string>& extra = {});
