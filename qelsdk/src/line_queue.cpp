#include "line_queue.h"

#include "line_files.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace qelsdk {

namespace {

// The file holds the next ticket's number in its first 8 bytes, drawn under
// a lock of byte 0. Ticket t is a lock of byte tickets_at + t, past the
// file's end, where locks need no data.
constexpr off_t tickets_at = off_t{1} << 30;
// Tickets further back than this count as gone.
constexpr std::int64_t queue_depth = 4096;

bool lock(int fd, short type, off_t start, off_t length)
{
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    return fcntl(fd, F_SETLK, &range) == 0;
}

} // namespace

LineQueue::LineQueue(std::string path, std::string device) : path_(std::move(path)), device_(std::move(device)) {}

LineQueue::~LineQueue()
{
    leave();
}

void LineQueue::join(std::chrono::steady_clock::time_point deadline)
{
    fd_ = path_.empty() ? -1 : open_line_file(path_, device_);
    if (fd_ < 0)
        return;
    // Byte 0 is held only while a ticket is drawn, never across a wait.
    while (!lock(fd_, F_WRLCK, 0, 1)) {
        if ((errno != EACCES && errno != EAGAIN && errno != EINTR) ||
            std::chrono::steady_clock::now() >= deadline) {
            leave();
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::int64_t next = 0;
    if (pread(fd_, &next, sizeof next, 0) != static_cast<ssize_t>(sizeof next) || next < 0 ||
        next > (std::int64_t{1} << 40))
        next = 0;
    const std::int64_t drawn = next + 1;
    if (pwrite(fd_, &drawn, sizeof drawn, 0) == static_cast<ssize_t>(sizeof drawn) &&
        lock(fd_, F_WRLCK, tickets_at + next, 1))
        ticket_ = next;
    lock(fd_, F_UNLCK, 0, 1);
    if (ticket_ < 0)
        leave();
}

bool LineQueue::is_next() const
{
    if (ticket_ <= 0)
        return true;
    const std::int64_t first = std::max<std::int64_t>(0, ticket_ - queue_depth);
    struct flock earlier {};
    earlier.l_type = F_WRLCK;
    earlier.l_whence = SEEK_SET;
    earlier.l_start = tickets_at + first;
    earlier.l_len = ticket_ - first;
    if (fcntl(fd_, F_GETLK, &earlier) != 0)
        return true;
    return earlier.l_type == F_UNLCK;
}

void LineQueue::leave()
{
    // Closing lets go of every lock this process has on the file.
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    ticket_ = -1;
}

} // namespace qelsdk
