/*
 * Starts this executable again with a gtest filter naming just the running test; the variable
 * added to the child's environment makes InChild true there, so the body runs the case instead of
 * spawning once more.
 */
#include "ChildRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace faults {

bool InChild()
{
    return std::getenv(childVariable) != nullptr;
}

ChildResult RunCurrentTestInChild(std::vector<EnvChange> changes, const fs::path& output)
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    changes.emplace_back(childVariable, "1");
    const pid_t child = Spawn({fs::read_symlink("/proc/self/exe").string(), filter}, changes, output);
    ChildResult result;
    result.status = WaitFor(child, std::chrono::seconds(60));
    // Read after the wait, when an exited child has written everything.
    result.output = ReadFile(output);
    return result;
}

}  // namespace faults
