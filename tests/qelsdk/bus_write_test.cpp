// Writes to modules on Modbus buses, checked against an independent server's
// own coil store.
#include "bus_lines.h"
#include "fixture.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qelsdk_test {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<bool> bits_of(uint32_t value, int count)
{
    std::vector<bool> bits;
    for (int i = 0; i < count; ++i)
        bits.push_back(((value >> i) & 1u) != 0);
    return bits;
}

class BusWrite : public QelsdkTest, public ::testing::WithParamInterface<Line> {};

// Modules side by side on one unit, and the same coils on another unit.
constexpr const char *placed_modules = "1 do 16 @plc unit=1 coil=0\n"
                                       "2 mf 8 @plc unit=1 coil=16\n"
                                       "3 do 32 @plc unit=2 coil=100\n"
                                       "4 do 5 @plc unit=2 coil=0\n"
                                       "5 do 8\n";

struct Placement {
    WriteFn write;
    int32_t slot;
    int32_t channels;
    uint32_t value;
    int unit;
    int first_coil;
};

const Placement placements[] = {
    {qel_WriteDO, 1, 16, 0xa5c3, 1, 0},
    {qel_WriteDO_MF, 2, 8, 0x81, 1, 16},
    {qel_WriteDO, 3, 32, 0x80000001, 2, 100},
    {qel_WriteDO, 4, 5, 0x15, 2, 0},
};

TEST_P(BusWrite, EachModuleGetsItsOwnCoilsOnItsOwnUnit)
{
    auto peer = start_peer(GetParam(), {{1, 2}, 256});
    // Every coil starts on, so a write that reaches a coil it should not
    // shows as a coil turned off.
    for (int unit : {1, 2})
        peer->set_coils(unit, 0, std::vector<bool>(256, true));
    use_layout(bus_line(*peer, GetParam(), "plc", 1000) + placed_modules);
    const fs::path trace = use_trace();

    std::vector<std::vector<bool>> expected(3, std::vector<bool>(256, true));
    std::vector<QEL_HANDLE> ports;
    for (const Placement &p : placements) {
        StderrCapture captured;
        EXPECT_EQ(press(p.write, p.slot, p.channels, p.value, &ports.emplace_back()), 1)
            << "slot " << p.slot;
        EXPECT_EQ(captured.Finish(), "");
        const std::vector<bool> bits = bits_of(p.value, p.channels);
        std::copy(bits.begin(), bits.end(), expected[p.unit].begin() + p.first_coil);
        for (int unit : {1, 2})
            EXPECT_EQ(peer->coils(unit, 0, 256), expected[unit])
                << "unit " << unit << " after the write to slot " << p.slot;
    }
    EXPECT_EQ(peer->requests_seen(), static_cast<int>(std::size(placements)));

    // The simulated module beside them is untouched by the bus and the bus
    // by it.
    EXPECT_EQ(press(qel_WriteDO, 5, 8, 0x3c), 1);
    EXPECT_EQ(latched_values()[5], 0x3cu);
    EXPECT_EQ(peer->requests_seen(), static_cast<int>(std::size(placements)));

    // A bus changes none of the trace lines.
    const std::vector<std::string> lines = split_lines(read_text(trace));
    ASSERT_EQ(lines.size(), 3 * (std::size(placements) + 1));
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const Placement &p = placements[i];
        char port[11], value[11];
        std::snprintf(port, sizeof port, "0x%08x", ports[i]);
        std::snprintf(value, sizeof value, "0x%08x", p.value);
        const std::string pid = std::to_string(getpid()) + " ";
        const std::string function = p.write == qel_WriteDO ? "qel_WriteDO " : "qel_WriteDO_MF ";
        EXPECT_EQ(lines[3 * i], pid + "uart_Open \"\" -> " + port);
        EXPECT_EQ(lines[3 * i + 1], pid + function + port + " " + std::to_string(p.slot) + " " +
                                        std::to_string(p.channels) + " " + value + " -> 1");
        EXPECT_EQ(lines[3 * i + 2], pid + "uart_Close " + port);
    }
}

TEST_P(BusWrite, ValueIsCutToTheModulesChannels)
{
    auto peer = start_peer(GetParam());
    use_layout(bus_line(*peer, GetParam(), "plc", 1000) + "1 do 12 @plc coil=3\n");
    peer->set_coils(1, 0, std::vector<bool>(20, false));
    EXPECT_EQ(press(qel_WriteDO, 1, 12, 0xffffffff), 1);
    std::vector<bool> expected(20, false);
    std::fill(expected.begin() + 3, expected.begin() + 15, true);
    EXPECT_EQ(peer->coils(1, 0, 20), expected);
}

TEST_P(BusWrite, WriteThatBreaksARuleSendsNothing)
{
    auto peer = start_peer(GetParam());
    use_layout(bus_line(*peer, GetParam(), "plc", 1000) + "1 do 16 @plc\n4 mf 4 @plc coil=16\n");
    struct Broken {
        WriteFn write;
        int32_t slot;
        int32_t channels;
    };
    const Broken broken[] = {
        {qel_WriteDO, 1, 32},   {qel_WriteDO, 1, 8},   {qel_WriteDO_MF, 1, 16},
        {qel_WriteDO, 4, 4},    {qel_WriteDO_MF, 4, 5}, {qel_WriteDO, 2, 16},
        {qel_WriteDO, -1, 16},  {qel_WriteDO, 16, 16},
    };
    QEL_HANDLE port = uart_Open("");
    ASSERT_NE(port, QEL_INVALID_HANDLE);
    StderrCapture captured;
    for (const Broken &b : broken)
        EXPECT_EQ(b.write(port, b.slot, b.channels, 0xffff), 0) << "slot " << b.slot;
    EXPECT_EQ(captured.Finish(), "");
    uart_Close(port);
    EXPECT_EQ(peer->requests_seen(), 0);
    EXPECT_EQ(peer->coils(1, 0, 32), std::vector<bool>(32, false));
}

enum class Fault { refused, unaccepted, no_device, silent, exception, absent_unit, killed, bad_crc, other_unit };

struct FaultCase {
    const char *name;
    Line line;
    Fault fault;
    const char *reason;
};

const FaultCase fault_cases[] = {
    {"tcp_refused", Line::tcp, Fault::refused, "Connection refused"},
    {"tcp_connect_times_out", Line::tcp, Fault::unaccepted, "no connection within 200 ms"},
    {"rtu_no_device", Line::rtu, Fault::no_device, "DEVICE: No such file or directory"},
    {"tcp_silent", Line::tcp, Fault::silent, "no reply within 200 ms"},
    {"rtu_silent", Line::rtu, Fault::silent, "no reply within 200 ms"},
    {"tcp_exception", Line::tcp, Fault::exception, "exception 4 (server device failure)"},
    {"rtu_exception", Line::rtu, Fault::exception, "exception 4 (server device failure)"},
    {"tcp_absent_unit", Line::tcp, Fault::absent_unit, "no reply within 200 ms"},
    {"rtu_absent_unit", Line::rtu, Fault::absent_unit, "no reply within 200 ms"},
    {"tcp_killed_between_presses", Line::tcp, Fault::killed, "Connection refused"},
    {"rtu_killed_between_presses", Line::rtu, Fault::killed, "no reply within 200 ms"},
    {"rtutcp_refused", Line::rtutcp, Fault::refused, "Connection refused"},
    {"rtutcp_connect_times_out", Line::rtutcp, Fault::unaccepted, "no connection within 200 ms"},
    {"rtutcp_silent", Line::rtutcp, Fault::silent, "no reply within 200 ms"},
    {"rtutcp_exception", Line::rtutcp, Fault::exception, "exception 4 (server device failure)"},
    {"rtutcp_absent_unit", Line::rtutcp, Fault::absent_unit, "no reply within 200 ms"},
    {"rtutcp_killed_between_presses", Line::rtutcp, Fault::killed, "Connection refused"},
    // An RTU reply that is not whole, or not of the unit asked, confirms
    // nothing, though the module took the write.
    {"rtu_bad_crc", Line::rtu, Fault::bad_crc, "reply with a bad CRC"},
    {"rtutcp_bad_crc", Line::rtutcp, Fault::bad_crc, "reply with a bad CRC"},
    {"rtu_other_unit", Line::rtu, Fault::other_unit, "reply from another unit"},
    {"rtutcp_other_unit", Line::rtutcp, Fault::other_unit, "reply from another unit"},
};

void PrintTo(const FaultCase &c, std::ostream *out)
{
    *out << c.name;
}

// A port on 127.0.0.1 that nothing listens on.
int unused_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        ADD_FAILURE() << "no free port";
    }
    close(fd);
    return ntohs(address.sin_port);
}

// A listener on 127.0.0.1 whose queue is full: the kernel drops further
// connection requests, so a connect to it waits until its timeout.
class FullListener {
public:
    FullListener()
    {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
            listen(listener_, 0) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
            ADD_FAILURE() << "cannot listen";
        }
        port_ = ntohs(address.sin_port);
        for (int &fd : queued_) {
            fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            connect(fd, reinterpret_cast<sockaddr *>(&address), size);
        }
        // The handshakes of those that fit complete at once on loopback.
        usleep(50 * 1000);
    }
    ~FullListener()
    {
        for (int fd : queued_)
            close(fd);
        close(listener_);
    }
    FullListener(const FullListener &) = delete;
    FullListener &operator=(const FullListener &) = delete;
    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    int queued_[4] = {-1, -1, -1, -1};
};

// Generous for a loaded machine, yet far below a wait with no bound.
constexpr auto margin = std::chrono::milliseconds(400);

class BusFault : public QelsdkTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(BusFault, WriteFailsWithinTheTimeoutNamingBusAndReason)
{
    const FaultCase &c = GetParam();
    std::string bus;
    std::string described;
    std::unique_ptr<ModbusPeer> peer;
    std::unique_ptr<FullListener> full;
    if (c.fault == Fault::refused || c.fault == Fault::unaccepted) {
        if (c.fault == Fault::unaccepted)
            full = std::make_unique<FullListener>();
        const std::string where =
            "127.0.0.1:" + std::to_string(full ? full->port() : unused_port());
        bus = "bus plc " + line_word(c.line) + " " + where + " timeout=200\n";
        described = "plc (" + line_word(c.line) + " " + where + ")";
    } else if (c.fault == Fault::no_device) {
        const std::string device = (base_ / "no-such-tty").string();
        bus = "bus plc rtu " + device + " 19200 8N1 timeout=200\n";
        described = "plc (rtu " + device + " 19200 8N1)";
    } else {
        peer = start_peer(c.line, {{1}, 64});
        bus = bus_line(*peer, c.line, "plc", 200);
        described = describe(*peer, c.line, "plc");
    }
    use_layout(bus + (c.fault == Fault::absent_unit ? "1 do 8 @plc unit=9\n" : "1 do 8 @plc\n"));
    switch (c.fault) {
    case Fault::silent:
        peer->behave(Behaviour::silent);
        break;
    case Fault::exception:
        peer->behave(Behaviour::exception);
        break;
    case Fault::bad_crc:
        peer->behave(Behaviour::bad_crc);
        break;
    case Fault::other_unit:
        peer->behave(Behaviour::other_unit);
        break;
    case Fault::killed:
        ASSERT_EQ(press(qel_WriteDO, 1, 8, 0x0f), 1);
        peer->kill();
        break;
    default:
        break;
    }

    StderrCapture captured;
    const auto start = Clock::now();
    EXPECT_EQ(press(qel_WriteDO, 1, 8, 0xff), 0);
    // A serial line, bare or behind a device server, also waits out the reply window of an earlier request
    // that asked the same, and listens to the line for the window of its
    // own failed one: three timeouts each.
    const auto timeout = std::chrono::milliseconds(200);
    EXPECT_LT(Clock::now() - start, (rtu_frames(c.line) ? 7 * timeout : timeout) + margin);
    std::string reason = c.reason;
    if (reason.starts_with("DEVICE"))
        reason.replace(0, 6, (base_ / "no-such-tty").string());
    EXPECT_EQ(captured.Finish(), "qelsdk: bus " + described + ": " + reason + "\n");
    if (c.fault == Fault::exception) {
        EXPECT_EQ(peer->coils(1, 0, 8), std::vector<bool>(8, false));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BusFault, ::testing::ValuesIn(fault_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A reply that comes after its request timed out must not answer the next
// request, even one of the same size to the same unit.
TEST_P(BusWrite, LateReplyIsNeverTakenForTheNextOne)
{
    auto peer = start_peer(GetParam());
    use_layout(bus_line(*peer, GetParam(), "plc", 400) + "1 do 8 @plc coil=0\n2 do 8 @plc coil=8\n");
    // The echo comes 200 ms into the next write's wait, which leaves room
    // for a slow machine to start that write late.
    peer->behave(Behaviour::late, 600);
    StderrCapture captured;
    EXPECT_EQ(press(qel_WriteDO, 1, 8, 0xff), 0);
    // The late echo for coils 0-7 comes while this write waits; the module
    // never answers this one.
    peer->behave(Behaviour::silent);
    EXPECT_EQ(press(qel_WriteDO, 2, 8, 0xff), 0);
    // The late echo is never read: over TCP the second write has a new
    // connection, and a serial line, bare or behind a device server, is
    // listened to for the first write's whole reply window before it is
    // let go.
    const std::string bus = "qelsdk: bus " + describe(*peer, GetParam(), "plc") + ": ";
    EXPECT_EQ(captured.Finish(), bus + "no reply within 400 ms\n" + bus + "no reply within 400 ms\n");
    EXPECT_EQ(peer->coils(1, 8, 8), std::vector<bool>(8, false));
}

// A child forked while a port is connected starts with no ports; dropping
// its copies must leave the parent's connection and line as they were.
TEST_P(BusWrite, ForkedChildLeavesTheParentsConnectionAlone)
{
    auto peer = start_peer(GetParam());
    use_layout(bus_line(*peer, GetParam(), "plc", 1000) + "1 do 8 @plc\n");
    QEL_HANDLE port = uart_Open("");
    ASSERT_EQ(qel_WriteDO(port, 1, 8, 0x0f), 1);
    EXPECT_EQ(run_in_child([] {
                  uart_Close(uart_Open(""));
                  return 0;
              }),
              0);
    StderrCapture captured;
    EXPECT_EQ(qel_WriteDO(port, 1, 8, 0xf0), 1);
    EXPECT_EQ(captured.Finish(), "");
    uart_Close(port);
    EXPECT_EQ(peer->coils(1, 0, 8), bits_of(0xf0, 8));
}

INSTANTIATE_TEST_SUITE_P(Lines, BusWrite, ::testing::Values(Line::tcp, Line::rtu, Line::rtutcp), line_name);

// Bus modules keep nothing locally: a port with no simulated module never
// opens the shared state, while one simulated module needs it as before.
using BusOnly = QelsdkTest;

TEST_F(BusOnly, PortWithOnlyBusModulesLeavesTheStateAlone)
{
    auto peer = ModbusPeer::tcp();
    write_text(base_ / "not-a-dir", "x");
    use_state_dir(base_ / "not-a-dir");
    const std::string bus = bus_line(*peer, Line::tcp, "plc", 1000);

    use_layout(bus + "1 do 8 @plc\n");
    StderrCapture captured;
    EXPECT_EQ(press(qel_WriteDO, 1, 8, 0x3c), 1);
    EXPECT_EQ(captured.Finish(), "");
    EXPECT_EQ(peer->coils(1, 0, 8), bits_of(0x3c, 8));

    use_layout(bus + "1 do 8 @plc\n2 do 8\n");
    StderrCapture refused;
    EXPECT_EQ(uart_Open(""), QEL_INVALID_HANDLE);
    EXPECT_EQ(refused.Finish(), "qelsdk: state directory " + (base_ / "not-a-dir").string() +
                                    ": not a directory\n");
}

// A device server's line is held with a lock file of the line's own, in
// /run/lock beside its record, so a bus module there needs no state
// directory either.
TEST_F(BusOnly, AnRtuTcpPortLeavesTheStateDirectoryAlone)
{
    auto peer = ModbusPeer::rtutcp();
    write_text(base_ / "not-a-dir", "x");
    use_state_dir(base_ / "not-a-dir");
    use_layout(bus_line(*peer, Line::rtutcp, "plc", 1000) + "1 do 8 @plc\n");
    StderrCapture captured;
    EXPECT_EQ(press(qel_WriteDO, 1, 8, 0x3c), 1);
    EXPECT_EQ(captured.Finish(), "");
    EXPECT_EQ(peer->coils(1, 0, 8), bits_of(0x3c, 8));
}

// TCP units above the serial range: libmodbus takes no context unit for
// them, so the request carries its own.
using TcpBus = QelsdkTest;

TEST_F(TcpBus, UnitsAboveTheSerialRangeAreWrittenAsGiven)
{
    auto peer = ModbusPeer::tcp({{250, 255}, 16});
    use_layout(bus_line(*peer, Line::tcp, "plc", 1000) + "1 do 8 @plc unit=250\n2 do 8 @plc unit=255\n");
    EXPECT_EQ(press(qel_WriteDO, 1, 8, 0x81), 1);
    EXPECT_EQ(press(qel_WriteDO, 2, 8, 0x7e), 1);
    EXPECT_EQ(peer->coils(250, 0, 8), bits_of(0x81, 8));
    EXPECT_EQ(peer->coils(255, 0, 8), bits_of(0x7e, 8));
}

// A host name goes through the resolver, and every address it gives is
// tried in turn.
TEST_F(TcpBus, HostMayBeAName)
{
    auto peer = ModbusPeer::tcp();
    const std::string where = peer->where();
    const std::string port = where.substr(where.find(':') + 1);
    use_layout("bus plc tcp localhost:" + port + " timeout=1000\n1 do 8 @plc coil=5\n");
    StderrCapture captured;
    EXPECT_EQ(press(qel_WriteDO, 1, 8, 0xa5), 1);
    EXPECT_EQ(captured.Finish(), "");
    EXPECT_EQ(peer->coils(1, 5, 8), bits_of(0xa5, 8));
}

// A serial line carries one master's frames at a time, also behind a
// device server.
class SerialLine : public QelsdkTest, public ::testing::WithParamInterface<Line> {};

TEST_P(SerialLine, APortHoldsTheLineUntilItCloses)
{
    auto peer = start_peer(GetParam());
    use_layout(bus_line(*peer, GetParam(), "line", 200) + "1 do 8 @line\n2 do 8 @line coil=8\n");
    QEL_HANDLE holder = uart_Open("");
    ASSERT_EQ(qel_WriteDO(holder, 1, 8, 0x11), 1);
    const auto start = Clock::now();
    const int while_held = run_in_child([] {
        StderrCapture captured;
        int32_t result = press(qel_WriteDO, 2, 8, 0x22);
        const std::string text = captured.Finish();
        return result == 0 && text.find(": line busy: ") != std::string::npos ? 0 : 1;
    });
    EXPECT_EQ(while_held, 0) << "a second process wrote on a held line";
    // A press waits for the line as long as four of its longest presses
    // take: a reply window (three timeouts and a byte timeout), the reply
    // and a byte timeout, and listening a failure out (three timeouts and a
    // byte timeout).
    constexpr auto timeout = std::chrono::milliseconds(200);
    const auto byte_timeout = std::chrono::milliseconds(50);
    const auto hold = (3 * timeout + byte_timeout) + (timeout + byte_timeout) + (3 * timeout + byte_timeout);
    EXPECT_LT(Clock::now() - start, 4 * hold + margin);
    uart_Close(holder);
    EXPECT_EQ(run_in_child([] { return press(qel_WriteDO, 2, 8, 0x22); }), 1);
    EXPECT_EQ(peer->coils(1, 0, 16), bits_of(0x2211, 16));
}

TEST_P(SerialLine, TwoProcessesWritingTakeTurnsAndLoseNothing)
{
    auto peer = start_peer(GetParam());
    use_layout(bus_line(*peer, GetParam(), "line", 200) + "1 do 8 @line\n2 do 8 @line coil=8\n");
    constexpr int presses = 15;
    auto writer = [](int32_t slot) {
        return [slot] {
            int failed = 0;
            for (uint32_t i = 1; i <= presses; ++i)
                failed += press(qel_WriteDO, slot, 8, i | static_cast<uint32_t>(slot) << 4) == 1 ? 0 : 1;
            return failed;
        };
    };
    pid_t first = start_child(writer(1));
    pid_t second = start_child(writer(2));
    EXPECT_EQ(wait_child(first), 0);
    EXPECT_EQ(wait_child(second), 0);
    // A garbled frame is not counted, and a lost write leaves another value.
    EXPECT_EQ(peer->requests_seen(), 2 * presses);
    EXPECT_EQ(peer->coils(1, 0, 16), bits_of((presses | 1 << 4) | (presses | 2 << 4) << 8, 16));
}

// A press that must wait out the window of an earlier alike request leaves
// the line to others meanwhile: a press to another module goes first.
TEST_P(SerialLine, AWaitForAnEarlierRepliesWindowLeavesTheLineToOthers)
{
    auto peer = start_peer(GetParam());
    // A window of 3 s, well past the start of the other press on a busy
    // machine, which waits for the first to have asked: were it first to
    // ask, it would go first anyway.
    use_layout(bus_line(*peer, GetParam(), "line", 1000) + "1 do 8 @line\n2 do 8 @line coil=8\n");
    ASSERT_EQ(press(qel_WriteDO, 1, 8, 0x01), 1);
    const pid_t again = start_child([] { return press(qel_WriteDO, 1, 8, 0x02); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const pid_t other = start_child([] { return press(qel_WriteDO, 2, 8, 0x03); });
    EXPECT_EQ(wait_child(other), 1);
    EXPECT_EQ(wait_child(again), 1);
    EXPECT_EQ(peer->request_addresses(), (std::vector<int>{0, 8, 0}))
        << "the other press waited behind the one that waited";
    EXPECT_EQ(peer->coils(1, 0, 16), bits_of(0x0302, 16));
}

INSTANTIATE_TEST_SUITE_P(Lines, SerialLine, ::testing::Values(Line::rtu, Line::rtutcp), line_name);

// A device server hands a module's late reply to whichever connection is
// open by then: here that of the next press, after the press that asked
// was killed while it waited.
using DeviceServer = QelsdkTest;

TEST_F(DeviceServer, LateReplyOnALaterConnectionIsTakenByNoPress)
{
    auto peer = ModbusPeer::device_server();
    use_layout("bus plc rtutcp " + peer->where() + " timeout=300\n1 do 8 @plc\n");
    // The reply comes 200 ms after the request, within the next press's
    // wait had that press sent its alike request at once.
    peer->behave(Behaviour::late, 200);
    const pid_t asker = start_child([] { return press(qel_WriteDO, 1, 8, 0xff); });
    for (const auto end = Clock::now() + std::chrono::seconds(20); peer->requests_seen() == 0 && Clock::now() < end;)
        usleep(1000);
    ASSERT_EQ(peer->requests_seen(), 1);
    kill(asker, SIGKILL);
    EXPECT_EQ(wait_child(asker), -1);
    // The late reply already due still goes out; this press gets none.
    peer->behave(Behaviour::silent);
    StderrCapture captured;
    EXPECT_EQ(press(qel_WriteDO, 1, 8, 0xff), 0);
    EXPECT_EQ(captured.Finish(), "qelsdk: bus plc (rtutcp " + peer->where() + "): no reply within 300 ms\n");
    EXPECT_EQ(peer->requests_seen(), 2);
}

// A port keeps the line's record open for the process's next one. A child
// forked meanwhile opens the record anew: with its parent's, it would hold
// the line under its parent's lock, and both would write on it at once.
TEST_F(DeviceServer, AChildForkedAfterAPressWaitsForTheLineItsParentHolds)
{
    auto peer = ModbusPeer::device_server();
    use_layout("bus plc rtutcp " + peer->where() + " timeout=50\n1 do 8 @plc\n2 do 8 @plc coil=8\n");
    ASSERT_EQ(press(qel_WriteDO, 1, 8, 0x01), 1);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = start_child([&] {
        char byte = 0;
        if (read(go[0], &byte, 1) != 1)
            return 2;
        StderrCapture captured;
        const int32_t result = press(qel_WriteDO, 1, 8, 0x02);
        return result == 0 && captured.Finish().find(": line busy: ") != std::string::npos ? 0 : 1;
    });
    QEL_HANDLE holder = uart_Open("");
    ASSERT_EQ(qel_WriteDO(holder, 2, 8, 0x03), 1);
    ASSERT_EQ(write(go[1], "x", 1), 1);
    EXPECT_EQ(wait_child(child), 0) << "the child wrote on the line its parent held";
    uart_Close(holder);
    close(go[0]);
    close(go[1]);
    EXPECT_EQ(peer->coils(1, 0, 16), bits_of(0x0301, 16));
}

} // namespace
} // namespace qelsdk_test
