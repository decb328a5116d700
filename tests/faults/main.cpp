// The dialog fault tests run under the offscreen platform, inside the
// framework's own start-up, with the program's application object. A case
// that needs another user or a read-only file system runs again in a child
// of this executable, which takes them on here, before the toolkit starts.
#include "ChildRun.h"
#include "ToolkitTests.h"

#include <cstdio>
#include <cstdlib>

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Returns 0 when the child is ready, else its exit status.
int PrepareChild()
{
    if (const char* dir = std::getenv(faults::readOnlyMountVariable)) {
        // A private mount namespace: the mount ends with the child.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", dir, "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV, "size=64k") != 0) {
            std::perror("read-only mount");
            return faults::cannotPrepareStatus;
        }
    }
    if (const char* id = std::getenv(faults::runAsVariable)) {
        const auto uid = static_cast<uid_t>(std::strtoul(id, nullptr, 10));
        if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) {
            std::perror("drop privileges");
            return faults::cannotPrepareStatus;
        }
        // Changing user makes the process undumpable, which hides its own
        // /proc files from it; the sanitizers read them.
        prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (const int status = PrepareChild(); status != 0)
        return status;
    return RunTestsInToolkit(argc, argv);
}
