/*
 * Appends one text line per frame or timeout to the trace file, each begun with process id, time
 * and bus; with no path set, both functions return before building anything.
 */
#include "frame_trace.h"

#include "support.h"

#include <cstdio>
#include <ctime>

#include <unistd.h>

namespace qelsdk {

namespace {

// Wall-clock seconds, so that lines of several processes sort together and
// match the times of other logs.
std::string start(const std::string &bus)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char time[32];
    // Microseconds padded to six digits: 5000000 ns prints as .005000.
    std::snprintf(time, sizeof time, "%lld.%06ld", static_cast<long long>(now.tv_sec),
                  now.tv_nsec / 1000);
    return std::to_string(getpid()) + " " + time + " " + bus + " ";
}

} // namespace

void trace_frame(const std::string &bus, bool sent, const std::uint8_t *frame, int length) noexcept
{
    const char *path = env_path("QELSDK_BUS_TRACE");
    if (path == nullptr)
        return;
    // Building the line can throw, and an exception leaving a noexcept function would end the
    // process.
    try {
        std::string line = start(bus) + (sent ? ">" : "<");
        for (int i = 0; i < length; ++i) {
            // Exactly a space, two hex digits and the terminating null.
            char byte[4];
            std::snprintf(byte, sizeof byte, " %02x", frame[i]);
            line += byte;
        }
        append_line(path, line + "\n");
    } catch (...) {
    }
}

void trace_timeout(const std::string &bus, int timeout_ms) noexcept
{
    const char *path = env_path("QELSDK_BUS_TRACE");
    if (path == nullptr)
        return;
    try {
        append_line(path, start(bus) + "timeout " + std::to_string(timeout_ms) + " ms\n");
    } catch (...) {
    }
}

} // namespace qelsdk
