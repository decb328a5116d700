// The state directory and file: what is created, and what is refused.
#include "fixture.h"

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace qelsdk_test {
namespace {

// The expected reason of dir_of_other_user spells out this number, so the two must change
// together.
constexpr uid_t other_uid = 65534;

struct Refusal {
    const char *name;
    // Prepares the test's directory; returns the state directory to use.
    std::function<fs::path(const fs::path &base)> prepare;
    // The stderr line after "qelsdk: "; {dir} stands for the state directory.
    std::string reason;
    // Set where prepare calls chown to another user, which needs privilege; the case is skipped
    // without root.
    bool needs_root;
};

// Sets the mode in a second step, because the mode create_directory gives depends on the umask.
// Returns dir so that a call can stand inside another expression.
fs::path make_dir(const fs::path &dir)
{
    fs::create_directory(dir);
    fs::permissions(dir, fs::perms::owner_all);
    return dir;
}

// Each name becomes part of a gtest name, so it must be unique and hold only letters, digits and
// underscores.
const Refusal refusals[] = {
    {"dir_is_symlink",
     [](const fs::path &base) {
         fs::create_directory_symlink(make_dir(base / "real"), base / "state");
         return base / "state";
     },
     "state directory {dir}: is a symlink", false},
    {"dir_is_dangling_symlink",
     [](const fs::path &base) {
         // The target is never created, yet the expected reason is the same as for a link to a
         // real directory: the link itself is judged, not what it leads to.
         fs::create_directory_symlink(base / "nowhere", base / "state");
         return base / "state";
     },
     "state directory {dir}: is a symlink", false},
    {"dir_is_a_file",
     [](const fs::path &base) {
         write_text(base / "state", "");
         return base / "state";
     },
     "state directory {dir}: not a directory", false},
    {"dir_of_other_user",
     [](const fs::path &base) {
         fs::path dir = make_dir(base / "state");
         // The reason ends in "not 0" because this case runs only with an effective uid of 0.
         if (chown(dir.c_str(), other_uid, other_uid) != 0)
             throw std::runtime_error("chown failed");
         return dir;
     },
     "state directory {dir}: owned by uid 65534, not 0", true},
    {"parent_missing", [](const fs::path &base) { return base / "missing" / "state"; },
     "state directory {dir}: cannot create: No such file or directory", false},
    {"file_is_symlink",
     [](const fs::path &base) {
         fs::path dir = make_dir(base / "state");
         // The target has the 80 bytes of a state file, so its size cannot be what gets it
         // refused.
         write_text(base / "elsewhere", std::string(80, '\0'));
         fs::create_symlink(base / "elsewhere", dir / "state");
         return dir;
     },
     "state file {dir}/state: is a symlink", false},
    {"file_is_a_directory",
     [](const fs::path &base) {
         fs::path dir = make_dir(base / "state");
         make_dir(dir / "state");
         return dir;
     },
     "state file {dir}/state: cannot open: Is a directory", false},
    {"file_wrong_size",
     [](const fs::path &base) {
         fs::path dir = make_dir(base / "state");
         write_text(dir / "state", "QELS");
         return dir;
     },
     "state file {dir}/state: wrong size (4 bytes, want 80)", false},
    {"file_not_ours",
     [](const fs::path &base) {
         fs::path dir = make_dir(base / "state");
         // The right size with the wrong content, so this gets past the size check that
         // file_wrong_size meets with its 4 bytes.
         write_text(dir / "state", std::string(80, 'x'));
         return dir;
     },
     "state file {dir}/state: not a qelsdk state file", false},
};

// gtest names a case by this instead of dumping its bytes.
void PrintTo(const Refusal &c, std::ostream *out)
{
    *out << c.name;
}

class StateRefused : public QelsdkTest, public ::testing::WithParamInterface<Refusal> {};

// Opens through the port call and through the simulator view. Both must fail and print the same
// line, hence the reason twice in the expected text.
TEST_P(StateRefused, OpenFailsWithOneLine)
{
    const Refusal &c = GetParam();
    if (c.needs_root && geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a directory to another user";
    const fs::path dir = c.prepare(base_);
    use_state_dir(dir);
    std::string reason = c.reason;
    // Replaces the first {dir} only, so a reason can hold just one. A reason without it makes find
    // return npos, and replace then throws.
    reason.replace(reason.find("{dir}"), 5, dir.string());

    StderrCapture captured;
    EXPECT_EQ(uart_Open(""), QEL_INVALID_HANDLE);
    EXPECT_EQ(qelsim_open(), nullptr);
    EXPECT_EQ(captured.Finish(), "qelsdk: " + reason + "\nqelsdk: " + reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, StateRefused, ::testing::ValuesIn(refusals),
                         [](const auto &info) { return std::string(info.param.name); });

using State = QelsdkTest;

TEST_F(State, CreatesPrivateDirectoryAndWholeFile)
{
    QEL_HANDLE port = uart_Open("");
    ASSERT_NE(port, QEL_INVALID_HANDLE);
    struct stat st;
    // lstat does not follow links, so a symlink in place of the directory would fail the next
    // check.
    ASSERT_EQ(lstat(state_dir_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    ASSERT_EQ(lstat((state_dir_ / "state").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 80);
    // The file it was built in has been linked into place and removed.
    std::vector<std::string> entries;
    // The iterator leaves out "." and "..", so a leftover temporary file would show up as a second
    // entry.
    for (const auto &entry : fs::directory_iterator(state_dir_))
        entries.push_back(entry.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{"state"});
    EXPECT_EQ(latched_values(), std::vector<uint32_t>(QELSIM_SLOTS, 0));
    uart_Close(port);
}

TEST_F(State, OutputsOutliveThePort)
{
    QEL_HANDLE port = uart_Open("");
    ASSERT_EQ(qel_WriteDO(port, 3, 8, 0x42), 1);
    uart_Close(port);
    port = uart_Open("");
    // The only port was closed before this open, so the value read below must have been kept
    // outside the port.
    ASSERT_NE(port, QEL_INVALID_HANDLE);
    EXPECT_EQ(latched_values()[3], 0x42u);
    uart_Close(port);
}

TEST_F(State, DefaultsUnderXdgRuntimeDir)
{
    const fs::path runtime = make_dir(base_ / "run");
    // Removed so that the path has to come from XDG_RUNTIME_DIR. Only the runtime directory exists
    // beforehand; the open must create qelsdk and the file in it.
    unsetenv("QELSDK_STATE_DIR");
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    QEL_HANDLE port = uart_Open("");
    ASSERT_NE(port, QEL_INVALID_HANDLE);
    EXPECT_TRUE(fs::is_regular_file(runtime / "qelsdk" / "state"));
    uart_Close(port);
}

} // namespace
} // namespace qelsdk_test
