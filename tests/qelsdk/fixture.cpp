/*
 * Gives each test a temporary directory and its own settings in the process environment, and
 * restores the saved variables afterwards. The use_ functions each repoint one variable, so they
 * must run before the library call meant to see it. The child helpers fork, which keeps a body's
 * changes to memory, environment and mounts out of the test process. private_etc belongs in such a
 * child, because it changes the mounts of whichever process calls it.
 */
#include "fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qelsdk_test {

namespace {

// A variable that a test changes in its own process must be listed here, or the change leaks into
// later tests.
const char *const managed_env[] = {"QELSDK_STATE_DIR", "QELSDK_BACKPLANE", "QELSDK_TRACE",
                                   "QELSDK_BUS_TRACE", "XDG_RUNTIME_DIR"};

} // namespace

void QelsdkTest::SetUp()
{
    for (const char *name : managed_env) {
        const char *value = std::getenv(name);
        // The value is copied because a later setenv may invalidate getenv's pointer; nullopt
        // keeps unset apart from set but empty.
        saved_env_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::string pattern = (fs::temp_directory_path() / "qelsdk-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    use_state_dir(base_ / "state");
    setenv("QELSDK_BACKPLANE", shipped_layout.c_str(), 1);
    unsetenv("QELSDK_TRACE");
    unsetenv("QELSDK_BUS_TRACE");
}

void QelsdkTest::TearDown()
{
    for (const auto &[name, value] : saved_env_) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    // With an error code, remove_all reports a failed removal without throwing.
    std::error_code ignored;
    fs::remove_all(base_, ignored);
}

fs::path QelsdkTest::use_layout(std::string_view text)
{
    fs::path path = base_ / "layout";
    write_text(path, text);
    setenv("QELSDK_BACKPLANE", path.c_str(), 1);
    return path;
}

fs::path QelsdkTest::use_trace()
{
    fs::path path = base_ / "trace";
    setenv("QELSDK_TRACE", path.c_str(), 1);
    return path;
}

fs::path QelsdkTest::use_bus_trace()
{
    fs::path path = base_ / "bus-trace";
    setenv("QELSDK_BUS_TRACE", path.c_str(), 1);
    return path;
}

void QelsdkTest::use_state_dir(const fs::path &dir)
{
    state_dir_ = dir;
    setenv("QELSDK_STATE_DIR", dir.c_str(), 1);
}


std::string read_text(const fs::path &path)
{
    // A file that cannot be opened reads as empty text, just like an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const fs::path &path, std::string_view text)
{
    // Truncating keeps an existing file's inode, which the layout cache test relies on.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line: "a\nb\n" gives two lines.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

pid_t start_child(const std::function<int()> &body)
{
    // Text still buffered at the fork would be copied into the child and could be printed twice.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        // Stays 99 when body throws, so the exception never unwinds into the test code the child
        // inherited.
        int status = 99;
        try {
            status = body();
        } catch (...) {
        }
        // Skip exit handlers and stdio buffers that belong to the parent.
        _exit(status);
    }
    return child;
}

int wait_child(pid_t child)
{
    int status = 0;
    // A failed fork is caught first, since waitpid(-1) would wait for any child. Death by a signal
    // also gives -1.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

int run_in_child(const std::function<int()> &body)
{
    return wait_child(start_child(body));
}

bool private_etc(const fs::path &scratch)
{
    // Mounts are made private before anything is mounted, so that nothing spreads to the machine's
    // own namespace. A failed step does not undo the earlier ones.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", scratch.c_str(), "tmpfs", 0, "mode=0755") != 0)
        return false;
    // An overlay needs its upper and work directories on one filesystem, here the tmpfs.
    fs::create_directory(scratch / "upper");
    fs::create_directory(scratch / "work");
    const std::string options = "lowerdir=/etc,upperdir=" + (scratch / "upper").string() +
                                ",workdir=" + (scratch / "work").string();
    if (mount("overlay", "/etc", "overlay", 0, options.c_str()) != 0)
        return false;
    // A layout this machine has is hidden from the child, not removed.
    fs::remove_all("/etc/qelsdk");
    return true;
}

std::vector<std::uint32_t> latched_values()
{
    std::vector<std::uint32_t> values;
    qelsim_view *view = qelsim_open();
    // The index in the result is the slot number, counted from 0.
    for (int32_t slot = 0; slot < QELSIM_SLOTS; ++slot)
        values.push_back(qelsim_value(view, slot));
    qelsim_close(view);
    return values;
}

} // namespace qelsdk_test
