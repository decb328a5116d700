#include "state.h"

#include "layout.h"
#include "support.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelsdk {

// The state file, as stored and as mapped. Every field is an aligned word so
// that each access is a single atomic load or store, also across processes.
struct StateImage {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t slot[slot_count];
    alignas(std::atomic_ref<std::uint64_t>::required_alignment) std::uint64_t generation;
};

namespace {

constexpr std::uint32_t state_magic = 0x534c4551; // "QELS" on little-endian
constexpr std::uint32_t state_version = 1;
constexpr const char *state_name = "state";

static_assert(sizeof(StateImage) == 80);
static_assert(offsetof(StateImage, generation) == 72);
// Lock-free atomics are plain instructions on memory, so they also work
// between processes sharing the mapping.
static_assert(std::atomic_ref<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free);

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Fd(Fd &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

std::string without_trailing_slashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Opens dir itself, never what a symlink there points to, and checks the
// opened directory rather than the name, so nothing can be swapped between
// the check and the use.
Fd open_state_dir(const std::string &dir)
{
    const std::string where = "state directory " + dir + ": ";
    for (bool created = false;; created = true) {
        Fd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() >= 0) {
            struct stat st;
            if (fstat(fd.get(), &st) != 0)
                throw Error(where + "cannot stat: " + errno_text(errno));
            if (!S_ISDIR(st.st_mode))
                throw Error(where + "not a directory");
            if (st.st_uid != geteuid())
                throw Error(where + "owned by uid " + std::to_string(st.st_uid) + ", not " +
                            std::to_string(geteuid()));
            return fd;
        }
        int err = errno;
        if (err == ENOENT && !created) {
            // Only the directory itself; a missing parent is the caller's mistake.
            if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
                throw Error(where + "cannot create: " + errno_text(errno));
            continue;
        }
        struct stat st;
        if ((err == ELOOP || err == ENOTDIR) && lstat(dir.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode))
                throw Error(where + "is a symlink");
            if (!S_ISDIR(st.st_mode))
                throw Error(where + "not a directory");
        }
        throw Error(where + "cannot open: " + errno_text(err));
    }
}

bool write_fully(int fd, const void *data, std::size_t size)
{
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Writes a complete file under a private name and links it into place, so
// the state file either does not exist or is whole, even if we get killed.
void create_state_file(int dir_fd, const std::string &dir)
{
    static std::atomic<unsigned> serial{0};
    const std::string where = "state directory " + dir + ": cannot create state file: ";
    const std::string temp = std::string(state_name) + ".new." + std::to_string(getpid()) +
                             "." + std::to_string(serial.fetch_add(1));

    int fd = openat(dir_fd, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0600);
    if (fd < 0)
        throw Error(where + errno_text(errno));
    StateImage fresh{};
    fresh.magic = state_magic;
    fresh.version = state_version;
    bool written = write_fully(fd, &fresh, sizeof fresh);
    int err = errno;
    close(fd);
    if (written && linkat(dir_fd, temp.c_str(), dir_fd, state_name, 0) != 0) {
        err = errno;
        // Someone else created it first; theirs is as good as ours.
        written = err == EEXIST;
    }
    unlinkat(dir_fd, temp.c_str(), 0);
    if (!written)
        throw Error(where + errno_text(err));
}

Fd open_state_file(int dir_fd, const std::string &dir, const std::string &path)
{
    const std::string where = "state file " + path + ": ";
    // Someone may delete the file between our create and open; try again then.
    for (int attempt = 0; attempt < 3; ++attempt) {
        Fd fd(openat(dir_fd, state_name, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
        if (fd.get() >= 0)
            return fd;
        int err = errno;
        if (err == ELOOP)
            throw Error(where + "is a symlink");
        if (err != ENOENT)
            throw Error(where + "cannot open: " + errno_text(err));
        create_state_file(dir_fd, dir);
    }
    throw Error(where + "keeps disappearing");
}

} // namespace

SharedState::SharedState(const std::string &dir)
{
    Fd dir_fd = open_state_dir(dir);
    const std::string path = (dir == "/" ? "" : dir) + "/" + state_name;
    Fd fd = open_state_file(dir_fd.get(), dir, path);
    const std::string where = "state file " + path + ": ";

    struct stat st;
    if (fstat(fd.get(), &st) != 0)
        throw Error(where + "cannot stat: " + errno_text(errno));
    if (!S_ISREG(st.st_mode))
        throw Error(where + "not a regular file");
    if (st.st_uid != geteuid())
        throw Error(where + "owned by uid " + std::to_string(st.st_uid) + ", not " +
                    std::to_string(geteuid()));
    if (st.st_size != static_cast<off_t>(sizeof(StateImage)))
        throw Error(where + "wrong size (" + std::to_string(st.st_size) + " bytes, want " +
                    std::to_string(sizeof(StateImage)) + ")");

    void *map = mmap(nullptr, sizeof(StateImage), PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (map == MAP_FAILED)
        throw Error(where + "cannot map: " + errno_text(errno));
    image_ = static_cast<StateImage *>(map);
    if (image_->magic != state_magic || image_->version != state_version) {
        bool other_version = image_->magic == state_magic;
        std::uint32_t version = image_->version;
        munmap(map, sizeof(StateImage));
        throw Error(where + (other_version
                                 ? "unsupported version " + std::to_string(version)
                                 : std::string("not a qelsdk state file")));
    }
}

SharedState::SharedState() : image_(new StateImage{}), mapped_(false) {}

SharedState::~SharedState()
{
    if (mapped_)
        munmap(image_, sizeof(StateImage));
    else
        delete image_;
}

std::uint32_t SharedState::value(int slot) const
{
    return std::atomic_ref<std::uint32_t>(image_->slot[slot]).load();
}

std::uint64_t SharedState::generation() const
{
    return std::atomic_ref<std::uint64_t>(image_->generation).load();
}

void SharedState::store(int slot, std::uint32_t value)
{
    std::atomic_ref<std::uint32_t>(image_->slot[slot]).store(value);
    // Bumped after the value, so a reader that sees the new generation
    // also sees the new value.
    std::atomic_ref<std::uint64_t>(image_->generation).fetch_add(1);
}

void SharedState::clear_all()
{
    for (std::uint32_t &word : image_->slot)
        std::atomic_ref<std::uint32_t>(word).store(0);
    std::atomic_ref<std::uint64_t>(image_->generation).fetch_add(1);
}

int open_state_directory(const std::string &dir)
{
    return open_state_dir(dir).release();
}

std::string state_dir_from_env()
{
    if (const char *dir = std::getenv("QELSDK_STATE_DIR"); dir != nullptr && *dir != '\0')
        return without_trailing_slashes(dir);
    if (const char *run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && *run != '\0') {
        std::string base = without_trailing_slashes(run);
        return (base == "/" ? "" : base) + "/qelsdk";
    }
    return "/tmp/qelsdk-" + std::to_string(geteuid());
}

} // namespace qelsdk
