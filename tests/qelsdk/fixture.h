// What every qelsdk test needs: a private state directory, a layout and a
// trace file of its own, and ways to see stderr and to run child processes.
#ifndef QELSDK_TEST_FIXTURE_H
#define QELSDK_TEST_FIXTURE_H

#include "qelsdk.h"
#include "qelsim.h"

#include "StderrCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace qelsdk_test {

namespace fs = std::filesystem;

class QelsdkTest : public ::testing::Test {
protected:
    // A fresh directory; QELSDK_STATE_DIR points below it (not yet created),
    // QELSDK_BACKPLANE at the shipped layout (the built-in one, whatever
    // this machine's own layout files hold) and nothing is traced.
    void SetUp() override;
    void TearDown() override;

    // Writes text as the layout file and points QELSDK_BACKPLANE at it.
    fs::path use_layout(std::string_view text);
    // Points QELSDK_TRACE at a file in the test's directory.
    fs::path use_trace();
    // Points QELSDK_BUS_TRACE at a file in the test's directory.
    fs::path use_bus_trace();
    void use_state_dir(const fs::path &dir);

    fs::path base_;
    fs::path state_dir_;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

// The layout file the package ships, holding the built-in layout.
inline const fs::path shipped_layout = QELSDK_SHIPPED_LAYOUT;

std::string read_text(const fs::path &path);
void write_text(const fs::path &path, std::string_view text);
std::vector<std::string> split_lines(const std::string &text);

// Runs body in a forked child; returns its exit status, or -1 when it did
// not exit normally. Children report failures through the status only.
pid_t start_child(const std::function<int()> &body);
int wait_child(pid_t child);
int run_in_child(const std::function<int()> &body);

// In a child: gives it an /etc of its own, the real one beneath an overlay
// whose upper half lives in a tmpfs on scratch (a directory), without the
// machine's own qelsdk layout. Needs root.
bool private_etc(const fs::path &scratch);

// Every slot's latched value, through a fresh view.
std::vector<std::uint32_t> latched_values();

} // namespace qelsdk_test

#endif
