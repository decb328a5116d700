#include "line_lock.h"

#include "line_queue.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>

namespace qelsdk {

namespace {

// The record's byte that holds the line, just below its tickets.
constexpr off_t line_byte = first_ticket_byte - 1;

int set_record_lock(int fd, short type)
{
    return set_file_lock(fd, type, line_byte, 1);
}

// 0 once held, EWOULDBLOCK while another holds it, else the error.
int try_take(int fd, LineHold hold)
{
    if (hold == LineHold::device_flock)
        return flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    const int err = set_record_lock(fd, F_WRLCK);
    return err == EAGAIN || err == EACCES ? EWOULDBLOCK : err;
}

} // namespace

int lock_within(int fd, LineHold hold, int record, const std::string &counter_path, const std::string &device,
                std::chrono::milliseconds wait)
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + wait;
    // Nobody to let go first: the common press takes no ticket.
    if (LineQueue::nobody_waiting(record)) {
        const int err = try_take(fd, hold);
        if (err != EWOULDBLOCK && err != EINTR)
            return err;
    }
    LineQueue queue(record, counter_path, device);
    queue.join(deadline);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (queue.is_next()) {
            const int err = try_take(fd, hold);
            if (err != EWOULDBLOCK && err != EINTR)
                return err;
        }
        const auto now = clock::now();
        if (now >= deadline)
            return EWOULDBLOCK;
        // Short pauses: the line is taken as soon as it is our turn.
        std::this_thread::sleep_for(std::min<clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(2));
    }
}

void unlock_line(int fd, LineHold hold)
{
    if (hold == LineHold::device_flock)
        static_cast<void>(flock(fd, LOCK_UN));
    else
        static_cast<void>(set_record_lock(fd, F_UNLCK));
}

} // namespace qelsdk
