#include "kept_records.h"

#include "line_files.h"
#include "support.h"

#include <cerrno>
#include <mutex>
#include <vector>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelsdk {

namespace {

// A process has a few lines at most; past that the oldest is closed.
constexpr std::size_t most_kept = 4;

struct Kept {
    std::string path;
    int fd;
    pid_t process; // whose it is: a forked child inherits the parent's
};

class KeptRecords {
public:
    KeptRecords() { pthread_atfork(&lock_for_fork, &unlock_after_fork, &unlock_after_fork); }

    static KeptRecords &instance()
    {
        // Never destroyed: a port may still be closed from an atexit handler.
        static KeptRecords *records = new KeptRecords;
        return *records;
    }

    // The fd kept for path in this process, or -1. Records of another
    // process are closed on the way: their locks are the parent's.
    int take(const std::string &path)
    {
        const pid_t self = current_process();
        std::lock_guard lock(mutex_);
        int found = -1;
        for (auto it = kept_.begin(); it != kept_.end();) {
            if (it->process != self) {
                close(it->fd);
                it = kept_.erase(it);
            } else if (found < 0 && it->path == path) {
                found = it->fd;
                it = kept_.erase(it);
            } else {
                ++it;
            }
        }
        return found;
    }

    void keep(const std::string &path, int fd)
    {
        std::lock_guard lock(mutex_);
        if (kept_.size() >= most_kept) {
            close(kept_.front().fd);
            kept_.erase(kept_.begin());
        }
        kept_.push_back({path, fd, current_process()});
    }

private:
    // Held across fork, so the child never inherits a locked mutex.
    static void lock_for_fork() { instance().mutex_.lock(); }
    static void unlock_after_fork() { instance().mutex_.unlock(); }

    std::mutex mutex_;
    std::vector<Kept> kept_;
};

// Whether fd is a regular file still at its path: one removed or replaced
// since has no links left, and the line's users meet at the new one.
bool still_the_record(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return false;
    }
    if (st.st_nlink == 0) {
        errno = ENOENT;
        return false;
    }
    return true;
}

} // namespace

int take_record(const std::string &path, const std::string &device)
{
    const int kept = KeptRecords::instance().take(path);
    if (kept >= 0) {
        if (still_the_record(kept))
            return kept;
        close(kept);
    }
    const int fd = open_line_file(path, device);
    // Another user's link or folder in its place is no record.
    if (fd >= 0 && !still_the_record(fd)) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

void give_back_record(const std::string &path, int fd, pid_t taken_in)
{
    if (fd < 0)
        return;
    if (taken_in != current_process()) {
        close(fd);
        return;
    }
    KeptRecords::instance().keep(path, fd);
}

} // namespace qelsdk
