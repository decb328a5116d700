#include "rtu_frame.h"

#include <algorithm>
#include <iterator>

namespace qelsdk {

namespace {

// The Modbus CRC: polynomial 0xa001, reflected, from 0xffff.
std::uint16_t crc16(const std::uint8_t *bytes, int length)
{
    std::uint16_t crc = 0xffff;
    for (int i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xa001u)
                                  : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

struct ReplyShape {
    std::uint8_t function;
    int length; // the whole frame's; 0: a byte count follows the function
};

// The replies to the requests a bus sends.
constexpr ReplyShape reply_shapes[] = {
    {0x01, 0}, // Read Coils: unit, function, count, data, CRC
    {0x03, 0}, // Read Holding Registers
    {0x05, 8}, // the echoes: unit, function, two 16-bit fields, CRC
    {0x06, 8},
    {0x0f, 8},
    {0x10, 8},
};

constexpr std::uint8_t exception_flag = 0x80;
constexpr int exception_length = 5; // unit, function, code, CRC

} // namespace

int rtu_frame(const std::uint8_t *request, int length, std::uint8_t *frame)
{
    std::copy(request, request + length, frame);
    const std::uint16_t crc = crc16(request, length);
    frame[length] = static_cast<std::uint8_t>(crc);
    frame[length + 1] = static_cast<std::uint8_t>(crc >> 8);
    return length + 2;
}

bool crc_holds(const std::uint8_t *frame, int length)
{
    if (length < 4)
        return false;
    const std::uint16_t crc = crc16(frame, length - 2);
    return frame[length - 2] == static_cast<std::uint8_t>(crc) &&
           frame[length - 1] == static_cast<std::uint8_t>(crc >> 8);
}

int rtu_reply_length(const std::uint8_t *start, int have)
{
    if (have < 2)
        return 0;
    const std::uint8_t function = start[1];
    if ((function & exception_flag) != 0)
        return exception_length;
    const auto *shape = std::find_if(std::begin(reply_shapes), std::end(reply_shapes),
                                     [function](const ReplyShape &s) { return s.function == function; });
    if (shape == std::end(reply_shapes))
        return -1;
    if (shape->length != 0)
        return shape->length;
    return have < 3 ? 0 : 3 + start[2] + 2;
}

} // namespace qelsdk
