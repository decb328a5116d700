#include "line_queue.h"

#include "line_files.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace qelsdk {

namespace {

// Ticket t is a lock of byte tickets_at + t of the record. The counter file
// holds the next ticket's number in its first 8 bytes, drawn under a lock
// of its byte 0.
constexpr off_t tickets_at = first_ticket_byte;
// Tickets further back than this count as gone.
constexpr std::int64_t queue_depth = 4096;

bool lock(int fd, short type, off_t start, off_t length)
{
    return set_file_lock(fd, type, start, length) == 0;
}

// Whether another open file holds a lock on the bytes from start, length
// long (0: to the end); false when that cannot be told.
bool held(int fd, off_t start, off_t length)
{
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    return fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}

} // namespace

int set_file_lock(int fd, short type, off_t start, off_t length)
{
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    return fcntl(fd, F_OFD_SETLK, &range) == 0 ? 0 : errno;
}

LineQueue::LineQueue(int tickets, std::string counter_path, std::string device)
    : tickets_(tickets), counter_path_(std::move(counter_path)), device_(std::move(device))
{
}

LineQueue::~LineQueue()
{
    leave();
}

bool LineQueue::nobody_waiting(int tickets)
{
    return tickets < 0 || !held(tickets, tickets_at, 0);
}

void LineQueue::join(std::chrono::steady_clock::time_point deadline)
{
    if (tickets_ < 0 || counter_path_.empty())
        return;
    const int counter = open_line_file(counter_path_, device_);
    if (counter < 0)
        return;
    // Byte 0 is held only while a ticket is drawn, never across a wait.
    while (!lock(counter, F_WRLCK, 0, 1)) {
        if ((errno != EACCES && errno != EAGAIN && errno != EINTR) ||
            std::chrono::steady_clock::now() >= deadline) {
            close(counter);
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::int64_t next = 0;
    if (pread(counter, &next, sizeof next, 0) != static_cast<ssize_t>(sizeof next) || next < 0 ||
        next > (std::int64_t{1} << 40))
        next = 0;
    const std::int64_t drawn = next + 1;
    if (pwrite(counter, &drawn, sizeof drawn, 0) == static_cast<ssize_t>(sizeof drawn) &&
        lock(tickets_, F_WRLCK, tickets_at + next, 1))
        ticket_ = next;
    // Closing lets go of byte 0.
    close(counter);
}

bool LineQueue::is_next() const
{
    if (ticket_ <= 0)
        return true;
    const std::int64_t first = std::max<std::int64_t>(0, ticket_ - queue_depth);
    return !held(tickets_, tickets_at + first, ticket_ - first);
}

void LineQueue::leave()
{
    if (ticket_ >= 0)
        lock(tickets_, F_UNLCK, tickets_at + ticket_, 1);
    ticket_ = -1;
}

} // namespace qelsdk
