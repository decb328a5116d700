// A line held by one process at a time: an exclusive flock, waited for
// with short looks, so that a line let go is taken by whoever looks first.
#ifndef QELSDK_LINE_LOCK_H
#define QELSDK_LINE_LOCK_H

#include <chrono>

namespace qelsdk {

// Takes an exclusive flock on fd, waiting up to wait for it: 0 once held,
// EWOULDBLOCK when another process held it all along, else the error.
int lock_within(int fd, std::chrono::milliseconds wait);

} // namespace qelsdk

#endif
