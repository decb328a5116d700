/*
 * Plays the module on the master end of a raw pty. The constructor prepares the pty before it
 * starts the thread, and the destructor joins that thread before it closes either end. In the
 * thread, bytes gather until a whole request can be cut off; one with a good CRC takes the next
 * turn of the script and queues its echoes, which go out as they fall due. Of the state both
 * threads touch, only the two atomics change while the thread runs.
 */
#include "scripted_line.h"

#include "FreshLine.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace qelsdk_test {

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// The Modbus CRC, bits taken lowest first: 01 03 00 00 00 01 gives 0x0a84, sent as 84 0a.
std::uint16_t crc16(const std::uint8_t *bytes, std::size_t length)
{
    std::uint16_t crc = 0xffff;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xa001u)
                                  : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

// Needs at least two bytes, or n - 2 wraps round; the shortest frame serve() passes has nine.
bool crc_holds(const Bytes &frame)
{
    const std::size_t n = frame.size();
    const std::uint16_t crc = crc16(frame.data(), n - 2);
    return frame[n - 2] == (crc & 0xff) && frame[n - 1] == crc >> 8;
}

// The echo of a Write Multiple Coils: unit, function, address and quantity.
Bytes echo_of(const Bytes &request)
{
    Bytes reply(request.begin(), request.begin() + 6);
    const std::uint16_t crc = crc16(reply.data(), reply.size());
    reply.push_back(static_cast<std::uint8_t>(crc));
    reply.push_back(static_cast<std::uint8_t>(crc >> 8));
    return reply;
}

struct Due {
    Clock::time_point at;
    Bytes frame;
};

} // namespace

ScriptedLine::ScriptedLine(std::vector<Turn> script) : script_(std::move(script))
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        throw std::runtime_error("no pty");
    device_ = ptsname(master_);
    slave_ = open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (slave_ < 0 || tcgetattr(slave_, &raw) != 0)
        throw std::runtime_error("cannot open " + device_);
    // Without raw mode the terminal would echo bytes back and translate or hold some of them, such
    // as 0x0a and 0x0d.
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    // Another user's process opens the line too.
    fchmod(slave_, 0666);
    ForgetEarlierLine(device_);
    server_ = std::thread([this] { serve(); });
}

ScriptedLine::~ScriptedLine()
{
    stop_ = true;
    server_.join();
    close(slave_);
    close(master_);
}

void ScriptedLine::serve()
{
    Bytes pending;
    std::vector<Due> due;
    while (!stop_) {
        // The longest sleep, so that stop_ is noticed even on a silent line.
        int wait_ms = 20;
        const auto now = Clock::now();
        // Rounded up, so an echo due in 3.2 ms waits 4 ms instead of spinning on zero waits; an
        // overdue one gives 0.
        for (const Due &d : due)
            wait_ms = std::min<int>(wait_ms, static_cast<int>(std::max<long long>(
                          0, std::chrono::ceil<std::chrono::milliseconds>(d.at - now).count())));
        pollfd ready{master_, POLLIN, 0};
        if (poll(&ready, 1, wait_ms) > 0 && (ready.revents & POLLIN) != 0) {
            std::uint8_t chunk[256];
            const ssize_t n = read(master_, chunk, sizeof chunk);
            if (n > 0)
                pending.insert(pending.end(), chunk, chunk + n);
        }
        const auto came = Clock::now();
        // A whole Write Multiple Coils is 9 bytes and its data bytes.
        while (pending.size() >= 7 && pending.size() >= 9u + pending[6]) {
            // Not the function expected here: drop one byte and try again from the next, until a
            // frame lines up.
            if (pending[1] != 0x0f) {
                pending.erase(pending.begin());
                continue;
            }
            const Bytes request(pending.begin(), pending.begin() + 9 + pending[6]);
            pending.erase(pending.begin(), pending.begin() + 9 + pending[6]);
            // The damaged frame is already off the buffer, and it neither counts nor uses up a
            // turn.
            if (!crc_holds(request))
                continue;
            const auto turn = static_cast<std::size_t>(requests_++);
            if (turn < script_.size())
                for (const auto delay : script_[turn])
                    due.push_back({came + delay, echo_of(request)});
        }
        // Delays may be in any order, so the whole list is walked: of 0 and 60 ms, the first goes
        // now and the second stays.
        for (auto d = due.begin(); d != due.end();) {
            if (d->at <= Clock::now()) {
                static_cast<void>(write(master_, d->frame.data(), d->frame.size()));
                d = due.erase(d);
            } else {
                ++d;
            }
        }
    }
}

} // namespace qelsdk_test
