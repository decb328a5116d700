// The frame trace: the bytes of each frame on the wire, built here from the
// Modbus framing rules and checked against what the server took and did.
#include "bus_lines.h"
#include "fixture.h"

#include <cstdint>
#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace qelsdk_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The Modbus CRC, bit by bit, low byte first on the wire.
Bytes with_crc(Bytes frame)
{
    unsigned crc = 0xffff;
    for (std::uint8_t byte : frame) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xa001 : crc >> 1;
    }
    frame.push_back(static_cast<std::uint8_t>(crc & 0xff));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

// The MBAP header of a raw request and of its reply: transaction 0,
// protocol 0, the length of unit and PDU.
Bytes with_mbap(const Bytes &adu)
{
    Bytes frame(6 + adu.size());
    frame[5] = static_cast<std::uint8_t>(adu.size());
    for (std::size_t i = 0; i < adu.size(); ++i)
        frame[6 + i] = adu[i];
    return frame;
}

// A device server's raw port carries the RTU frames as they are.
Bytes on_wire(Line line, const Bytes &unit_and_pdu)
{
    return rtu_frames(line) ? with_crc(unit_and_pdu) : with_mbap(unit_and_pdu);
}

std::string hex(const Bytes &bytes)
{
    std::string text;
    for (std::uint8_t byte : bytes) {
        char two[4];
        std::snprintf(two, sizeof two, " %02x", byte);
        text += two;
    }
    return text;
}

std::string bus_line(const ModbusPeer &peer, Line line, int timeout_ms)
{
    return qelsdk_test::bus_line(peer, line, "plc", timeout_ms);
}

int32_t press(int32_t slot, int32_t channels, uint32_t value)
{
    QEL_HANDLE port = uart_Open("");
    int32_t result = qel_WriteDO(port, slot, channels, value);
    uart_Close(port);
    return result;
}

// "PID SECONDS.MICROS BUS REST", split; false when the line is not so.
struct TraceLine {
    std::string pid;
    std::string rest;
};

bool parse(const std::string &line, TraceLine &out)
{
    static const std::regex form(R"(^([0-9]+) [0-9]+\.[0-9]{6} plc (.*)$)");
    std::smatch match;
    if (!std::regex_match(line, match, form))
        return false;
    out = {match[1], match[2]};
    return true;
}

std::vector<TraceLine> traced(const fs::path &path)
{
    std::vector<TraceLine> lines;
    for (const std::string &text : split_lines(read_text(path))) {
        TraceLine line;
        EXPECT_TRUE(parse(text, line)) << "not a trace line: " << text;
        lines.push_back(line);
    }
    return lines;
}

TEST(FrameTraceFraming, CrcMatchesTheWellKnownReadHoldingRegistersFrame)
{
    // The frame every Modbus RTU guide shows: read one register of unit 1.
    EXPECT_EQ(with_crc({0x01, 0x03, 0x00, 0x00, 0x00, 0x01}),
              (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0a}));
}

struct WriteCase {
    const char *name;
    Line line;
    bool refused; // the unit answers with exception 4
};

const WriteCase write_cases[] = {
    {"tcp_done", Line::tcp, false},
    {"rtu_done", Line::rtu, false},
    {"tcp_exception", Line::tcp, true},
    {"rtu_exception", Line::rtu, true},
    {"rtutcp_done", Line::rtutcp, false},
    {"rtutcp_exception", Line::rtutcp, true},
};

class FrameTrace : public QelsdkTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(FrameTrace, WriteTracesTheRequestAndTheReplyByteForByte)
{
    const WriteCase &c = GetParam();
    auto peer = start_peer(c.line, {{1, 2}, 64});
    use_layout(bus_line(*peer, c.line, 1000) + "1 do 12 @plc unit=2 coil=5\n");
    if (c.refused)
        peer->behave(Behaviour::exception);
    const fs::path trace = use_bus_trace();

    EXPECT_EQ(press(1, 12, 0xa5c), c.refused ? 0 : 1);
    EXPECT_EQ(peer->requests_seen(), 1);
    if (!c.refused) {
        std::vector<bool> expected(12);
        for (int i = 0; i < 12; ++i)
            expected[i] = ((0xa5c >> i) & 1) != 0;
        EXPECT_EQ(peer->coils(2, 5, 12), expected);
    }

    // Write Multiple Coils, coil 5, 12 coils, 2 bytes, low coils first.
    const Bytes request = {0x02, 0x0f, 0x00, 0x05, 0x00, 0x0c, 0x02, 0x5c, 0x0a};
    const Bytes reply = c.refused ? Bytes{0x02, 0x8f, 0x04}
                                  : Bytes{0x02, 0x0f, 0x00, 0x05, 0x00, 0x0c};
    const std::vector<TraceLine> lines = traced(trace);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].pid, std::to_string(getpid()));
    EXPECT_EQ(lines[0].rest, ">" + hex(on_wire(c.line, request)));
    EXPECT_EQ(lines[1].rest, "<" + hex(on_wire(c.line, reply)));
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameTrace, ::testing::ValuesIn(write_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// On rtutcp the library reads the frames itself, so a reply that fails its
// check is traced as it came, where libmodbus on RTU would drop it unseen.
using FrameTraceRtuTcp = QelsdkTest;

TEST_F(FrameTraceRtuTcp, AGarbledReplyIsTracedAsItCame)
{
    auto peer = start_peer(Line::rtutcp);
    use_layout(bus_line(*peer, Line::rtutcp, 200) + "1 do 8 @plc\n");
    peer->behave(Behaviour::bad_crc);
    const fs::path trace = use_bus_trace();
    StderrCapture captured;
    EXPECT_EQ(press(1, 8, 0x81), 0);
    EXPECT_EQ(captured.Finish(), "qelsdk: bus plc (rtutcp " + peer->where() + "): reply with a bad CRC\n");

    Bytes reply = with_crc({0x01, 0x0f, 0x00, 0x00, 0x00, 0x08});
    reply.back() ^= 0xff;
    const std::vector<TraceLine> lines = traced(trace);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rest, ">" + hex(with_crc({0x01, 0x0f, 0x00, 0x00, 0x00, 0x08, 0x01, 0x81})));
    EXPECT_EQ(lines[1].rest, "<" + hex(reply));
}

class FrameTraceLine : public QelsdkTest, public ::testing::WithParamInterface<Line> {};

TEST_P(FrameTraceLine, SilentUnitLeavesTheRequestAndATimeout)
{
    auto peer = start_peer(GetParam());
    use_layout(bus_line(*peer, GetParam(), 200) + "1 do 8 @plc\n");
    peer->behave(Behaviour::silent);
    const fs::path trace = use_bus_trace();
    StderrCapture captured;
    EXPECT_EQ(press(1, 8, 0x81), 0);
    captured.Finish();
    EXPECT_EQ(peer->requests_seen(), 1);

    const std::vector<TraceLine> lines = traced(trace);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rest,
              ">" + hex(on_wire(GetParam(), {0x01, 0x0f, 0x00, 0x00, 0x00, 0x08, 0x01, 0x81})));
    EXPECT_EQ(lines[1].rest, "timeout 200 ms");
}

TEST_P(FrameTraceLine, TwoProcessesAppendWholeLinesToOneFile)
{
    auto peer = start_peer(GetParam(), {{1}, 64});
    // A short timeout: a serial line holds each request's reply window.
    use_layout(bus_line(*peer, GetParam(), 200) + "1 do 8 @plc\n2 do 8 @plc coil=8\n");
    const fs::path trace = use_bus_trace();
    constexpr int presses = 10;
    auto writer = [](int32_t slot) {
        return [slot] {
            int failed = 0;
            for (uint32_t i = 1; i <= presses; ++i)
                failed += press(slot, 8, i) == 1 ? 0 : 1;
            return failed;
        };
    };
    pid_t first = start_child(writer(1));
    pid_t second = start_child(writer(2));
    ASSERT_EQ(wait_child(first), 0);
    ASSERT_EQ(wait_child(second), 0);

    // Each process's lines are its own requests and replies, in turn.
    const std::vector<TraceLine> lines = traced(trace);
    ASSERT_EQ(lines.size(), 4u * presses);
    for (pid_t child : {first, second}) {
        const Bytes coil = {0x00, static_cast<std::uint8_t>(child == first ? 0 : 8)};
        std::vector<std::string> expected, seen;
        for (int i = 1; i <= presses; ++i) {
            Bytes request = {0x01, 0x0f, coil[0], coil[1], 0x00, 0x08, 0x01,
                             static_cast<std::uint8_t>(i)};
            expected.push_back(">" + hex(on_wire(GetParam(), request)));
            expected.push_back(
                "<" + hex(on_wire(GetParam(), {0x01, 0x0f, coil[0], coil[1], 0x00, 0x08})));
        }
        for (const TraceLine &line : lines)
            if (line.pid == std::to_string(child))
                seen.push_back(line.rest);
        EXPECT_EQ(seen, expected) << "process " << child;
    }
}

TEST_P(FrameTraceLine, TraceThatCannotBeOpenedChangesNothing)
{
    auto peer = start_peer(GetParam());
    use_layout(bus_line(*peer, GetParam(), 1000) + "1 do 8 @plc\n");
    setenv("QELSDK_BUS_TRACE", (base_ / "no-such-dir" / "trace").c_str(), 1);
    StderrCapture captured;
    EXPECT_EQ(press(1, 8, 0x3c), 1);
    EXPECT_EQ(captured.Finish(), "");
    EXPECT_EQ(peer->coils(1, 0, 8), (std::vector<bool>{0, 0, 1, 1, 1, 1, 0, 0}));
    EXPECT_FALSE(fs::exists(base_ / "no-such-dir"));
}

INSTANTIATE_TEST_SUITE_P(Lines, FrameTraceLine, ::testing::Values(Line::tcp, Line::rtu, Line::rtutcp),
                         line_name);

} // namespace
} // namespace qelsdk_test
