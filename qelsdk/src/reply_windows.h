// The replies a serial line may still carry. A Modbus RTU reply names no
// request: a late or repeated answer to an earlier request looks just like
// the answer to the next one that asks the same, so a request must not go
// out while such an answer can still come. A reply comes within a fixed
// window after its request or never; each request sent on the line is noted
// with the end of its window, in a small file of the state directory that
// every process of the user on that line reads and writes while it holds
// the line.
#ifndef QELSDK_REPLY_WINDOWS_H
#define QELSDK_REPLY_WINDOWS_H

#include <chrono>
#include <cstdint>
#include <string>

namespace qelsdk {

class ReplyWindows {
public:
    using clock = std::chrono::steady_clock;

    // The record of the line on device; window: how long after a request
    // its reply may still come. Opens nothing.
    ReplyWindows(std::string device, clock::duration window);
    // The record of a line no device node stands for, named by key: a
    // device server's "tcp-HOST-PORT".
    struct Key {
        std::string text;
    };
    ReplyWindows(Key key, clock::duration window);

    // When the last reply that would look like the answer to request can
    // have come, at the latest: a time past when none is due. Without a
    // record to read, the whole window is assumed.
    clock::time_point quiet_from(const std::uint8_t *request) const;

    // Notes that request goes out now.
    void sent(const std::uint8_t *request);

private:
    // The record's file, found once: empty when there can be none.
    const std::string &path() const;

    std::string device_;
    std::string key_;
    mutable bool found_ = false;
    mutable std::string path_;
    clock::duration window_;
};

} // namespace qelsdk

#endif
