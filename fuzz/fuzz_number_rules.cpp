// Differential check of ParseHex and ParseDecimal against the C library's
// strtoull and strtoll, narrowed to the controller's 32-bit long.
#include "FuzzCheck.h"
#include "NumberRules.h"

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

// isspace in the "C" locale, which is what strtoul uses there.
bool IsCSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// strtoul(text, nullptr, 16) as a 32-bit unsigned long computes it.
std::uint32_t ReferenceHex(const char* text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (IsCSpace(*p))
        ++p;
    const bool negative = *p == '-';

    errno = 0;
    const unsigned long long result = std::strtoull(text, nullptr, 16);
    if (errno == ERANGE)
        return 0xFFFFFFFFu;
    // strtoull has already negated modulo 2^64; undo it to see the magnitude.
    const unsigned long long magnitude = negative ? 0ull - result : result;
    if (magnitude > 0xFFFFFFFFull)
        return 0xFFFFFFFFu;
    const auto value = static_cast<std::uint32_t>(magnitude);
    return negative ? 0u - value : value;
}

// strtol(text, nullptr, 10) as a 32-bit long computes it.
std::int32_t ReferenceDecimal(const char* text)
{
    errno = 0;
    const long long result = std::strtoll(text, nullptr, 10);
    if (result > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (result < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(result);
}

// Each byte as one UTF-16 unit, as a field holding Latin-1 text would be.
std::u16string Widen(const std::string& text)
{
    std::u16string wide;
    wide.reserve(text.size());
    for (unsigned char c : text)
        wide.push_back(static_cast<char16_t>(c));
    return wide;
}

void CheckHex(const std::string& text)
{
    const std::uint32_t got = ParseHex(text.c_str());
    const std::uint32_t want = ReferenceHex(text.c_str());
    if (got != want) {
        PrintBytes("hex text", reinterpret_cast<const unsigned char*>(text.data()), text.size());
        std::fprintf(stderr, "ParseHex = 0x%08x, strtoul (32-bit) = 0x%08x\n", got, want);
        Fail("differential mismatch in ParseHex");
    }
}

void CheckDecimal(const std::string& text)
{
    const std::int32_t got = ParseDecimal(Widen(text).c_str());
    const std::int32_t want = ReferenceDecimal(text.c_str());
    if (got != want) {
        PrintBytes("decimal text", reinterpret_cast<const unsigned char*>(text.data()), text.size());
        std::fprintf(stderr, "ParseDecimal = %d, strtol (32-bit) = %d\n", got, want);
        Fail("differential mismatch in ParseDecimal");
    }
}

// The bytes as little-endian UTF-16 units: any unit past ASCII must end the
// number just as the end of the text would, whatever its low byte is.
void CheckDecimalUnits(const unsigned char* data, std::size_t size)
{
    std::u16string units;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    const std::int32_t got = ParseDecimal(units.c_str());

    std::string ascii;
    for (char16_t unit : units) {
        if (unit == 0 || unit > 0x7F)
            break;
        ascii.push_back(static_cast<char>(unit));
    }
    const std::int32_t want = ParseDecimal(Widen(ascii).c_str());
    if (got != want) {
        PrintBytes("UTF-16LE units", data, size & ~std::size_t{1});
        PrintBytes("ASCII prefix", reinterpret_cast<const unsigned char*>(ascii.data()), ascii.size());
        std::fprintf(stderr, "ParseDecimal(units) = %d, ParseDecimal(prefix) = %d\n", got, want);
        Fail("ParseDecimal reads past a non-ASCII unit");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The references must see the "C" locale's white space and digits.
    std::setlocale(LC_ALL, "C");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The NUL-terminated copy; both sides stop at an embedded NUL.
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckHex(text);
    CheckDecimal(text);
    CheckDecimalUnits(data, size);
    return 0;
}
