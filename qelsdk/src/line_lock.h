// A line held by one process at a time: an exclusive flock, taken in the
// order presses asked for it (see line_queue.h).
#ifndef QELSDK_LINE_LOCK_H
#define QELSDK_LINE_LOCK_H

#include <chrono>
#include <string>

namespace qelsdk {

// Takes an exclusive flock on fd, waiting up to wait for it, behind the
// presses that drew a ticket from the queue file at queue_path (one of
// the line's files, see line_files.h) before this one: 0 once held,
// EWOULDBLOCK when others held it all along, else the error.
int lock_within(int fd, const std::string &queue_path, const std::string &device,
                std::chrono::milliseconds wait);

} // namespace qelsdk

#endif
