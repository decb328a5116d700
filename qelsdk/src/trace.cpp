/*
 * Formats one text line for each traced call and passes it to append_line, which opens the file
 * afresh each time. Each function looks up QELSDK_TRACE itself, so with the variable unset or
 * empty it returns before any text is built.
 */
#include "trace.h"

#include "support.h"

#include <cstdio>
#include <string>

#include <unistd.h>

namespace qelsdk {

namespace {

std::string hex(std::uint32_t value)
{
    // Exactly fits "0x", eight digits and the terminating null: 1 becomes 0x00000001.
    char text[11];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

std::string start(const char *function)
{
    return std::to_string(getpid()) + " " + function + " ";
}

} // namespace

void trace_open(const char *text, std::uint32_t result) noexcept
{
    const char *path = env_path("QELSDK_TRACE");
    if (path == nullptr)
        return;
    // Building the strings can throw, and an exception leaving a noexcept function would end the
    // process, so the line is dropped instead.
    try {
        // A null text is logged as "", just like an empty one.
        append_line(path, start("uart_Open") + "\"" + escaped(text != nullptr ? text : "") + "\" -> " +
                         hex(result) + "\n");
    } catch (...) {
    }
}

void trace_close(std::uint32_t port) noexcept
{
    const char *path = env_path("QELSDK_TRACE");
    if (path == nullptr)
        return;
    try {
        append_line(path, start("uart_Close") + hex(port) + "\n");
    } catch (...) {
    }
}

void trace_write(const char *function, std::uint32_t port, std::int32_t slot,
                 std::int32_t channels, std::uint32_t value, std::int32_t result) noexcept
{
    const char *path = env_path("QELSDK_TRACE");
    if (path == nullptr)
        return;
    try {
        append_line(path, start(function) + hex(port) + " " + std::to_string(slot) + " " +
                         std::to_string(channels) + " " + hex(value) + " -> " +
                         std::to_string(result) + "\n");
    } catch (...) {
    }
}

} // namespace qelsdk
