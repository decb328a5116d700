// A Modbus server for tests, independent of the library under test: Debian's
// pymodbus run by the host's /usr/bin/python3 (support/modbus_peer.py), on a
// free port of 127.0.0.1 or on one end of a fresh pseudo-terminal pair made
// by socat, or RTU frames on a free port of 127.0.0.1 as a serial device
// server's raw port carries them. Its coils and holding registers are read and written over a
// control pipe, never over Modbus, so a test sees what the module really
// holds.
//
// Each peer is one server process (and one socat for RTU), stopped by its
// process id when the peer is destroyed. The factories return once the
// server serves; any failure of the fixture throws std::runtime_error with
// the server's own log, which fails the test that uses it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

struct ModbusPeerOptions {
    std::vector<int> units{1};  // the unit ids that answer; others stay silent
    int coils = 2048;           // coils of each unit, from address 0
    int registers = 2048;       // holding registers of each unit, from address 0
    // When set, the file the server appends a line to for each write a
    // request applied: "TIME write UNIT FUNCTION ADDRESS COUNT VALUES", see
    // support/modbus_peer.py. The braces let a brace list leave it out
    // without g++'s missing-initializer warning.
    std::string journal{};
};

// How the server treats requests.
enum class Behaviour {
    normal,     // answers at once
    silent,     // receives, answers nothing
    exception,  // refuses every request with exception 4, stores nothing
    late,       // handles and answers each request delay_ms after it came
    // The faults below touch writes (functions 5, 6, 15, 16) alone; reads
    // are answered from the store.
    forgetful,           // answers each write with its normal echo, stores nothing
    wrong_echo_address,  // applies each write, echoes an address one higher
    // Applies each write; the echo carries the other coil word (5), the
    // value xor 1 (6) or a quantity one higher (15, 16).
    wrong_echo_value,
    // Handles every request, and on RTU framing answers it with the CRC's
    // last byte inverted, or as the next unit with a good CRC.
    bad_crc,
    other_unit,
};

// One good frame the server received. count_or_value is the quantity of
// coils or registers, or for function 5 the coil's word as on the wire
// (0xFF00 on, 0 off) and for 6 the register's value.
struct PeerRequest {
    int unit;
    int function;
    int address;
    int count_or_value;
};
bool operator==(const PeerRequest& a, const PeerRequest& b);
void PrintTo(const PeerRequest& request, std::ostream* out);

class ModbusPeer {
public:
    using Behaviour = ::Behaviour;

    static std::unique_ptr<ModbusPeer> tcp(ModbusPeerOptions options = {});
    static std::unique_ptr<ModbusPeer> rtu(ModbusPeerOptions options = {});
    static std::unique_ptr<ModbusPeer> rtutcp(ModbusPeerOptions options = {});
    // The RTU server on a pty behind a serial device server of the test's
    // own (support/device_server.py), which hands the line's bytes to the
    // newest connection: an rtutcp line, whose late replies reach whichever
    // connection is open.
    static std::unique_ptr<ModbusPeer> device_server(ModbusPeerOptions options = {});
    ~ModbusPeer();
    ModbusPeer(const ModbusPeer&) = delete;
    ModbusPeer& operator=(const ModbusPeer&) = delete;

    // A layout line declaring this server as bus NAME:
    // "bus NAME tcp 127.0.0.1:PORT", "bus NAME rtu /path 19200 8E1" or
    // "bus NAME rtutcp 127.0.0.1:PORT".
    std::string bus_line(const std::string& name) const;
    // "127.0.0.1:PORT", or the path of the pty end a client opens.
    std::string where() const;

    // The unit's coils first .. first + count - 1 from the server's store.
    std::vector<bool> coils(int unit, int first, int count);
    // Stores bits from coil first, as if the module had been written.
    void set_coils(int unit, int first, const std::vector<bool>& bits);
    // The unit's holding registers first .. first + count - 1.
    std::vector<std::uint16_t> registers(int unit, int first, int count);
    // Stores words from register first, as if the module had been written.
    void set_registers(int unit, int first, const std::vector<std::uint16_t>& words);
    // Modbus requests received so far with a good frame, for any unit,
    // answered or not.
    int requests_seen();
    // Those requests in the order they came, since the start or the last
    // clear_requests() (the last 65536 of them).
    std::vector<PeerRequest> requests();
    // Their first coils or registers, in that order.
    std::vector<int> request_addresses();
    void clear_requests();
    // How the server treats the requests that come from now on (a late
    // answer already due still goes out).
    void behave(Behaviour behaviour, int delay_ms = 0);
    // From now on unit (one of the options' units) refuses every request
    // with exception 4, whatever the behaviour; the other units are as
    // they were.
    void refuse(int unit);
    // Of the requests the server answers from now on, for any unit, the
    // first `answered` are treated as the behaviour says and every later
    // one is refused with exception_code (2: illegal data address),
    // whatever the behaviour. Requests a silent server or an absent unit
    // leaves unanswered do not count.
    void refuse_after(int answered, int exception_code = 2);

    // SIGKILLs the server now; the pty pair of an RTU peer stays, silent.
    void kill();
    pid_t pid() const { return m_server; }

private:
    ModbusPeer() = default;
    void start(const ModbusPeerOptions& options);
    std::string command(const std::string& line);
    // The next line from fd, of a process that started with what.
    std::string read_line(int fd, std::string& pending, const std::string& what);
    // Sends line and fails unless the server answers "ok".
    void expect_ok(const std::string& line);
    // Sends line and returns the words after an "ok" answer.
    std::vector<std::string> ok_words(const std::string& line);
    std::string log() const;

    std::string m_kind = "tcp"; // as the server's command line and the layout name it
    bool m_rtu = false;         // on a pty
    std::string m_dir;    // scratch directory: logs, pty links
    std::string m_where;  // from the server's "ready" line
    pid_t m_server = -1;
    pid_t m_socat = -1;
    pid_t m_bridge = -1;  // the device server, when there is one
    int m_bridge_io = -1; // its stdin and stdout
    std::string m_bridge_pending;
    int m_control = -1;  // the server's stdin and stdout
    std::string m_pending;
};
