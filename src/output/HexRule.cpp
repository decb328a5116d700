/*
 * Reads hex text in one pass: white space, sign, prefix, then digits until HexDigit returns -1.
 * The terminating zero also gives -1, so the text must be terminated.
 */
#include "NumberRules.h"

#include <limits>

namespace {

bool IsLeadingSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int HexDigit(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::uint32_t ParseHex(const char* text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (IsLeadingSpace(*p))
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    // The prefix counts only when a hex digit follows it; "0x" alone reads as 0.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigit(p[2]) >= 0)
        p += 2;

    constexpr std::uint64_t max = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t magnitude = 0;
    bool overflow = false;
    for (int digit = HexDigit(*p); digit >= 0; digit = HexDigit(*++p)) {
        // Before this step magnitude is at most 0xFFFFFFFF, so the result fits easily in 64 bits.
        magnitude = magnitude * 16 + static_cast<std::uint64_t>(digit);
        if (magnitude > max) {
            // The clamped value alone cannot show an overflow: "-FFFFFFFF" is in range and gives
            // 1, while "-100000000" must give 0xFFFFFFFF.
            overflow = true;
            magnitude = max;
        }
    }

    if (overflow)
        return std::numeric_limits<std::uint32_t>::max();
    const auto value = static_cast<std::uint32_t>(magnitude);
    // Unsigned subtraction wraps, so "-1" gives 0xFFFFFFFF.
    return negative ? static_cast<std::uint32_t>(0u - value) : value;
}
