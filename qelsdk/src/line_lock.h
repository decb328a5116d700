// A line held by one process at a time, taken in the order presses asked
// for it (see line_queue.h).
#ifndef QELSDK_LINE_LOCK_H
#define QELSDK_LINE_LOCK_H

#include <chrono>
#include <cstdint>
#include <string>

namespace qelsdk {

// How a line is held: an exclusive flock of its device, which other tools
// that lock a serial device heed too; or, for a line no device node stands
// for, a lock of a byte of its record (see reply_windows.h), which belongs
// to the open record, as a flock does.
enum class LineHold : std::uint8_t { device_flock, record_lock };

// Takes the line on fd as hold says, waiting up to wait for it, behind the
// presses whose tickets are locks of the line's record, open at record,
// and whose count is in the queue file at counter_path, made as a file of
// device's: 0 once held, EWOULDBLOCK when others held it all along, else
// the error. A line found free with nobody waiting is taken at once.
int lock_within(int fd, LineHold hold, int record, const std::string &counter_path, const std::string &device,
                std::chrono::milliseconds wait);

// Lets go of the line held on fd.
void unlock_line(int fd, LineHold hold);

} // namespace qelsdk

#endif
