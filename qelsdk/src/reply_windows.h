// The replies a serial line may still carry. A Modbus RTU reply names no
// request: a late or repeated answer to an earlier request looks just like
// the answer to the next one that asks the same, so a request must not go
// out while such an answer can still come. A reply comes within a fixed
// window after its request has left, or never.
//
// Each request is noted in the line's record twice: as in flight before it
// is sent, and with the end of its window once its last byte has left. The
// record is one file for the line, in /run/lock, shared by every user who
// may open the device, and written only by the process that holds the line.
// Whoever reads an entry still in flight, or a record it cannot read whole,
// holds the line now, so the writer has died or never finished: the reply
// to what it sent can come at most one window from now. No entry counts
// for longer than one window from when it is read, so a broken or hostile
// record can delay a request, never hold it up for good.
#ifndef QELSDK_REPLY_WINDOWS_H
#define QELSDK_REPLY_WINDOWS_H

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace qelsdk {

class ReplyWindows {
public:
    using clock = std::chrono::steady_clock;

    // Whether the reader holds the line: only then does an entry in flight
    // or a record it cannot read tell of a writer that is gone.
    enum class Reader : std::uint8_t { waiting_for_line, holding_line };

    // The record of the line on device; window: how long after a request
    // has left its reply may still come. Opens nothing.
    ReplyWindows(std::string device, clock::duration window);
    // The record of a line no device node stands for, named by key: a
    // device server's "tcp-HOST-PORT".
    struct Key {
        std::string text;
    };
    ReplyWindows(Key key, clock::duration window);
    ~ReplyWindows();
    ReplyWindows(const ReplyWindows &) = delete;
    ReplyWindows &operator=(const ReplyWindows &) = delete;

    // When the last reply that would look like the answer to request can
    // have come, at the latest: a time past when none is due.
    clock::time_point quiet_from(const std::uint8_t *request, Reader reader);

    // The same, read while holding the line, in two parts: known, from the
    // windows of requests that have left, which may be waited out with the
    // line let go; and all, counting also what is in flight or cannot be
    // read, which only a holder may wait out (see above).
    struct Quiet {
        clock::time_point known;
        clock::time_point all;
    };
    Quiet quiet_holding(const std::uint8_t *request);

    // Notes request as in flight, before any of its bytes is sent. The line
    // must have been held since quiet_holding(request), or quiet_from with
    // holding_line: only its holder writes the record, so what that read,
    // or this object wrote since, is the record still.
    void sending(const std::uint8_t *request);

    // Notes that request has left, now, its last byte handed to the line.
    // Returns false when it could not be noted: then no other process can
    // know of its reply, and the caller keeps the line until it is due.
    bool sent(const std::uint8_t *request);

    // The record's file, found once: empty when there can be none.
    const std::string &path() const;

    // The record, open for reading and writing from the first call until
    // this is destroyed (see kept_records.h): -1 when it cannot be. A line
    // with no device node of its own is locked on it.
    int file();

    // One line of the record: a request in flight, or the end of the
    // window of one that has left. signature: what its reply looks like,
    // in hex, or "*" for any.
    struct Entry {
        bool in_flight;
        long long until_ns; // when not in flight
        std::string signature;
    };

private:
    // Reads the record's entries, from its open file or else by its path,
    // and the file's length (-1 when not read to its end). False when it is
    // not one record written whole.
    bool read_entries(std::vector<Entry> &entries, long long &length);

    // When the replies to request that entries tell of can have come.
    Quiet quiet_of(const std::uint8_t *request, const std::vector<Entry> &entries, clock::time_point now) const;

    // Writes the record of the open windows plus one for request, in
    // flight or ending at until_ns.
    bool note(const std::uint8_t *request, bool in_flight, long long until_ns);

    std::string device_;
    std::string key_;
    mutable bool found_ = false;
    mutable std::string path_;
    int fd_ = -1;
    bool opened_ = false;
    pid_t opened_in_ = 0;
    clock::duration window_;
    // The record as this holder of the line last read or wrote it: known
    // from a read while holding the line until the next read; broken when
    // that read found no whole record; its file's length, or -1 when that
    // is not known.
    bool held_known_ = false;
    bool held_broken_ = false;
    std::vector<Entry> held_;
    long long held_length_ = -1;
};

} // namespace qelsdk

#endif
