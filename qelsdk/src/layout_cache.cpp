#include "layout_cache.h"

#include <ctime>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelsdk {

namespace {

struct Identity {
    dev_t dev;
    ino_t ino;
    off_t size;
    timespec mtim;
    timespec ctim;
};

bool same_time(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool operator==(const Identity &a, const Identity &b)
{
    return a.dev == b.dev && a.ino == b.ino && a.size == b.size && same_time(a.mtim, b.mtim) &&
           same_time(a.ctim, b.ctim);
}

bool before(const timespec &a, const timespec &b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

struct Entry {
    std::string path;
    Identity identity;
    // Who read it: the file's permissions only change with its ctime, but
    // another user might not be allowed to read it.
    uid_t euid;
    gid_t egid;
    Layout layout;
};

class Cache {
public:
    Cache() { pthread_atfork(&lock_for_fork, &unlock_after_fork, &unlock_after_fork); }

    static Cache &instance()
    {
        // Never destroyed: a port may still be opened from an atexit handler.
        static Cache *cache = new Cache;
        return *cache;
    }

    std::mutex mutex;
    std::optional<Entry> last_read;

private:
    // Held across fork, so the child never inherits a locked mutex.
    static void lock_for_fork() { instance().mutex.lock(); }
    static void unlock_after_fork() { instance().mutex.unlock(); }
};

std::optional<Layout> read_anew(const char *path, bool missing_ok)
{
    if (missing_ok)
        return layout_from_file_if_any(path);
    return layout_from_file(path);
}

} // namespace

std::optional<Layout> cached_layout_at(const char *path, bool missing_ok)
{
    struct stat st {};
    // Anything but a regular file is read as before, so that its fault is
    // reported as before.
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return read_anew(path, missing_ok);
    const Identity identity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    const uid_t euid = geteuid();
    const gid_t egid = getegid();
    Cache &cache = Cache::instance();
    {
        std::lock_guard lock(cache.mutex);
        // A chmod, chown or ACL change moves the ctime, so the same file read
        // by the same user is still readable.
        if (cache.last_read && cache.last_read->path == path && cache.last_read->identity == identity &&
            cache.last_read->euid == euid && cache.last_read->egid == egid)
            return cache.last_read->layout;
    }
    // An unreadable file is read as before too, for its fault.
    if (faccessat(AT_FDCWD, path, R_OK, AT_EACCESS) != 0)
        return read_anew(path, missing_ok);
    // The file's times tick with this clock; a file changed in the tick of
    // the read could change again with the same times, so it is not kept.
    timespec started{};
    const bool timed = clock_gettime(CLOCK_REALTIME_COARSE, &started) == 0;
    std::optional<Layout> layout = read_anew(path, missing_ok);
    if (layout && timed && before(st.st_ctim, started) && before(st.st_mtim, started)) {
        std::lock_guard lock(cache.mutex);
        cache.last_read = Entry{path, identity, euid, egid, *layout};
    }
    return layout;
}

} // namespace qelsdk
