// The conversions of field texts to numbers, with the controller's 32-bit
// C library semantics.
#pragma once

#include "framework/Types.h"

#include <cstdint>

// atoi on UTF-16 text: skips leading blanks, tabs, LF, CR, VT and FF, takes
// an optional sign and the ASCII digits up to the first other character.
// No digits give 0. Out of range, the result saturates at INT32_MIN or
// INT32_MAX, as the controller's C library does.
std::int32_t ParseDecimal(LPCTSTR text);

// sscanf "%lx" with a 32-bit unsigned long, that is strtoul with base 16:
// skips the same leading white space, takes an optional sign (minus negates
// modulo 2^32), an optional 0x or 0X prefix and hex digits in either case.
// No number gives 0. A number wider than 32 bits saturates at 0xFFFFFFFF,
// with or without a sign, as strtoul does.
std::uint32_t ParseHex(const char* text);
