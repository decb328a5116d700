// The frame trace: each Modbus frame a bus sends or receives, and each wait
// for a reply that ran out, appended to the file QELSDK_BUS_TRACE names.
#ifndef QELSDK_FRAME_TRACE_H
#define QELSDK_FRAME_TRACE_H

#include <cstdint>
#include <string>

namespace qelsdk {

// Each appends its line with a single write; failures are ignored.
void trace_frame(const std::string &bus, bool sent, const std::uint8_t *frame,
                 int length) noexcept;
void trace_timeout(const std::string &bus, int timeout_ms) noexcept;

} // namespace qelsdk

#endif
