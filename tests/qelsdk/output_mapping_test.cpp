// The four ways a module on a bus takes its outputs, and the read-back
// check, against an independent server's own coils and registers and the
// requests it received.
#include "bus_lines.h"
#include "fixture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qelsdk_test {
namespace {

constexpr int on = 0xff00; // a Write Single Coil's word for a coil set

struct MappingCase {
    const char *name;
    const char *module; // the module line after its bus
    int32_t channels;
    uint32_t value;
    std::vector<PeerRequest> requests;
    // What the module holds afterwards, from its first address: coils as
    // 0/1 (empty: none checked) or registers.
    std::vector<bool> coils;
    std::vector<std::uint16_t> registers;
    // The read that follows single writes on a serial line, where the reply
    // could be the line's own echo; unit 0: none.
    PeerRequest serial_read{0, 0, 0, 0};
};

void PrintTo(const MappingCase &c, std::ostream *out)
{
    *out << c.name;
}

const MappingCase mapping_cases[] = {
    {"coils_in_one_request", "coil=3", 12, 0xa5f, {{1, 15, 3, 12}},
     {1, 1, 1, 1, 1, 0, 1, 0, 0, 1, 0, 1}, {}},
    {"single_coils_channel_0_first", "coil=10 fc=5", 4, 0x5,
     {{1, 5, 10, on}, {1, 5, 11, 0}, {1, 5, 12, on}, {1, 5, 13, 0}}, {1, 0, 1, 0}, {}, {1, 1, 10, 4}},
    {"register_bits_channel_0_in_the_low_bit", "reg=40", 16, 0xa5c3, {{1, 16, 40, 1}}, {}, {0xa5c3}},
    {"two_registers_low_half_first", "reg=40", 32, 0x80000001, {{1, 16, 40, 2}}, {},
     {0x0001, 0x8000}},
    {"bits_past_the_channels_written_0", "reg=40 fc=16", 20, 0xffffffff, {{1, 16, 40, 2}}, {},
     {0xffff, 0x000f}},
    {"single_registers_one_each", "reg=40 fc=6", 32, 0x12345678,
     {{1, 6, 40, 0x5678}, {1, 6, 41, 0x1234}}, {}, {0x5678, 0x1234}, {1, 3, 40, 2}},
    {"single_register_of_a_small_module", "reg=0 fc=6", 4, 0xff, {{1, 6, 0, 0x000f}}, {}, {0x000f},
     {1, 3, 0, 1}},
    {"verify_reads_coils_back", "coil=3 verify", 12, 0xa5f, {{1, 15, 3, 12}, {1, 1, 3, 12}},
     {1, 1, 1, 1, 1, 0, 1, 0, 0, 1, 0, 1}, {}},
    {"verify_reads_registers_back", "verify reg=40 fc=6", 17, 0x1ffff,
     {{1, 6, 40, 0xffff}, {1, 6, 41, 0x0001}, {1, 3, 40, 2}}, {}, {0xffff, 0x0001}},
};

class OutputMapping : public QelsdkTest,
                      public ::testing::WithParamInterface<std::tuple<Line, MappingCase>> {};

// "tcp_NAME", "rtu_NAME" or "rtutcp_NAME" for a case on a line.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<std::tuple<Line, Case>> &info)
{
    return line_word(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
}

TEST_P(OutputMapping, RequestsOnTheWireAndWhatTheModuleHolds)
{
    const auto &[line, c] = GetParam();
    auto peer = start_peer(line, {{1}, 128, 128});
    // Everything starts on, so a write past the module's outputs shows.
    peer->set_coils(1, 0, std::vector<bool>(128, true));
    peer->set_registers(1, 0, std::vector<std::uint16_t>(128, 0xeeee));
    use_layout(bus_line(*peer, line, "plc", 1000) + "1 do " + std::to_string(c.channels) + " @plc " +
               c.module + "\n");

    StderrCapture captured;
    EXPECT_EQ(press(qel_WriteDO, 1, c.channels, c.value), 1);
    EXPECT_EQ(captured.Finish(), "");
    std::vector<PeerRequest> requests = c.requests;
    if (rtu_frames(line) && c.serial_read.unit != 0)
        requests.push_back(c.serial_read);
    EXPECT_EQ(peer->requests(), requests);

    const int first = c.requests.front().address;
    if (!c.coils.empty()) {
        std::vector<bool> expected(128, true);
        std::copy(c.coils.begin(), c.coils.end(), expected.begin() + first);
        EXPECT_EQ(peer->coils(1, 0, 128), expected);
        EXPECT_EQ(peer->registers(1, 0, 128), std::vector<std::uint16_t>(128, 0xeeee));
    } else {
        std::vector<std::uint16_t> expected(128, 0xeeee);
        std::copy(c.registers.begin(), c.registers.end(), expected.begin() + first);
        EXPECT_EQ(peer->registers(1, 0, 128), expected);
        EXPECT_EQ(peer->coils(1, 0, 128), std::vector<bool>(128, true));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputMapping,
                         ::testing::Combine(::testing::Values(Line::tcp, Line::rtu, Line::rtutcp),
                                            ::testing::ValuesIn(mapping_cases)),
                         case_name<MappingCase>);

// A write that fails, and the reason on stderr after the bus's name.
struct FailureCase {
    const char *name;
    const char *module;
    int32_t channels;
    uint32_t value;
    Behaviour behaviour;
    int answered; // requests answered before the rest are refused; -1: none refused
    const char *reason;
    int requests; // that reached the server
};

void PrintTo(const FailureCase &c, std::ostream *out)
{
    *out << c.name;
}

const FailureCase failure_cases[] = {
    // An echo that names another address, value or quantity is no
    // confirmation, even when the server did as asked.
    {"coils_echo_of_another_address", "coil=10", 4, 0x5, Behaviour::wrong_echo_address, -1,
     "reply to another request (function 15, coil 11, count 4)", 1},
    {"coils_echo_of_another_count", "coil=10", 4, 0x5, Behaviour::wrong_echo_value, -1,
     "reply to another request (function 15, coil 10, count 5)", 1},
    {"single_coil_echo_of_another_address", "coil=10 fc=5", 4, 0x5, Behaviour::wrong_echo_address, -1,
     "reply to another request (function 5, coil 11, value 0xff00) at coil 10, 0 of 4 channels written",
     1},
    {"single_coil_echo_of_another_value", "coil=10 fc=5", 4, 0x5, Behaviour::wrong_echo_value, -1,
     "reply to another request (function 5, coil 10, value 0x0000) at coil 10, 0 of 4 channels written",
     1},
    {"registers_echo_of_another_address", "reg=40", 16, 0x5, Behaviour::wrong_echo_address, -1,
     "reply to another request (function 16, register 41, count 1)", 1},
    {"registers_echo_of_another_count", "reg=40", 16, 0x5, Behaviour::wrong_echo_value, -1,
     "reply to another request (function 16, register 40, count 2)", 1},
    {"single_register_echo_of_another_address", "reg=40 fc=6", 16, 0x5, Behaviour::wrong_echo_address,
     -1,
     "reply to another request (function 6, register 41, value 0x0005) at register 40, 0 of 1 "
     "registers written",
     1},
    {"single_register_echo_of_another_value", "reg=40 fc=6", 16, 0x5, Behaviour::wrong_echo_value, -1,
     "reply to another request (function 6, register 40, value 0x0004) at register 40, 0 of 1 "
     "registers written",
     1},
    // A write of one request a channel stops at the first refused one.
    {"single_coils_refused_midway", "coil=10 fc=5", 4, 0xf, Behaviour::normal, 2,
     "exception 2 (illegal data address) at coil 12, 2 of 4 channels written", 3},
    {"single_registers_refused_midway", "reg=40 fc=6", 32, 0xffffffff, Behaviour::normal, 1,
     "exception 2 (illegal data address) at register 41, 1 of 2 registers written", 2},
    // A module that confirms what it does not keep fails the read-back.
    {"verify_coils_not_kept", "coil=10 verify", 4, 0x5, Behaviour::forgetful, -1,
     "module holds 0x0 after 0x5 was written", 2},
    {"verify_single_coils_not_kept", "coil=10 fc=5 verify", 4, 0x5, Behaviour::forgetful, -1,
     "module holds 0x0 after 0x5 was written", 5},
    {"verify_registers_not_kept", "reg=40 verify", 20, 0xfffff, Behaviour::forgetful, -1,
     "module holds 0x0 after 0xfffff was written", 2},
    {"verify_single_registers_not_kept", "reg=40 fc=6 verify", 4, 0x5, Behaviour::forgetful, -1,
     "module holds 0x0 after 0x5 was written", 2},
    {"verify_read_refused", "reg=40 verify", 4, 0x5, Behaviour::normal, 1,
     "exception 2 (illegal data address) reading the outputs back", 2},
};

class OutputFailure : public QelsdkTest,
                      public ::testing::WithParamInterface<std::tuple<Line, FailureCase>> {};

TEST_P(OutputFailure, FailsWithWhereItStopped)
{
    const auto &[line, c] = GetParam();
    auto peer = start_peer(line);
    use_layout(bus_line(*peer, line, "plc", 200) + "1 do " + std::to_string(c.channels) + " @plc " +
               c.module + "\n");
    peer->behave(c.behaviour);
    if (c.answered >= 0)
        peer->refuse_after(c.answered, 2);

    StderrCapture captured;
    EXPECT_EQ(press(qel_WriteDO, 1, c.channels, c.value), 0);
    EXPECT_EQ(captured.Finish(), "qelsdk: bus " + describe(*peer, line, "plc") + ": " + c.reason + "\n");
    EXPECT_EQ(peer->requests().size(), static_cast<std::size_t>(c.requests));
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputFailure,
                         ::testing::Combine(::testing::Values(Line::tcp, Line::rtu, Line::rtutcp),
                                            ::testing::ValuesIn(failure_cases)),
                         case_name<FailureCase>);

class OutputRules : public QelsdkTest, public ::testing::WithParamInterface<Line> {};

// The rules come before any mapping: a write that breaks one sends nothing.
TEST_P(OutputRules, WriteThatBreaksARuleSendsNothing)
{
    auto peer = start_peer(GetParam());
    use_layout(bus_line(*peer, GetParam(), "plc", 1000) +
               "1 do 16 @plc reg=0 fc=6 verify\n2 mf 8 @plc coil=0 fc=5\n");
    QEL_HANDLE port = uart_Open("");
    ASSERT_NE(port, QEL_INVALID_HANDLE);
    StderrCapture captured;
    EXPECT_EQ(qel_WriteDO(port, 1, 32, 0xffff), 0);
    EXPECT_EQ(qel_WriteDO_MF(port, 1, 16, 0xffff), 0);
    EXPECT_EQ(qel_WriteDO(port, 2, 8, 0xff), 0);
    EXPECT_EQ(qel_WriteDO_MF(port, 2, 4, 0xff), 0);
    EXPECT_EQ(captured.Finish(), "");
    uart_Close(port);
    EXPECT_EQ(peer->requests(), std::vector<PeerRequest>{});
}

// A unit's coils and registers are separate: modules at coil 0 and at
// register 0 of one unit each keep to their own.
TEST_P(OutputRules, CoilsAndRegistersOfOneUnitAreApart)
{
    auto peer = start_peer(GetParam(), {{1}, 32, 32});
    use_layout(bus_line(*peer, GetParam(), "plc", 1000) + "1 do 16 @plc coil=0\n2 do 16 @plc reg=0\n");
    EXPECT_EQ(press(qel_WriteDO, 1, 16, 0xffff), 1);
    EXPECT_EQ(press(qel_WriteDO, 2, 16, 0x0001), 1);
    EXPECT_EQ(peer->registers(1, 0, 2), (std::vector<std::uint16_t>{0x0001, 0}));
    std::vector<bool> coils(32, false);
    std::fill(coils.begin(), coils.begin() + 16, true);
    EXPECT_EQ(peer->coils(1, 0, 32), coils);
}

// A single write's reply is its request byte for byte, so on a serial
// line, whose adapter may echo, only a read shows that the module took it,
// also behind a device server; a TCP reply comes from the unit's server.
TEST_P(OutputRules, SingleWritesOnASerialLineAreReadBack)
{
    const bool serial = rtu_frames(GetParam());
    auto peer = start_peer(GetParam());
    use_layout(bus_line(*peer, GetParam(), "plc", 200) + "1 do 4 @plc coil=10 fc=5\n2 do 4 @plc reg=40 fc=6\n");
    peer->behave(Behaviour::forgetful);
    for (int32_t slot : {1, 2}) {
        StderrCapture captured;
        EXPECT_EQ(press(qel_WriteDO, slot, 4, 0x5), serial ? 0 : 1) << "slot " << slot;
        EXPECT_EQ(captured.Finish(), serial ? "qelsdk: bus " + describe(*peer, GetParam(), "plc") +
                                                  ": module holds 0x0 after 0x5 was written\n"
                                            : "");
    }
    std::vector<PeerRequest> expected{{1, 5, 10, on}, {1, 5, 11, 0}, {1, 5, 12, on}, {1, 5, 13, 0}};
    if (serial)
        expected.push_back({1, 1, 10, 4});
    expected.push_back({1, 6, 40, 0x5});
    if (serial)
        expected.push_back({1, 3, 40, 1});
    EXPECT_EQ(peer->requests(), expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, OutputRules, ::testing::Values(Line::tcp, Line::rtu, Line::rtutcp), line_name);

} // namespace
} // namespace qelsdk_test
