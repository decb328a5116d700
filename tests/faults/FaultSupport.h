// Helpers of the fault and load tests: scratch directories, stderr capture
// and child processes with their own environment and output file.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "ChildProcess.h"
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

// Child processes, shared with the dialog tests.
using ::DescribeStatus;
using ::EnvChange;
using ::Spawn;
using ::WaitFor;

// Whether name is an executable file on PATH.
bool OnPath(const std::string& name);

}  // namespace faults
