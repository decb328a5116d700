// The call trace: one line a call, appended to the file QELSDK_TRACE names.
#ifndef QELSDK_TRACE_H
#define QELSDK_TRACE_H

#include <cstdint>

namespace qelsdk {

// Each appends its line with a single write; failures are ignored.
void trace_open(const char *text, std::uint32_t result) noexcept;
void trace_close(std::uint32_t port) noexcept;
void trace_write(const char *function, std::uint32_t port, std::int32_t slot,
                 std::int32_t channels, std::uint32_t value, std::int32_t result) noexcept;

} // namespace qelsdk

#endif
