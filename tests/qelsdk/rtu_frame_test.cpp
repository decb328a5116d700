// The library's own RTU framing: where a reply's frame ends by its
// function, and its CRC, against frames worked out by hand.
#include "rtu_frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct LengthCase {
    const char *name;
    Bytes start; // a reply's first bytes as they came
    int length;  // 0: more needed, -1: no reply of ours
};

void PrintTo(const LengthCase &c, std::ostream *out)
{
    *out << c.name;
}

const LengthCase length_cases[] = {
    {"unit_alone", {0x01}, 0},
    {"write_coils_echo", {0x01, 0x0f}, 8},
    {"write_coil_echo", {0x07, 0x05}, 8},
    {"write_registers_echo", {0x01, 0x10}, 8},
    {"write_register_echo", {0x01, 0x06, 0x00}, 8},
    {"exception", {0x01, 0x8f}, 5},
    {"exception_of_a_read", {0x01, 0x83, 0x02}, 5},
    {"read_before_its_count", {0x01, 0x03}, 0},
    {"read_registers_by_count", {0x01, 0x03, 0x04}, 9},
    {"read_coils_by_count", {0x01, 0x01, 0x01}, 6},
    {"read_of_the_largest_count", {0x01, 0x01, 0xff}, 260},
    {"function_never_asked", {0x01, 0x2b}, -1},
    {"function_zero", {0x01, 0x00}, -1},
};

class RtuReplyLength : public testing::TestWithParam<LengthCase> {};

TEST_P(RtuReplyLength, FollowsTheFunction)
{
    const LengthCase &c = GetParam();
    EXPECT_EQ(qelsdk::rtu_reply_length(c.start.data(), static_cast<int>(c.start.size())), c.length);
}

INSTANTIATE_TEST_SUITE_P(Cases, RtuReplyLength, testing::ValuesIn(length_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RtuFrame, AppendsTheCrcLowByteFirstAndChecksIt)
{
    // Read one holding register of unit 1, as every RTU guide shows it.
    const Bytes request = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
    std::uint8_t frame[qelsdk::max_rtu_frame];
    ASSERT_EQ(qelsdk::rtu_frame(request.data(), static_cast<int>(request.size()), frame), 8);
    EXPECT_EQ(Bytes(frame, frame + 8), (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0a}));
    EXPECT_TRUE(qelsdk::crc_holds(frame, 8));
    // Any one bit off, in the data or in the CRC, and it no longer holds.
    for (int byte = 0; byte < 8; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            frame[byte] ^= static_cast<std::uint8_t>(1u << bit);
            EXPECT_FALSE(qelsdk::crc_holds(frame, 8)) << "byte " << byte << " bit " << bit;
            frame[byte] ^= static_cast<std::uint8_t>(1u << bit);
        }
    }
    // Too short to carry a CRC after a unit and a function.
    EXPECT_FALSE(qelsdk::crc_holds(frame, 3));
}

} // namespace
