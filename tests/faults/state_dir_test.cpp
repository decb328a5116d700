// A state directory the library must refuse, as the operator meets it: the
// real dialog, the real I/O library and the framework's real message box.
#include "ChildRun.h"
#include "DialogHarness.h"
#include "FaultSupport.h"

#include "qelsim.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using faults::fs::path;
namespace fs = faults::fs;

// Root passes every permission check, so cases about permissions run as
// this user instead.
constexpr uid_t otherUser = 65534;

enum class Runner {
    ThisProcess,
    OtherUser,        // a child that changes to otherUser
    ReadOnlyMount,    // a child, still root, with a read-only mount of its own
};

struct DirCase {
    const char* name;
    // Builds the case below base; returns the state directory to name.
    path (*prepare)(const path& base);
    Runner runner;
    // The library's reason after "state directory DIR: "; nullptr when the
    // writes succeed.
    const char* reason;
    // Whether the case makes files of another user, which only root can.
    bool needsRoot;
};

void PrintTo(const DirCase& c, std::ostream* os)
{
    *os << c.name;
}

void OwnBy(const path& p, uid_t uid)
{
    ASSERT_EQ(chown(p.c_str(), uid, uid), 0) << p;
}

path Fresh(const path& base)
{
    return base / "state";
}

path FreshOfOtherUser(const path& base)
{
    fs::create_directory(base / "mine");
    OwnBy(base / "mine", otherUser);
    return base / "mine" / "state";
}

path NotWritable(const path& base)
{
    fs::create_directory(base / "state");
    OwnBy(base / "state", otherUser);
    fs::permissions(base / "state", fs::perms::owner_read | fs::perms::owner_exec);
    return base / "state";
}

path ParentMissing(const path& base)
{
    return base / "missing" / "state";
}

path ParentReadOnly(const path& base)
{
    fs::create_directory(base / "parent");
    OwnBy(base / "parent", otherUser);
    fs::permissions(base / "parent", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    return base / "parent" / "state";
}

path ParentOnReadOnlyFileSystem(const path& base)
{
    // The child mounts the read-only file system here.
    fs::create_directory(base / "ro");
    return base / "ro" / "state";
}

path Symlink(const path& base)
{
    fs::create_directory(base / "target");
    fs::permissions(base / "target", fs::perms::owner_all);
    fs::create_directory_symlink(base / "target", base / "state");
    return base / "state";
}

path OwnedByAnotherUser(const path& base)
{
    fs::create_directory(base / "state");
    fs::permissions(base / "state", fs::perms::owner_all);
    OwnBy(base / "state", otherUser);
    return base / "state";
}

path RegularFile(const path& base)
{
    faults::WriteFile(base / "state", "not a directory\n");
    return base / "state";
}

// Every path below base with its kind, owner and mode: the case's files,
// to compare before and after.
std::vector<std::string> Snapshot(const path& base)
{
    std::vector<std::string> entries;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(base, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        const path relative = fs::relative(it->path(), base, ignored);
        if (*relative.begin() == "home" || relative == "child-output")
            continue;
        struct stat st {};
        lstat(it->path().c_str(), &st);
        entries.push_back(relative.string() + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_uid));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::uint32_t LatchedInSlot1()
{
    qelsim_view* view = qelsim_open();
    const std::uint32_t value = qelsim_value(view, 1);
    qelsim_close(view);
    return value;
}

struct Press {
    int button;
    const char* failureText;
    std::uint32_t latchedAfter;  // slot 1 after a good write
};

const Press presses[] = {{IDC_WRITE_DO, "Write DO error", 0xff}, {IDC_CLEAR, "Clear DO error", 0}};

// What the box shown during a press said; filled from inside its loop.
struct BoxesSeen {
    bool late = false;  // the press is over: a box now would be another's
    std::vector<std::pair<QString, QString>> captionsAndTexts;
};

// Presses Write DO and Clear with valid fields, capturing stderr around
// each press, and checks the box and the library's line.
void PressWithStateDir(const path& stateDir, const char* reason)
{
    setenv("QELSDK_STATE_DIR", stateDir.c_str(), 1);
    setenv("QELSDK_BACKPLANE", QELSDK_SHIPPED_LAYOUT, 1);
    unsetenv("QELSDK_TRACE");
    const INT_PTR result = RunMainDialog([&](QWidget* window) {
        Type(window, IDC_SLOT, QStringLiteral("1"));
        Type(window, IDC_TOTAL_CHANNEL, QStringLiteral("16"));
        Type(window, IDC_DO_VALUE, QStringLiteral("ff"));
        for (const Press& press : presses) {
            SCOPED_TRACE(press.failureText);
            auto seen = std::make_shared<BoxesSeen>();
            Later([seen] {
                if (seen->late)
                    return;
                for (QWidget* box : VisibleMessageBoxes()) {
                    seen->captionsAndTexts.emplace_back(box->windowTitle(), MessageBoxText(box));
                    Dismiss(box);
                }
            });
            StderrCapture capture;
            qobject_cast<QAbstractButton*>(Control(window, press.button))->click();
            const std::string errors = capture.Finish();
            seen->late = true;

            EXPECT_TRUE(window->isVisible()) << "the dialog goes on";
            if (reason != nullptr) {
                EXPECT_EQ(seen->captionsAndTexts.size(), 1u) << "one box";
                if (!seen->captionsAndTexts.empty()) {
                    EXPECT_EQ(seen->captionsAndTexts[0].first, QStringLiteral("Kovra_do"));
                    EXPECT_EQ(seen->captionsAndTexts[0].second, QString::fromLatin1(press.failureText));
                }
                EXPECT_EQ(errors, "qelsdk: state directory " + stateDir.string() + ": " + reason + "\n");
            } else {
                EXPECT_TRUE(seen->captionsAndTexts.empty()) << "a good write shows nothing";
                EXPECT_EQ(errors, "");
                EXPECT_EQ(LatchedInSlot1(), press.latchedAfter);
            }
        }
        QTest::keyClick(window, Qt::Key_Escape);
    });
    EXPECT_EQ(result, IDCANCEL);
}

class StateDirFault : public testing::TestWithParam<DirCase> {};

TEST_P(StateDirFault, ShowsTheFailureBoxAndOneLineNamingTheDirectory)
{
    const DirCase& c = GetParam();
    if (faults::InChild()) {
        if (c.runner == Runner::OtherUser) {
            ASSERT_EQ(geteuid(), otherUser);
        }
        const char* stateDir = std::getenv("QELSDK_STATE_DIR");
        ASSERT_NE(stateDir, nullptr);
        PressWithStateDir(stateDir, c.reason);
        return;
    }

    if (c.needsRoot && geteuid() != 0)
        GTEST_SKIP() << "only root can make files of another user";
    faults::TempDir temp;
    ASSERT_FALSE(temp.path().empty());
    const path& base = temp.path();
    // The other user must reach the case's files.
    fs::permissions(base, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    const path stateDir = c.prepare(base);
    const std::vector<std::string> before = Snapshot(base);

    if (c.runner == Runner::ThisProcess) {
        PressWithStateDir(stateDir, c.reason);
    } else {
        std::vector<faults::EnvChange> env = {{"QELSDK_STATE_DIR", stateDir.string()}};
        if (c.runner == Runner::OtherUser) {
            // A home and runtime directory of the user's own keep the
            // toolkit quiet.
            fs::create_directory(base / "home");
            OwnBy(base / "home", otherUser);
            env.emplace_back(faults::runAsVariable, std::to_string(otherUser));
            env.emplace_back("HOME", (base / "home").string());
            env.emplace_back("XDG_RUNTIME_DIR", (base / "home").string());
        } else {
            env.emplace_back(faults::readOnlyMountVariable, (base / "ro").string());
        }
        const faults::ChildResult child = faults::RunCurrentTestInChild(env, base / "child-output");
        if (child.status == faults::cannotPrepareStatus << 8)
            GTEST_SKIP() << "the child cannot take on this case here: " << child.output;
        EXPECT_EQ(faults::DescribeStatus(child.status), "exit 0") << child.output;
        EXPECT_NE(child.output.find("[  PASSED  ] 1 test."), std::string::npos) << child.output;
    }

    if (c.reason != nullptr) {
        EXPECT_EQ(Snapshot(base), before) << "a refused directory is left as it was";
    } else {
        EXPECT_EQ(faults::Entries(stateDir), std::vector<std::string>{"state"});
    }
}

INSTANTIATE_TEST_SUITE_P(
    StateDirs, StateDirFault,
    testing::Values(
        DirCase{"Good", Fresh, Runner::ThisProcess, nullptr, false},
        DirCase{"GoodForAnotherUser", FreshOfOtherUser, Runner::OtherUser, nullptr, true},
        DirCase{"NotWritable", NotWritable, Runner::OtherUser, "cannot create state file: Permission denied", true},
        DirCase{"ParentMissing", ParentMissing, Runner::ThisProcess, "cannot create: No such file or directory", false},
        DirCase{"ParentReadOnly", ParentReadOnly, Runner::OtherUser, "cannot create: Permission denied", true},
        DirCase{"ParentOnReadOnlyFileSystem", ParentOnReadOnlyFileSystem, Runner::ReadOnlyMount,
                "cannot create: Read-only file system", true},
        DirCase{"Symlink", Symlink, Runner::ThisProcess, "is a symlink", false},
        // Run as root, so the library's own uid in the line is 0.
        DirCase{"OwnedByAnotherUser", OwnedByAnotherUser, Runner::ThisProcess, "owned by uid 65534, not 0", true},
        DirCase{"RegularFile", RegularFile, Runner::ThisProcess, "not a directory", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
