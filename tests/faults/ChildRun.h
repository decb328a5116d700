// Runs the current test again in a child of this executable, for cases that
// need another user or a mount of their own. The child's main reads these
// variables and prepares itself before the toolkit starts.
#pragma once

#include "FaultSupport.h"

#include <optional>
#include <string>
#include <vector>

namespace faults {

// Set in the child: the test body then runs the case itself.
inline constexpr const char* childVariable = "KOVRA_FAULTS_CHILD";
// A numeric uid (also used as gid) the child changes to.
inline constexpr const char* runAsVariable = "KOVRA_FAULTS_RUN_AS";
// A directory on which the child mounts an empty read-only file system.
inline constexpr const char* readOnlyMountVariable = "KOVRA_FAULTS_READ_ONLY_MOUNT";
// The child's exit status when it cannot take on the user or the mount.
inline constexpr int cannotPrepareStatus = 77;

bool InChild();

struct ChildResult {
    std::optional<int> status;
    std::string output;
};

// Runs the current test in a child with the environment changes; its
// stdout and stderr go to output.
ChildResult RunCurrentTestInChild(std::vector<EnvChange> changes, const fs::path& output);

}  // namespace faults
