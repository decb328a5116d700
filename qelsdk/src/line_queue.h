// The order in which presses asked for a line. Whoever looks first after
// the line is let go would take it, and a press could lose that race again
// and again until its wait ran out while each other press held the line
// only briefly. So a press that finds the line held, or others waiting for
// it, draws a ticket and takes the line only once no earlier ticket is
// still waiting.
//
// A ticket is a lock on one byte of the line's record, past its text, held
// for as long as its press waits: a press that dies lets go of it with
// everything else, and one that is paused keeps its turn until it runs
// again. The next ticket's number is kept in the line's queue file. The
// locks belong to the open record, not to the process, so two presses of
// one process queue up as two processes do.
#ifndef QELSDK_LINE_QUEUE_H
#define QELSDK_LINE_QUEUE_H

#include <chrono>
#include <cstdint>
#include <string>

#include <sys/types.h>

namespace qelsdk {

// The record's byte of the first ticket, far past any record's text, where
// locks need no data; the bytes below it are free for the line's own lock
// (see line_lock.h).
constexpr off_t first_ticket_byte = off_t{1} << 30;

// Sets a lock of type (F_WRLCK, or F_UNLCK to let go) on length bytes of fd
// from start, belonging to the open file: 0, or the error.
int set_file_lock(int fd, short type, off_t start, off_t length);

class LineQueue {
public:
    // The queue whose tickets are locks on the record open at tickets, and
    // whose count is in the line's file at counter_path, made as a file of
    // device's (see open_line_file). Opens nothing.
    LineQueue(int tickets, std::string counter_path, std::string device);
    ~LineQueue();
    LineQueue(const LineQueue &) = delete;
    LineQueue &operator=(const LineQueue &) = delete;

    // Whether no press holds a ticket of the record open at tickets: then
    // one that finds the line free may take it without one. True when
    // there is no record to tell.
    static bool nobody_waiting(int tickets);

    // Draws a ticket, trying until deadline. Without one the press waits in
    // no order, as when there is no queue it may use.
    void join(std::chrono::steady_clock::time_point deadline);

    // Whether no press that drew a ticket earlier is still waiting.
    bool is_next() const;

    // Gives the ticket back: the line is taken, or no longer waited for.
    void leave();

private:
    int tickets_;
    std::string counter_path_;
    std::string device_;
    std::int64_t ticket_ = -1;
};

} // namespace qelsdk

#endif
