// Modbus RTU on a serial line, held under an exclusive lock on the device
// for as long as the bus is connected, so that two processes never
// interleave their frames. A reply carries no request number, so a request
// goes out only once no earlier reply that would look like its answer can
// still come.
#include "modbus_bus.h"

#include "line_queue.h"
#include "reply_windows.h"
#include "support.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <modbus/modbus.h>

namespace qelsdk {

namespace {

// The Modbus CRC: polynomial 0xa001, reflected, from 0xffff.
std::uint16_t crc16(const std::uint8_t *bytes, int length)
{
    std::uint16_t crc = 0xffff;
    for (int i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xa001u)
                                  : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

class RtuBus final : public ModbusBus {
public:
    explicit RtuBus(const BusConfig &config)
        : ModbusBus(config), windows_(config.device, reply_window())
    {
    }
    // The line is let go only once the context is closed.
    ~RtuBus() override { disconnect(); }

private:
    modbus_t *new_context() override
    {
        return modbus_new_rtu(config_.device.c_str(), config_.baud, config_.parity,
                              config_.data_bits, config_.stop_bits);
    }

    // A lock of our own on the device, on a descriptor of our own: the
    // context's descriptor only exists once it has set up the line, which
    // must wait until the line is ours.
    bool before_connect() override
    {
        lock_fd_ = open(config_.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (lock_fd_ < 0)
            return fail(config_.device + ": " + errno_text(errno));
        using clock = std::chrono::steady_clock;
        const auto deadline = clock::now() + lock_wait();
        LineQueue queue(config_.device);
        queue.join(deadline);
        auto pause = std::chrono::milliseconds(1);
        for (;;) {
            if (queue.is_next()) {
                if (flock(lock_fd_, LOCK_EX | LOCK_NB) == 0)
                    return true;
                const int err = errno;
                if (err != EWOULDBLOCK && err != EINTR) {
                    release();
                    return fail(config_.device + ": cannot lock: " + errno_text(err));
                }
            }
            const auto now = clock::now();
            if (now >= deadline) {
                release();
                return fail("line busy: " + config_.device + " held by another process for " +
                            std::to_string(lock_wait().count()) + " ms");
            }
            // Short pauses: the line is taken as soon as it is our turn.
            std::this_thread::sleep_for(std::min<clock::duration>(pause, deadline - now));
            pause = std::min(pause * 2, std::chrono::milliseconds(2));
        }
    }

    // Long enough for four presses ahead of this one, each of the longest
    // write the layout has on the line, and each failing at worst.
    std::chrono::milliseconds lock_wait() const
    {
        return 4 * std::chrono::ceil<std::chrono::milliseconds>(longest_hold());
    }

    // How long one press may hold the line: the window of an earlier reply
    // like one of its requests, which were all sent before it took the
    // line; each request's reply, with a byte timeout for its bytes; and
    // listening a failure out after the last.
    std::chrono::steady_clock::duration longest_hold() const
    {
        const auto request = std::chrono::milliseconds(wait_ms()) + byte_timeout();
        return reply_window() + std::max(config_.longest_write, 1) * request + listen_window();
    }

    // A request that no record tells others of keeps the line until its
    // reply can no longer come.
    void after_close() override
    {
        std::this_thread::sleep_until(unnoted_until_);
        release();
    }

    // A serial line has no connection to drop: it is listened to until a
    // late reply to the failed request can no longer come. A reply later
    // than a short wait's window is never taken for another request either:
    // an alike request waits out the whole reply window on the record, and
    // any other request's reply is checked for its unit and function.
    void recover_line() override { drain_until(sent_at_ + listen_window()); }

    // The wait for an earlier reply's window is spent before the line is
    // taken, so that others use the line meanwhile; once it is ours the
    // record is read again, as someone may have asked the same since.
    void before_connecting(const std::uint8_t *request) override
    {
        std::this_thread::sleep_until(
            windows_.quiet_from(request, ReplyWindows::Reader::waiting_for_line));
    }

    void before_request(const std::uint8_t *request) override
    {
        drain_until(windows_.quiet_from(request, ReplyWindows::Reader::holding_line));
        windows_.sending(request);
    }

    // The window starts once the last byte has left for the wire: a request
    // still in the output queue could yet be answered later than a time
    // taken now.
    void after_request(const std::uint8_t *request) override
    {
        const int fd = line_fd();
        while (fd >= 0 && tcdrain(fd) != 0 && errno == EINTR) {
        }
        if (!windows_.sent(request))
            unnoted_until_ = std::max(unnoted_until_, std::chrono::steady_clock::now() + reply_window());
    }

    // The unit and PDU, then the CRC, low byte first.
    int frame_of(const std::uint8_t *request, int length, std::uint8_t *frame) const override
    {
        std::copy(request, request + length, frame);
        const std::uint16_t crc = crc16(request, length);
        frame[length] = static_cast<std::uint8_t>(crc);
        frame[length + 1] = static_cast<std::uint8_t>(crc >> 8);
        return length + 2;
    }
    int checksum_length() const override { return 2; }
    // An RS-485 adapter may hear its own transmission.
    bool may_echo_requests() const override { return true; }

    void release()
    {
        if (lock_fd_ >= 0)
            close(lock_fd_); // lets go of the lock too
        lock_fd_ = -1;
    }

    ReplyWindows windows_;
    std::chrono::steady_clock::time_point unnoted_until_{};
    int lock_fd_ = -1;
};

} // namespace

std::unique_ptr<Bus> make_rtu_bus(const BusConfig &config)
{
    return std::make_unique<RtuBus>(config);
}

} // namespace qelsdk
