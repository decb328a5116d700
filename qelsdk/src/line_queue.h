// The order in which presses asked for a serial line. Whoever looks first
// after the line is let go would take it, and a press could lose that race
// again and again until its wait ran out while each other press held the
// line only briefly. So each press draws a ticket from the line's queue
// file and takes the line only once no earlier ticket is still waiting.
//
// A ticket is a lock on one byte of that file, held for as long as its
// press waits: a press that dies lets go of it with everything else, and
// one that is paused keeps its turn until it runs again.
#ifndef QELSDK_LINE_QUEUE_H
#define QELSDK_LINE_QUEUE_H

#include <chrono>
#include <cstdint>
#include <string>

namespace qelsdk {

class LineQueue {
public:
    // The queue in the line's file at path, made as a file of device's
    // (see open_line_file). Opens nothing.
    LineQueue(std::string path, std::string device);
    ~LineQueue();
    LineQueue(const LineQueue &) = delete;
    LineQueue &operator=(const LineQueue &) = delete;

    // Draws a ticket, trying until deadline. Without one the press waits in
    // no order, as when there is no queue it may use.
    void join(std::chrono::steady_clock::time_point deadline);

    // Whether no press that drew a ticket earlier is still waiting.
    bool is_next() const;

    // Gives the ticket back: the line is taken, or no longer waited for.
    void leave();

private:
    std::string path_;
    std::string device_;
    int fd_ = -1;
    std::int64_t ticket_ = -1;
};

} // namespace qelsdk

#endif
