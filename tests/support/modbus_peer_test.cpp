// The test peer itself, checked with independent clients (Debian's mbpoll,
// and libmodbus sending raw frames so that every byte of a reply shows):
// what a client writes is what coils() and registers() report, units keep
// stores of their own, and the behaviours really change what goes on the
// wire.
#include "ModbusPeer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <modbus/modbus.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using Make = std::function<std::unique_ptr<ModbusPeer>(ModbusPeerOptions)>;

struct Transport {
    const char* name;
    Make make;
};

void PrintTo(const Transport& transport, std::ostream* out)
{
    *out << transport.name;
}

struct ClientRun {
    int status = -1;
    std::string output;
    std::chrono::milliseconds took{0};
};

// mbpoll on the peer: unit, 0-based first coil, timeout in seconds, then
// "-c N" to read N coils or values to write.
ClientRun mbpoll(ModbusPeer& peer, bool rtu, int unit, int first, double timeout, const std::string& rest)
{
    std::string where = peer.where();
    std::string target;
    if (rtu) {
        target = "-m rtu -b 19200 -P even " + where;
    } else {
        const std::size_t colon = where.rfind(':');
        target = "-m tcp -p " + where.substr(colon + 1) + " " + where.substr(0, colon);
    }
    char options[96];
    std::snprintf(options, sizeof options, "mbpoll -1 -0 -t 0 -a %d -r %d -o %.2f ", unit, first, timeout);
    const std::string line = options + target + " " + rest + " 2>&1";
    ClientRun run;
    const auto start = Clock::now();
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        run.output += buffer;
    const int status = ::pclose(pipe);
    run.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::vector<bool> bits(const std::string& text)
{
    std::vector<bool> out;
    for (char c : text)
        out.push_back(c == '1');
    return out;
}

// A TCP connection to "127.0.0.1:PORT", or -1.
int connect_to(const std::string& where)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(where.substr(where.rfind(':') + 1))));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// How a client frames its requests: MBAP on TCP, RTU on the pty, or RTU
// frames on a TCP connection, as to a device server's raw port.
enum class Framing { tcp, rtu, rtu_over_tcp };

// libmodbus on the peer, sending each request as written and returning the
// reply as it came, which libmodbus's own write calls would not check.
class Client {
public:
    Client(const ModbusPeer& peer, bool rtu, double timeout = 1.0)
        : Client(peer, rtu ? Framing::rtu : Framing::tcp, timeout)
    {
    }
    Client(const ModbusPeer& peer, Framing framing, double timeout = 1.0) : m_rtu(framing != Framing::tcp)
    {
        const std::string where = peer.where();
        if (framing == Framing::rtu) {
            m_modbus = modbus_new_rtu(where.c_str(), 19200, 'E', 8, 1);
        } else if (framing == Framing::rtu_over_tcp) {
            // libmodbus has no such backend; its RTU context reads and
            // writes whatever descriptor it is given.
            m_modbus = modbus_new_rtu("/dev/null", 19200, 'E', 8, 1);
        } else {
            const std::size_t colon = where.rfind(':');
            m_modbus = modbus_new_tcp(where.substr(0, colon).c_str(), std::stoi(where.substr(colon + 1)));
        }
        const auto micros = static_cast<std::uint32_t>(timeout * 1e6);
        if (m_modbus == nullptr || modbus_set_response_timeout(m_modbus, micros / 1000000, micros % 1000000) != 0)
            throw std::runtime_error("libmodbus cannot reach " + where + ": " + modbus_strerror(errno));
        const int socket = framing == Framing::rtu_over_tcp ? connect_to(where) : -1;
        if (framing == Framing::rtu_over_tcp ? socket < 0 || modbus_set_socket(m_modbus, socket) != 0
                                             : modbus_connect(m_modbus) != 0)
            throw std::runtime_error("libmodbus cannot reach " + where + ": " + modbus_strerror(errno));
    }
    ~Client()
    {
        if (m_modbus == nullptr)
            return;
        // A socket under an RTU context is closed as such.
        if (const int socket = modbus_get_socket(m_modbus); socket >= 0)
            ::close(socket);
        modbus_set_socket(m_modbus, -1);
        modbus_free(m_modbus);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Sends to unit the PDU given in hex digits (spaces allowed) and returns
    // the reply's PDU in lowercase hex, empty when none came.
    std::string ask(int unit, const std::string& pdu)
    {
        std::vector<std::uint8_t> request{static_cast<std::uint8_t>(unit)};
        std::string digits;
        for (char c : pdu)
            if (c != ' ')
                digits += c;
        for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
            request.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
        // An RTU reply from another unit than the context's is dropped.
        modbus_set_slave(m_modbus, unit);
        if (modbus_send_raw_request(m_modbus, request.data(), static_cast<int>(request.size())) < 0)
            return "";
        std::uint8_t reply[MODBUS_MAX_ADU_LENGTH];
        const int got = modbus_receive_confirmation(m_modbus, reply);
        m_error = got < 0 ? errno : 0;
        const int header = modbus_get_header_length(m_modbus);
        const int crc = m_rtu ? 2 : 0;
        std::string hex;
        for (int i = header; i < got - crc; ++i) {
            char byte[3];
            std::snprintf(byte, sizeof byte, "%02x", reply[i]);
            hex += byte;
        }
        return hex;
    }

    // The libmodbus error of the last ask, 0 when a reply came.
    int error() const { return m_error; }

private:
    bool m_rtu;
    modbus_t* m_modbus = nullptr;
    int m_error = 0;
};

struct Exchange {
    const char* request;  // function code and data, in hex
    const char* reply;    // the PDU that must come back, in hex
};

void expect_replies(Client& client, int unit, const std::vector<Exchange>& exchanges)
{
    for (const Exchange& exchange : exchanges)
        EXPECT_EQ(client.ask(unit, exchange.request), exchange.reply) << "request " << exchange.request;
}

class ModbusPeerTest : public testing::TestWithParam<Transport> {
protected:
    bool rtu() const { return std::string(GetParam().name) == "rtu"; }
};

TEST_P(ModbusPeerTest, AWriteByAnotherClientIsInThatUnitsStoreOnly)
{
    auto peer = GetParam().make({{1, 3}, 64});
    const ClientRun write = mbpoll(*peer, rtu(), 3, 5, 1.0, "1 0 1");
    ASSERT_EQ(write.status, 0) << write.output;
    EXPECT_EQ(peer->coils(3, 4, 5), bits("01010"));
    EXPECT_EQ(peer->coils(1, 0, 64), std::vector<bool>(64, false));
    EXPECT_EQ(peer->requests_seen(), 1);

    // And the store is what a reading client gets.
    peer->set_coils(1, 60, bits("1001"));
    const ClientRun read = mbpoll(*peer, rtu(), 1, 60, 1.0, "-c 4");
    ASSERT_EQ(read.status, 0) << read.output;
    EXPECT_NE(read.output.find("[60]: \t1\n[61]: \t0\n[62]: \t0\n[63]: \t1\n"), std::string::npos)
        << read.output;
}

TEST_P(ModbusPeerTest, AnAbsentUnitIsSeenButNeverAnswers)
{
    auto peer = GetParam().make({{1}, 16});
    const ClientRun write = mbpoll(*peer, rtu(), 9, 0, 0.3, "1");
    EXPECT_NE(write.status, 0) << write.output;
    EXPECT_EQ(peer->requests_seen(), 1);
    EXPECT_EQ(peer->coils(1, 0, 1), bits("0"));
}

struct Refusal {
    Behaviour behaviour;
    const char* name;
};

TEST_P(ModbusPeerTest, SilentAndExceptionStoreNothingAndConfirmNothing)
{
    for (const Refusal refusal : {Refusal{Behaviour::silent, "silent"}, Refusal{Behaviour::exception, "exception"}}) {
        SCOPED_TRACE(refusal.name);
        auto peer = GetParam().make({{1}, 16});
        peer->behave(refusal.behaviour);
        const ClientRun write = mbpoll(*peer, rtu(), 1, 2, 0.3, "1 1");
        EXPECT_NE(write.status, 0) << write.output;
        EXPECT_EQ(peer->coils(1, 0, 4), bits("0000"));
        EXPECT_EQ(peer->requests_seen(), 1);
        // Back to normal, the same write goes through.
        peer->behave(Behaviour::normal);
        EXPECT_EQ(mbpoll(*peer, rtu(), 1, 2, 1.0, "1 1").status, 0);
        EXPECT_EQ(peer->coils(1, 0, 4), bits("0011"));
    }
}

TEST_P(ModbusPeerTest, LateAnswersComeAfterTheDelayAndAClientThatGaveUpMissesThem)
{
    auto peer = GetParam().make({{1}, 16});
    peer->behave(Behaviour::late, 400);
    const ClientRun patient = mbpoll(*peer, rtu(), 1, 0, 3.0, "1");
    EXPECT_EQ(patient.status, 0) << patient.output;
    EXPECT_GE(patient.took.count(), 400);

    const ClientRun hasty = mbpoll(*peer, rtu(), 1, 1, 0.1, "1");
    EXPECT_NE(hasty.status, 0) << hasty.output;
    EXPECT_EQ(peer->coils(1, 0, 2), bits("10"));
    // The late write lands when its answer goes out.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(peer->coils(1, 0, 2), bits("11"));
}

TEST_P(ModbusPeerTest, AKilledServerAnswersNoClientAndNoControl)
{
    auto peer = GetParam().make({{1}, 16});
    ASSERT_EQ(mbpoll(*peer, rtu(), 1, 0, 1.0, "1").status, 0);
    peer->kill();
    const ClientRun write = mbpoll(*peer, rtu(), 1, 0, 0.3, "0");
    EXPECT_NE(write.status, 0) << write.output;
    EXPECT_THROW(peer->coils(1, 0, 1), std::runtime_error);
}

TEST_P(ModbusPeerTest, EachWriteFunctionEchoesAndLandsAtItsZeroBasedAddress)
{
    auto peer = GetParam().make({{1, 3}, 8, 8});
    Client client(*peer, rtu());
    expect_replies(client, 3,
                   {
                       {"0f 0000 0003 01 05", "0f00000003"},
                       {"05 0006 ff00", "050006ff00"},
                       {"05 0000 0000", "0500000000"},
                       {"10 0001 0002 04 beef 0001", "1000010002"},
                       {"06 0007 12ab", "06000712ab"},
                       // One past the last coil or register is out of range.
                       {"06 0008 0001", "8602"},
                       {"10 0007 0002 04 0001 0002", "9002"},
                       {"05 0008 ff00", "8502"},
                       {"03 0000 0008", "0310" "0000beef00010000" "00000000000012ab"},
                       {"01 0000 0008", "010144"},
                   });
    EXPECT_EQ(peer->coils(3, 0, 8), bits("00100010"));
    EXPECT_EQ(peer->registers(3, 0, 8), (std::vector<std::uint16_t>{0, 0xbeef, 1, 0, 0, 0, 0, 0x12ab}));
    EXPECT_EQ(peer->registers(1, 0, 8), std::vector<std::uint16_t>(8, 0));
    EXPECT_EQ(peer->coils(1, 0, 8), bits("00000000"));
}

TEST_P(ModbusPeerTest, StoredRegistersAreWhatAClientReadsAndStayInRange)
{
    auto peer = GetParam().make({{1}, 16, 8});
    peer->set_registers(1, 2, {0x00ff, 0xa5a5});
    EXPECT_EQ(peer->registers(1, 1, 3), (std::vector<std::uint16_t>{0, 0x00ff, 0xa5a5}));
    Client client(*peer, rtu());
    EXPECT_EQ(client.ask(1, "03 0001 0003"), "0306000000ffa5a5");
    // The coils keep their own count.
    EXPECT_EQ(client.ask(1, "01 0008 0008"), "010100");
    EXPECT_THROW(peer->set_registers(1, 7, {1, 2}), std::runtime_error);
    EXPECT_THROW(peer->registers(1, 0, 9), std::runtime_error);
    EXPECT_THROW(peer->set_coils(1, 15, bits("11")), std::runtime_error);
    EXPECT_EQ(peer->registers(1, 7, 1), std::vector<std::uint16_t>{0});
}

TEST_P(ModbusPeerTest, RequestsAreListedInOrderUntilCleared)
{
    auto peer = GetParam().make({{1, 2}, 16, 16});
    Client client(*peer, rtu(), 0.3);
    client.ask(1, "0f 0004 0003 01 05");
    client.ask(2, "05 0002 ff00");
    client.ask(2, "05 0003 0000");
    client.ask(1, "06 0007 1234");
    client.ask(1, "10 0001 0002 04 beef 0001");
    client.ask(2, "03 0000 0005");
    EXPECT_EQ(client.ask(9, "01 0000 0010"), "");
    EXPECT_EQ(peer->requests(), (std::vector<PeerRequest>{{1, 15, 4, 3},
                                                          {2, 5, 2, 0xff00},
                                                          {2, 5, 3, 0},
                                                          {1, 6, 7, 0x1234},
                                                          {1, 16, 1, 2},
                                                          {2, 3, 0, 5},
                                                          {9, 1, 0, 16}}));
    peer->clear_requests();
    EXPECT_EQ(peer->requests(), std::vector<PeerRequest>{});
    client.ask(1, "01 0000 0002");
    EXPECT_EQ(peer->requests(), (std::vector<PeerRequest>{{1, 1, 0, 2}}));
    EXPECT_EQ(peer->requests_seen(), 8);
}

struct EchoFault {
    Behaviour behaviour;
    const char* name;
    bool stores;
    std::vector<const char*> echoes;  // the replies to writes, in order
};

TEST_P(ModbusPeerTest, EchoFaultsGarbleTheEchoOfEachWriteAndLeaveReadsAlone)
{
    const std::vector<const char*> writes = {"05 0002 ff00", "06 0003 1234", "0f 0004 0002 01 03",
                                             "10 0005 0002 04 aaaa 5555"};
    const std::vector<EchoFault> faults = {
        {Behaviour::normal, "normal", true, {"050002ff00", "0600031234", "0f00040002", "1000050002"}},
        {Behaviour::forgetful, "forgetful", false, {"050002ff00", "0600031234", "0f00040002", "1000050002"}},
        {Behaviour::wrong_echo_address,
         "wrong_echo_address",
         true,
         {"050003ff00", "0600041234", "0f00050002", "1000060002"}},
        {Behaviour::wrong_echo_value,
         "wrong_echo_value",
         true,
         {"0500020000", "0600031235", "0f00040003", "1000050003"}},
    };
    for (const EchoFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        auto peer = GetParam().make({{1}, 8, 8});
        // What the store held before shows through the reads.
        peer->set_coils(1, 0, bits("10000001"));
        peer->set_registers(1, 0, {0x0101, 0, 0, 0, 0, 0, 0, 0x0707});
        peer->behave(fault.behaviour);
        Client client(*peer, rtu());
        for (std::size_t i = 0; i < writes.size(); ++i)
            EXPECT_EQ(client.ask(1, writes[i]), fault.echoes[i]) << "request " << writes[i];
        if (fault.stores)
            expect_replies(client, 1,
                           {{"01 0000 0008", "0101b5"},
                            {"03 0000 0008", "0310" "0101000000001234" "0000aaaa55550707"}});
        else
            expect_replies(client, 1,
                           {{"01 0000 0008", "010181"},
                            {"03 0000 0008", "0310" "0101000000000000" "0000000000000707"}});
    }
}

struct Allowance {
    int answered;
    int code;
};

TEST_P(ModbusPeerTest, RefuseAfterAnswersSoManyRequestsThenRefusesEveryOne)
{
    for (const Allowance allowance : {Allowance{2, 2}, Allowance{0, 4}}) {
        SCOPED_TRACE(testing::Message() << "after " << allowance.answered << ", code " << allowance.code);
        auto peer = GetParam().make({{1, 2}, 8, 8});
        Client client(*peer, rtu());
        // A request before the command does not count.
        ASSERT_EQ(client.ask(2, "05 0007 ff00"), "050007ff00");
        if (allowance.code == 2)
            peer->refuse_after(allowance.answered);
        else
            peer->refuse_after(allowance.answered, allowance.code);
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", allowance.code);
        const std::string code = hex;
        // The channels alternate between the units, which share one count.
        std::vector<bool> held[2] = {std::vector<bool>(4), std::vector<bool>(4)};
        for (int channel = 0; channel < 4; ++channel) {
            const std::string write = "05000" + std::to_string(channel) + "ff00";
            const bool answered = channel < allowance.answered;
            EXPECT_EQ(client.ask(1 + channel % 2, write), answered ? write : "85" + code) << "request " << write;
            held[channel % 2][static_cast<std::size_t>(channel)] = answered;
        }
        EXPECT_EQ(client.ask(1, "01 0000 0001"), "81" + code);
        EXPECT_EQ(peer->coils(1, 0, 4), held[0]);
        EXPECT_EQ(peer->coils(2, 0, 4), held[1]);
        EXPECT_EQ(peer->requests().size(), 6u);
    }
}

TEST_P(ModbusPeerTest, TheJournalHasALineForEachAppliedWriteWithBitsOrWords)
{
    char dir[] = "/tmp/modbus-peer-journal.XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string journal = std::string(dir) + "/server.txt";
    auto peer = GetParam().make({{1}, 16, 16, journal});
    Client client(*peer, rtu());
    const double before = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    client.ask(1, "0f 0004 0003 01 05");
    client.ask(1, "05 0002 ff00");
    client.ask(1, "10 0001 0002 04 beef 0001");
    client.ask(1, "06 0007 00ab");
    const double after = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    // Neither the commands nor a forgotten or refused write are applied by a request.
    peer->set_coils(1, 0, bits("1"));
    peer->set_registers(1, 0, {1});
    peer->behave(Behaviour::forgetful);
    client.ask(1, "06 0000 0002");
    peer->behave(Behaviour::exception);
    client.ask(1, "06 0000 0003");

    std::ifstream in(journal);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        const std::size_t space = line.find(' ');
        const double time = std::stod(line.substr(0, space));
        EXPECT_GE(time, before) << line;
        EXPECT_LE(time, after) << line;
        lines.push_back(line.substr(space + 1));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"write 1 15 4 3 101", "write 1 5 2 1 1", "write 1 16 1 2 beef,0001",
                                               "write 1 6 7 1 00ab"}));
    peer.reset();
    std::remove(journal.c_str());
    ::rmdir(dir);
}

// RTU frames on TCP, straight to the server and through the device server
// in front of its pty: the same replies as on the pty, byte for byte.
struct RawPort {
    const char* name;
    Make make;
};

class ModbusPeerRawPort : public testing::TestWithParam<RawPort> {};

TEST_P(ModbusPeerRawPort, AnswersRtuFramesAsOnASerialLine)
{
    auto peer = GetParam().make({{1, 3}, 8, 8});
    EXPECT_EQ(peer->bus_line("gw"), "bus gw rtutcp " + peer->where());
    Client client(*peer, Framing::rtu_over_tcp);
    expect_replies(client, 3,
                   {{"0f 0002 0004 01 0b", "0f00020004"}, {"01 0000 0008", "01012c"}, {"06 0001 beef", "060001beef"}});
    EXPECT_EQ(peer->coils(3, 0, 8), bits("00110100"));
    EXPECT_EQ(peer->registers(3, 0, 2), (std::vector<std::uint16_t>{0, 0xbeef}));
    EXPECT_EQ(peer->coils(1, 0, 8), bits("00000000"));
}

// Reads from fd until count bytes came or a generous time passed.
std::vector<std::uint8_t> read_bytes(int fd, std::size_t count)
{
    std::vector<std::uint8_t> got;
    for (const auto end = Clock::now() + std::chrono::seconds(10); got.size() < count && Clock::now() < end;) {
        pollfd wait{fd, POLLIN, 0};
        std::uint8_t buffer[16];
        if (::poll(&wait, 1, 100) > 0) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.insert(got.end(), buffer, buffer + n);
        }
    }
    return got;
}

using Bytes = std::vector<std::uint8_t>;

// Write Single Coil 3 on of unit 1, with its CRC.
const Bytes coil_3_on = {0x01, 0x05, 0x00, 0x03, 0xff, 0x00, 0x7c, 0x3a};

struct FrameFault {
    Behaviour behaviour;
    const char* name;
    Bytes reply; // the whole frame, as it comes
};

TEST_P(ModbusPeerRawPort, FrameFaultsSpoilTheReplyAndStoreTheWrite)
{
    const FrameFault faults[] = {
        {Behaviour::normal, "normal", coil_3_on},
        {Behaviour::bad_crc, "bad_crc", {0x01, 0x05, 0x00, 0x03, 0xff, 0x00, 0x7c, 0xc5}},
        {Behaviour::other_unit, "other_unit", {0x02, 0x05, 0x00, 0x03, 0xff, 0x00, 0x7c, 0x09}},
    };
    for (const FrameFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        auto peer = GetParam().make({{1, 2}, 8, 8});
        peer->behave(fault.behaviour);
        const int fd = connect_to(peer->where());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, coil_3_on.data(), coil_3_on.size()), static_cast<ssize_t>(coil_3_on.size()));
        EXPECT_EQ(read_bytes(fd, fault.reply.size()), fault.reply);
        ::close(fd);
        // The unit took it all the same.
        EXPECT_EQ(peer->coils(1, 0, 8), bits("00010000"));
        EXPECT_EQ(peer->coils(2, 0, 8), bits("00000000"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ModbusPeerRawPort,
    testing::Values(RawPort{"rtutcp", [](ModbusPeerOptions o) { return ModbusPeer::rtutcp(o); }},
                    RawPort{"device_server", [](ModbusPeerOptions o) { return ModbusPeer::device_server(o); }}),
    [](const testing::TestParamInfo<RawPort>& info) { return std::string(info.param.name); });

// The device server hands the line's bytes to its newest connection: a
// late reply to a request on the first goes to the second.
TEST(ModbusPeerDeviceServer, ALateReplyGoesToTheNewestConnection)
{
    auto peer = ModbusPeer::device_server({{1}, 8, 8});
    // Long past the asker's wait, so that the second connection is open
    // by then on a busy machine too.
    peer->behave(Behaviour::late, 1000);
    Client asker(*peer, Framing::rtu_over_tcp, 0.05);
    EXPECT_EQ(asker.ask(1, "05 0001 ff00"), "");
    EXPECT_EQ(asker.error(), ETIMEDOUT);
    const int newest = connect_to(peer->where());
    ASSERT_GE(newest, 0);
    // The echo with its CRC.
    const Bytes echo = {0x01, 0x05, 0x00, 0x01, 0xff, 0x00, 0xdd, 0xfa};
    EXPECT_EQ(read_bytes(newest, echo.size()), echo);
    ::close(newest);
}

INSTANTIATE_TEST_SUITE_P(Transports, ModbusPeerTest,
                         testing::Values(Transport{"tcp", [](ModbusPeerOptions o) { return ModbusPeer::tcp(o); }},
                                         Transport{"rtu", [](ModbusPeerOptions o) { return ModbusPeer::rtu(o); }}),
                         [](const testing::TestParamInfo<Transport>& info) { return std::string(info.param.name); });

} // namespace
