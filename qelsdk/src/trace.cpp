#include "trace.h"

#include "support.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace qelsdk {

namespace {

const char *trace_path() noexcept
{
    const char *path = std::getenv("QELSDK_TRACE");
    return path != nullptr && *path != '\0' ? path : nullptr;
}

std::string hex(std::uint32_t value)
{
    char text[11];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// Opened per call: the file may be rotated or removed at any time, and one
// O_APPEND write keeps lines from several processes whole.
void append(const char *path, const std::string &line) noexcept
{
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0)
        return;
    if (write(fd, line.data(), line.size()) < 0) {
        // A lost trace line must not change what the caller sees.
    }
    close(fd);
}

std::string start(const char *function)
{
    return std::to_string(getpid()) + " " + function + " ";
}

} // namespace

void trace_open(const char *text, std::uint32_t result) noexcept
{
    const char *path = trace_path();
    if (path == nullptr)
        return;
    try {
        append(path, start("uart_Open") + "\"" + escaped(text != nullptr ? text : "") + "\" -> " +
                         hex(result) + "\n");
    } catch (...) {
    }
}

void trace_close(std::uint32_t port) noexcept
{
    const char *path = trace_path();
    if (path == nullptr)
        return;
    try {
        append(path, start("uart_Close") + hex(port) + "\n");
    } catch (...) {
    }
}

void trace_write(const char *function, std::uint32_t port, std::int32_t slot,
                 std::int32_t channels, std::uint32_t value, std::int32_t result) noexcept
{
    const char *path = trace_path();
    if (path == nullptr)
        return;
    try {
        append(path, start(function) + hex(port) + " " + std::to_string(slot) + " " +
                         std::to_string(channels) + " " + hex(value) + " -> " +
                         std::to_string(result) + "\n");
    } catch (...) {
    }
}

} // namespace qelsdk
