// Modbus RTU frames: the unit and PDU followed by their CRC, and where a
// reply's frame ends, which RTU marks by nothing but a pause.
#ifndef QELSDK_RTU_FRAME_H
#define QELSDK_RTU_FRAME_H

#include <cstdint>

namespace qelsdk {

// The largest RTU frame: unit, 253 PDU bytes, CRC.
constexpr int max_rtu_frame = 256;

// Copies request (unit and PDU) to frame and appends its CRC, low byte
// first; returns the frame's length, length + 2.
int rtu_frame(const std::uint8_t *request, int length, std::uint8_t *frame);

// Whether the last two bytes of frame are the CRC of the ones before.
bool crc_holds(const std::uint8_t *frame, int length);

// The whole length of the reply whose first have bytes are start, as its
// function says: 0 while more bytes are needed to tell, -1 for a function
// no request here asks for.
int rtu_reply_length(const std::uint8_t *start, int have);

} // namespace qelsdk

#endif
