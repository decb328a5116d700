#include "line_lock.h"

#include "line_queue.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include <sys/file.h>

namespace qelsdk {

int lock_within(int fd, const std::string &queue_path, const std::string &device,
                std::chrono::milliseconds wait)
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + wait;
    LineQueue queue(queue_path, device);
    queue.join(deadline);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (queue.is_next()) {
            if (flock(fd, LOCK_EX | LOCK_NB) == 0)
                return 0;
            if (errno != EWOULDBLOCK && errno != EINTR)
                return errno;
        }
        const auto now = clock::now();
        if (now >= deadline)
            return EWOULDBLOCK;
        // Short pauses: the line is taken as soon as it is our turn.
        std::this_thread::sleep_for(std::min<clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(2));
    }
}

} // namespace qelsdk
