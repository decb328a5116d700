// A recording double of the I/O library, linked in place of libqelsdk.
// Each call is logged in CallLog in the trace form of the real library:
//   uart_Open "" -> 0x0000002a
//   qel_WriteDO 0x0000002a 1 16 0x000000ff -> 1
//   uart_Close 0x0000002a
#pragma once

#include <cstdint>

namespace RecordingIo {

// Resets the double: handle 0x2a from the next open, writes succeed.
void Reset();
void SetOpenHandle(std::uint32_t handle);
void SetWriteResult(std::int32_t result);

}  // namespace RecordingIo
