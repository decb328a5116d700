#include "line_lock.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include <sys/file.h>

namespace qelsdk {

int lock_within(int fd, std::chrono::milliseconds wait)
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + wait;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return errno;
        const auto now = clock::now();
        if (now >= deadline)
            return EWOULDBLOCK;
        std::this_thread::sleep_for(std::min<clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(2));
    }
}

} // namespace qelsdk
