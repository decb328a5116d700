// Helpers of the fault and load tests: scratch directories, stderr capture
// and child processes with their own environment and output file.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include "StderrCapture.h"

#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace faults {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, removed with
// everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const std::string& text);
std::vector<std::string> Lines(const std::string& text);
std::vector<std::string> Entries(const fs::path& dir);

// An environment change: a value to set, or nullopt to unset the name.
using EnvChange = std::pair<std::string, std::optional<std::string>>;

// Starts argv[0] (a path, or a name found on PATH) with this process's
// environment plus changes; stdin is /dev/null, stdout and stderr go to
// output. Returns the child's pid, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<EnvChange>& changes,
            const fs::path& output);

// Waits up to limit for the child to end and returns its wait status; a
// child still running then is killed and reaped, and nullopt returned.
std::optional<int> WaitFor(pid_t child, std::chrono::milliseconds limit);

// "exit 3", "signal 9": a wait status for messages.
std::string DescribeStatus(std::optional<int> status);

// Whether name is an executable file on PATH.
bool OnPath(const std::string& name);

}  // namespace faults
