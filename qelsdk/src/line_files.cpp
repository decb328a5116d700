#include "line_files.h"

#include "state.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qelsdk {

namespace {

// The folders where every user of a line finds its files, first that is
// there and writable; else the user's state directory, shared by that
// user's processes alone.
const char *const shared_folders[] = {"/run/lock", "/var/lock"};

std::string line_name(const struct stat &st)
{
    if (S_ISCHR(st.st_mode))
        return "qelsdk-line-c" + std::to_string(major(st.st_rdev)) + "-" +
               std::to_string(minor(st.st_rdev));
    return "qelsdk-line-" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino);
}

// The file name in the first shared folder that can be written, else in
// the user's state directory; empty when there is neither.
std::string shared_file(const std::string &name)
{
    // Looked for once: the folders of a running system stay where they are.
    static const char *const shared = [] {
        for (const char *folder : shared_folders) {
            struct stat dir;
            if (stat(folder, &dir) == 0 && S_ISDIR(dir.st_mode) && access(folder, W_OK) == 0)
                return folder;
        }
        return static_cast<const char *>(nullptr);
    }();
    if (shared != nullptr)
        return std::string(shared) + "/" + name;
    const std::string dir = state_dir_from_env();
    try {
        close(open_state_directory(dir));
    } catch (const std::exception &) {
        return {};
    }
    return dir + "/" + name;
}

// The record keeps the bare name; the others add their kind.
std::string with_kind(const std::string &name, const std::string &kind)
{
    return kind == "record" ? name : name + "." + kind;
}

} // namespace

std::string line_file(const std::string &device, const std::string &kind)
{
    struct stat st;
    if (stat(device.c_str(), &st) != 0)
        return {};
    return shared_file(with_kind(line_name(st), kind));
}

std::string network_line_file(const std::string &key, const std::string &kind)
{
    // A host's name may hold characters a file name may not.
    std::string name = "qelsdk-line-" + key;
    std::replace_if(name.begin(), name.end(), [](char c) { return c == '/' || c == '\0'; }, '_');
    return shared_file(with_kind(name, kind));
}

int open_line_file(const std::string &path, const std::string &device)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        // An existing file is opened without O_CREAT: in a sticky folder the
        // kernel may refuse O_CREAT on a file of another user.
        int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        struct stat st;
        if (fd >= 0 && device.empty()) {
            static_cast<void>(fchmod(fd, 0666));
        } else if (fd >= 0 && stat(device.c_str(), &st) == 0) {
            // Whoever may read and write the device may use its files. One
            // who is not of the device's group leaves the file in their
            // own, open to others only as the device is.
            const bool group = fchown(fd, static_cast<uid_t>(-1), st.st_gid) == 0 || getegid() == st.st_gid;
            static_cast<void>(fchmod(fd, (st.st_mode & (group ? 0666 : 0606)) | 0600));
        }
        return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace qelsdk
