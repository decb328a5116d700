/*
 * Pins down how text becomes numbers. ParseDecimal reads UTF-16 text into a signed 32-bit value
 * and ParseHex reads narrow text into an unsigned one; both skip leading white space, take an
 * optional sign, stop at the first character that is no digit and saturate on overflow. Two tables
 * fix the results, and a last test compares both functions with strtol and strtoul.
 */
#include "NumberRules.h"

#include "Utf.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ostream>
#include <cstdint>
#include <string>

namespace {

struct DecimalCase {
    std::u16string text;
    std::int32_t expected;
};

void PrintTo(const DecimalCase& c, std::ostream* os)
{
    *os << '"' << ToUtf8(c.text) << '"';
}

class DecimalRule : public testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalRule, ConvertsAsAtoi)
{
    EXPECT_EQ(ParseDecimal(GetParam().text.c_str()), GetParam().expected) << ToUtf8(GetParam().text);
}

// A sign must be followed directly by a digit, so "- 1" gives 0, while "0x10" gives 0 because
// parsing stops at the x.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecimalRule,
    testing::Values(DecimalCase{u"1", 1}, DecimalCase{u"16", 16}, DecimalCase{u"", 0},
                    DecimalCase{u" \t\n\r\v\f7", 7}, DecimalCase{u"-1", -1}, DecimalCase{u"+8", 8},
                    DecimalCase{u"12abc", 12}, DecimalCase{u"abc", 0}, DecimalCase{u"- 1", 0},
                    DecimalCase{u"--1", 0}, DecimalCase{u"0x10", 0}, DecimalCase{u"000000123", 123},
                    // Only the ASCII white space and digits count.
                    DecimalCase{u"\u00a01", 0}, DecimalCase{u"\uff11", 0}, DecimalCase{u"1\u0661", 1},
                    // 32-bit boundaries, saturating beyond them.
                    DecimalCase{u"2147483647", INT32_MAX}, DecimalCase{u"2147483648", INT32_MAX},
                    DecimalCase{u"-2147483648", INT32_MIN}, DecimalCase{u"-2147483649", INT32_MIN},
                    DecimalCase{u"99999999999999999999999", INT32_MAX},
                    DecimalCase{u"-99999999999999999999999", INT32_MIN}));

struct HexCase {
    std::string text;
    std::uint32_t expected;
};

void PrintTo(const HexCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class HexRule : public testing::TestWithParam<HexCase> {};

TEST_P(HexRule, ConvertsAsStrtoulBase16)
{
    EXPECT_EQ(ParseHex(GetParam().text.c_str()), GetParam().expected) << GetParam().text;
}

// A minus sign negates modulo 2 to the 32nd, so "-1" gives 0xffffffff and "-80000000" gives
// 0x80000000 again. A prefix without digits after it, as in "0xg", leaves 0. The literal "\x80" is
// split from the 1, which would otherwise be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, HexRule,
    testing::Values(HexCase{"FF", 0xff}, HexCase{"0xff", 0xff}, HexCase{" ff", 0xff},
                    HexCase{"12G4", 0x12}, HexCase{"-1", 0xffffffff}, HexCase{"", 0},
                    HexCase{"xyz", 0}, HexCase{"0x", 0}, HexCase{"0xg", 0}, HexCase{"0X1a", 0x1a},
                    HexCase{"+7f", 0x7f}, HexCase{"-0x1", 0xffffffff}, HexCase{"-80000000", 0x80000000},
                    HexCase{"\t\n\r\v\fAbC", 0xabc}, HexCase{"- 1", 0}, HexCase{"\x80" "1", 0},
                    HexCase{"00000000000000000001", 1}, HexCase{"ffffffff", 0xffffffff},
                    // Wider than 32 bits saturates, also under a minus sign.
                    HexCase{"100000000", 0xffffffff}, HexCase{"-100000000", 0xffffffff},
                    HexCase{"fffffffffffffffffff", 0xffffffff}));

// The rules agree with the C library wherever its 64-bit results fit the
// controller's 32 bits.
TEST(NumberRules, AgreeWithTheCLibraryWithinThirtyTwoBits)
{
    for (const char* text : {"0", "7", " -42", "+1999", "2147483647", "-2147483648", "12x", "  \t99"}) {
        const std::u16string wide = ToUtf16(text);
        EXPECT_EQ(ParseDecimal(wide.c_str()), std::strtol(text, nullptr, 10)) << text;
    }
    // Where unsigned long has 64 bits, strtoul wraps " -42" to 0xffffffffffffffbe; the cast keeps
    // the low half, 0xffffffbe, which is what ParseHex must give.
    for (const char* text : {"0", "7f", " -42", "+1999", "ffffffff", "-80000000", "12x", "  \t0X99"})
        EXPECT_EQ(ParseHex(text), static_cast<std::uint32_t>(std::strtoul(text, nullptr, 16))) << text;
}

}  // namespace
