// A layout file changed between two presses takes effect at the next one,
// even though an unchanged file is not read again: edited in place with the
// same size, or outranked by a file that appears at a higher place.
#include "fixture.h"

#include <ctime>
#include <thread>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelsdk_test {
namespace {

// One press on slot 1 with that many channels.
int32_t press(int32_t channels)
{
    const QEL_HANDLE port = uart_Open("");
    const int32_t result = qel_WriteDO(port, 1, channels, 1);
    uart_Close(port);
    return result;
}

bool before(const timespec &a, const timespec &b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Waits until the clock file times tick with has passed the file's times,
// so that the library may keep what it reads from it.
struct stat settled(const fs::path &file)
{
    struct stat st {};
    stat(file.c_str(), &st);
    for (timespec now{}; clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 &&
                         !(before(st.st_ctim, now) && before(st.st_mtim, now));)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return st;
}

class LayoutCache : public QelsdkTest {};

TEST_F(LayoutCache, AFileEditedInPlaceWithTheSameSizeTakesEffect)
{
    const fs::path file = use_layout("1 do 16\n");
    const struct stat old = settled(file);
    ASSERT_EQ(press(16), 1);
    ASSERT_EQ(press(16), 1);
    write_text(file, "1 do 32\n");
    struct stat now {};
    ASSERT_EQ(stat(file.c_str(), &now), 0);
    // Only the content and the times tell the two files apart.
    ASSERT_EQ(now.st_ino, old.st_ino);
    ASSERT_EQ(now.st_size, old.st_size);
    EXPECT_EQ(press(16), 0);
    EXPECT_EQ(press(32), 1);
}

// A file kept from an earlier press that its reader may no longer read
// fails the next press, as a file read anew would.
TEST_F(LayoutCache, AFileMadeUnreadableFailsTheNextOpen)
{
    const fs::path file = use_layout("1 do 16\n");
    constexpr uid_t other_uid = 65534;
    const int status = run_in_child([&] {
        if (geteuid() == 0) {
            // Root reads any file: the reader is another user, who owns it.
            const fs::path own = base_ / "other";
            fs::permissions(base_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
            fs::create_directory(own);
            if (chown(own.c_str(), other_uid, other_uid) != 0 ||
                chown(file.c_str(), other_uid, other_uid) != 0)
                return 1;
            setenv("QELSDK_STATE_DIR", (own / "state").c_str(), 1);
            if (setgroups(0, nullptr) != 0 || setgid(other_uid) != 0 || setuid(other_uid) != 0)
                return 1;
        }
        settled(file);
        if (press(16) != 1 || press(16) != 1)
            return 2;
        if (chmod(file.c_str(), 0) != 0)
            return 1;
        StderrCapture captured;
        const QEL_HANDLE port = uart_Open("");
        const std::string said = captured.Finish();
        if (port != QEL_INVALID_HANDLE)
            return 3;
        if (said != "qelsdk: " + file.string() + ": cannot read: Permission denied\n")
            return 4;
        if (chmod(file.c_str(), 0644) != 0 || press(16) != 1)
            return 5;
        return 0;
    });
    EXPECT_EQ(status, 0) << "1: set-up, 2: first presses, 3: opened, 4: other message, 5: not back";
}

TEST_F(LayoutCache, AFileAppearingAtAHigherPlaceWins)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a private /etc needs root";
    fs::create_directory(base_ / "etc-overlay");
    const fs::path xdg = base_ / "xdg";
    // The child reports the first step that went wrong by its exit status.
    const int status = run_in_child([&] {
        if (!private_etc(base_ / "etc-overlay"))
            return 77;
        const fs::path system = "/etc/qelsdk/backplane.layout";
        fs::create_directories(system.parent_path());
        write_text(system, "1 do 16\n");
        settled(system);
        unsetenv("QELSDK_BACKPLANE");
        setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
        if (press(16) != 1 || press(16) != 1)
            return 2;
        fs::create_directories(xdg / "qelsdk");
        write_text(xdg / "qelsdk" / "backplane.layout", "1 do 32\n");
        if (press(16) != 0 || press(32) != 1)
            return 3;
        return 0;
    });
    if (status == 77)
        GTEST_SKIP() << "no mount namespace with an overlay on /etc here";
    EXPECT_EQ(status, 0);
}

} // namespace
} // namespace qelsdk_test
