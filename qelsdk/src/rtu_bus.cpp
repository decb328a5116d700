// Modbus RTU on a serial line, held under an exclusive lock on the device
// for as long as the bus is connected, so that two processes never
// interleave their frames. A reply carries no request number, so a request
// goes out only once no earlier reply that would look like its answer can
// still come.
#include "modbus_bus.h"

#include "line_files.h"
#include "line_lock.h"
#include "reply_windows.h"
#include "rtu_frame.h"
#include "serial_direction.h"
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

    // The transceiver's direction is set up before the first frame.
    bool after_connect(modbus_t *ctx) override
    {
        std::string reason;
        return set_direction(ctx, config_, reason) || fail(reason);
    }

    // A lock of our own on the device, on a descriptor of our own: the
    // context's descriptor only exists once it has set up the line, which
    // must wait until the line is ours.
    bool before_connect() override
    {
        lock_fd_ = open(config_.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (lock_fd_ < 0)
            return fail(config_.device + ": " + errno_text(errno));
        const int err = lock_within(lock_fd_, LineHold::device_flock, windows_.file(),
                                    line_file(config_.device, "queue"), config_.device, line_wait());
        if (err == 0)
            return true;
        release();
        return fail(err == EWOULDBLOCK ? "line busy: " + config_.device + " held by another process for " +
                                             std::to_string(line_wait().count()) + " ms"
                                       : config_.device + ": cannot lock: " + errno_text(err));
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
    int frame_of(const std::uint8_t *request, int length, std::uint8_t *frame) const override
    {
        return rtu_frame(request, length, frame);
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
