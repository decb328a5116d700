// Modbus RTU on a serial line, held under an exclusive lock on the device
// for as long as the bus is connected, so that two processes never
// interleave their frames.
#include "modbus_bus.h"

#include "support.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <modbus/modbus.h>

namespace qelsdk {

namespace {

class RtuBus final : public ModbusBus {
public:
    explicit RtuBus(const BusConfig &config) : ModbusBus(config) {}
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
        const auto deadline = clock::now() + std::chrono::milliseconds(config_.timeout_ms);
        auto pause = std::chrono::milliseconds(1);
        for (;;) {
            if (flock(lock_fd_, LOCK_EX | LOCK_NB) == 0)
                return true;
            int err = errno;
            if (err != EWOULDBLOCK && err != EINTR) {
                release();
                return fail(config_.device + ": cannot lock: " + errno_text(err));
            }
            const auto now = clock::now();
            if (now >= deadline) {
                release();
                return fail("line busy: " + config_.device + " held by another process for " +
                            std::to_string(config_.timeout_ms) + " ms");
            }
            std::this_thread::sleep_for(std::min<clock::duration>(pause, deadline - now));
            pause = std::min(pause * 2, std::chrono::milliseconds(20));
        }
    }

    void after_close() override { release(); }

    // A serial line has no connection to drop; flushing is all there is.
    bool drop_after_error() const override { return false; }
    int checksum_length() const override { return 2; }

    void release()
    {
        if (lock_fd_ >= 0)
            close(lock_fd_); // lets go of the lock too
        lock_fd_ = -1;
    }

    int lock_fd_ = -1;
};

} // namespace

std::unique_ptr<Bus> make_rtu_bus(const BusConfig &config)
{
    return std::make_unique<RtuBus>(config);
}

} // namespace qelsdk
