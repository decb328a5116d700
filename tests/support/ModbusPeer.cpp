// Starts and drives support/modbus_peer.py: one control socket stands for
// the server's stdin and stdout, so a dead server is an error, not SIGPIPE.
#include "ModbusPeer.h"

#include "FreshLine.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* python = "/usr/bin/python3";
// Bounds only the wait for socat's pty pair; the wait for the server's first line falls under
// reply_limit.
constexpr auto start_limit = std::chrono::seconds(15);
constexpr auto reply_limit = std::chrono::seconds(10);

// Gives the word that behave() sends to the server. The normal case leaves the switch and shares
// the final return with any value outside the enumerators.
const char* behaviour_word(Behaviour behaviour)
{
    switch (behaviour) {
    case Behaviour::silent:
        return "silent";
    case Behaviour::exception:
        return "exception";
    case Behaviour::late:
        return "late";
    case Behaviour::forgetful:
        return "forgetful";
    case Behaviour::wrong_echo_address:
        return "wrong_echo_address";
    case Behaviour::wrong_echo_value:
        return "wrong_echo_value";
    case Behaviour::bad_crc:
        return "bad_crc";
    case Behaviour::other_unit:
        return "other_unit";
    case Behaviour::normal:
        break;
    }
    return "normal";
}

// Throws, so a failure inside start() unwinds through the factory's unique_ptr, and the destructor
// ends whatever was already running.
[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error("modbus peer: " + what);
}

// Runs argv with stdin and stdout on io (when >= 0) and stderr into log.
pid_t spawn(const std::vector<std::string>& arguments, int io, const std::string& log)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // Opened before the fork so that a failure can throw in the parent. O_CLOEXEC leaves the new
    // program only the copy on descriptor 2.
    const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (err < 0)
        fail("cannot create " + log + ": " + std::strerror(errno));
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(io >= 0 ? io : null, 0);
        ::dup2(io >= 0 ? io : null, 1);
        ::dup2(err, 2);
        ::execvp(argv[0], argv.data());
        // Descriptor 2 is the log by now, so a failed exec leaves its reason there for the
        // parent's error message.
        std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    ::close(err);
    // Tested after the log descriptor is closed, so a failed fork does not leak it.
    if (pid < 0)
        fail(std::string("fork: ") + std::strerror(errno));
    return pid;
}

// Signals the child, waits until it is reaped and sets the pid to -1, which makes a second call do
// nothing. The guard also keeps kill from getting 0 or -1, which address whole groups of
// processes.
void stop(pid_t& pid, int signal)
{
    if (pid <= 0)
        return;
    ::kill(pid, signal);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
}

// A true result has also reaped the child, so the caller must drop the pid: the number may soon
// belong to another process.
bool exited(pid_t pid)
{
    return ::waitpid(pid, nullptr, WNOHANG) == pid;
}

std::string read_all(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Joins the units with commas into one argument: 1, 2 and 17 become "1,2,17", and no units give an
// empty argument.
std::string unit_list(const ModbusPeerOptions& options)
{
    std::string units;
    for (int unit : options.units)
        units += (units.empty() ? "" : ",") + std::to_string(unit);
    return units;
}

} // namespace

bool operator==(const PeerRequest& a, const PeerRequest& b)
{
    return a.unit == b.unit && a.function == b.function && a.address == b.address &&
           a.count_or_value == b.count_or_value;
}

void PrintTo(const PeerRequest& request, std::ostream* out)
{
    *out << "{unit " << request.unit << ", fc " << request.function << ", address " << request.address << ", "
         << request.count_or_value << "}";
}

std::unique_ptr<ModbusPeer> ModbusPeer::tcp(ModbusPeerOptions options)
{
    // Owned before start() runs, so that a throw from it still reaches the destructor.
    std::unique_ptr<ModbusPeer> peer(new ModbusPeer);
    peer->start(options);
    return peer;
}

std::unique_ptr<ModbusPeer> ModbusPeer::rtu(ModbusPeerOptions options)
{
    std::unique_ptr<ModbusPeer> peer(new ModbusPeer);
    // Both members are set before start(), which reads them to decide whether to make a pty pair
    // and what kind to name to the server.
    peer->m_rtu = true;
    peer->m_kind = "rtu";
    peer->start(options);
    return peer;
}

std::unique_ptr<ModbusPeer> ModbusPeer::rtutcp(ModbusPeerOptions options)
{
    std::unique_ptr<ModbusPeer> peer(new ModbusPeer);
    peer->m_kind = "rtutcp";
    peer->start(options);
    return peer;
}

// Runs start() as an RTU peer first, which makes the pty pair and puts the server on one end, then
// starts the bridge script on the other. Only after that do the members change, so that bus_line()
// and where() describe the bridge's address and no longer the pty.
std::unique_ptr<ModbusPeer> ModbusPeer::device_server(ModbusPeerOptions options)
{
    std::unique_ptr<ModbusPeer> peer(new ModbusPeer);
    peer->m_rtu = true;
    peer->m_kind = "rtu";
    peer->start(options);
    // The server speaks RTU on its pty; the layout reaches it through the
    // device server on the other end.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        fail(std::string("socketpair: ") + std::strerror(errno));
    peer->m_bridge = spawn({python, DEVICE_SERVER_SCRIPT, peer->m_dir + "/bus"}, pair[1], peer->m_dir + "/bridge.log");
    ::close(pair[1]);
    // The parent's copy of the far end is closed by now, so a bridge that dies shows as end of
    // file in read_line().
    peer->m_bridge_io = pair[0];
    const std::string ready = peer->read_line(peer->m_bridge_io, peer->m_bridge_pending, "device server");
    if (ready.rfind("ready ", 0) != 0)
        fail("device server said '" + ready + "': " + read_all(peer->m_dir + "/bridge.log"));
    // Drops the six characters of "ready " and keeps the rest as the address.
    peer->m_where = ready.substr(6);
    peer->m_kind = "rtutcp";
    peer->m_rtu = false;
    return peer;
}

// Order matters here: the directory holds the links and logs, the pty pair must exist before the
// server is told to open its end, and m_where is known only from the server's first line.
void ModbusPeer::start(const ModbusPeerOptions& options)
{
    // mkdtemp writes the chosen name over the X's, hence a writable array. m_dir is set only on
    // success, so the destructor never removes a directory that was not made.
    char dir[] = "/tmp/modbus-peer.XXXXXX";
    if (::mkdtemp(dir) == nullptr)
        fail(std::string("mkdtemp: ") + std::strerror(errno));
    m_dir = dir;
    std::vector<std::string> argv = {python, MODBUS_PEER_SCRIPT};
    if (!options.journal.empty())
        argv.insert(argv.end(), {"--log", options.journal});
    argv.push_back(m_kind);

    const auto deadline = Clock::now() + start_limit;
    if (m_rtu) {
        // socat makes the line: the server opens one end, the client the other.
        const std::string module = m_dir + "/module", bus = m_dir + "/bus";
        m_socat = spawn({"socat", "pty,raw,echo=0,link=" + module, "pty,raw,echo=0,link=" + bus}, -1,
                        m_dir + "/socat.log");
        struct stat info {};
        // The links appear only once socat has made its ptys, and stat succeeds only when a link
        // leads to something, so both ends are usable after the loop.
        while (::stat(module.c_str(), &info) != 0 || ::stat(bus.c_str(), &info) != 0) {
            if (exited(m_socat)) {
                // exited() has reaped it, so the destructor must not signal this pid.
                m_socat = -1;
                fail("socat ended: " + read_all(m_dir + "/socat.log"));
            }
            if (Clock::now() > deadline)
                fail("socat made no pty pair in time");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Needs the link in place, since the record's name comes from the device behind it, and
        // comes before any client learns the path.
        ForgetEarlierLine(bus);
        argv.push_back(module);
    }
    // Completes the order kind, pty if any, units, coils, registers: units 1 and 2 with 16 coils
    // and 8 registers end in "1,2 16 8".
    argv.insert(argv.end(),
                {unit_list(options), std::to_string(options.coils), std::to_string(options.registers)});

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        fail(std::string("socketpair: ") + std::strerror(errno));
    m_server = spawn(argv, pair[1], m_dir + "/server.log");
    ::close(pair[1]);
    m_control = pair[0];

    // An empty command sends nothing and just waits for the line the server prints unasked.
    const std::string ready = command("");
    if (ready.rfind("ready ", 0) != 0)
        fail("unexpected first line '" + ready + "'" + log());
    m_where = ready.substr(6);
}

ModbusPeer::~ModbusPeer()
{
    // The bridge and the server use the ptys, so both end before socat takes the pair away. After
    // kill() m_server is -1 and its stop does nothing.
    stop(m_bridge, SIGKILL);
    if (m_bridge_io >= 0)
        ::close(m_bridge_io);
    stop(m_server, SIGKILL);
    if (m_control >= 0)
        ::close(m_control);
    // TERM lets socat remove its links.
    stop(m_socat, SIGTERM);
    // The error_code form reports failure without throwing, which a destructor must not do. The
    // logs go with the directory.
    std::error_code ignored;
    if (!m_dir.empty())
        std::filesystem::remove_all(m_dir, ignored);
}

std::string ModbusPeer::log() const
{
    return "\nserver log:\n" + read_all(m_dir + "/server.log");
}

// Sends line (none when empty) and returns the server's next line.
std::string ModbusPeer::command(const std::string& line)
{
    // kill() leaves the socket open, so the pid is what tells that nobody will answer.
    if (m_server <= 0)
        fail("'" + line + "' sent to a killed server");
    if (!line.empty()) {
        const std::string text = line + "\n";
        // A short send counts as a failure too, since the server would wait for the rest of the
        // line.
        if (::send(m_control, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
            fail("cannot send '" + line + "': " + std::strerror(errno) + log());
    }
    return read_line(m_control, m_pending, line.empty() ? "" : "'" + line + "'");
}

// Returns one line without its newline and keeps what follows in pending for the next call:
// "ok\nrea" returns "ok" and leaves "rea". Each descriptor therefore needs its own pending string.
std::string ModbusPeer::read_line(int fd, std::string& pending, const std::string& what)
{
    // One deadline for the whole line, so a slow trickle of bytes cannot extend it.
    const auto deadline = Clock::now() + reply_limit;
    for (;;) {
        const std::size_t end = pending.find('\n');
        if (end != std::string::npos) {
            std::string reply = pending.substr(0, end);
            pending.erase(0, end + 1);
            return reply;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd wait{fd, POLLIN, 0};
        // With no time left poll is skipped, because a negative timeout would make it wait
        // forever.
        const int ready = left.count() > 0 ? ::poll(&wait, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            fail((what.empty() ? std::string("server not ready") : "no answer to " + what) + " within " +
                 std::to_string(reply_limit.count()) + " s" + log());
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            fail("server ended while answering " + what + log());
        pending.append(buffer, static_cast<std::size_t>(got));
    }
}

// For an RTU peer and the name "main" this gives "bus main rtu", the pty path and "19200 8E1"; the
// other kinds end after the address.
std::string ModbusPeer::bus_line(const std::string& name) const
{
    return "bus " + name + " " + m_kind + " " + where() + (m_rtu ? " 19200 8E1" : "");
}

std::string ModbusPeer::where() const
{
    return m_rtu ? m_dir + "/bus" : m_where;
}

void ModbusPeer::expect_ok(const std::string& line)
{
    const std::string reply = command(line);
    if (reply != "ok")
        fail("'" + line + "' answered '" + reply + "'");
}

// Returns the words after "ok": "ok 00ff 0001" gives "00ff" and "0001", and a bare "ok" gives an
// empty vector. Any other first word throws.
std::vector<std::string> ModbusPeer::ok_words(const std::string& line)
{
    const std::string reply = command(line);
    std::istringstream in(reply);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    if (words.empty() || words.front() != "ok")
        fail("'" + line + "' answered '" + reply + "'");
    words.erase(words.begin());
    return words;
}

std::vector<bool> ModbusPeer::coils(int unit, int first, int count)
{
    const std::string line = "coils " + std::to_string(unit) + " " + std::to_string(first) + " " +
                             std::to_string(count);
    const std::vector<std::string> words = ok_words(line);
    // The coils come as one word of digits, absent when count is 0, so "ok 0110" reads as false,
    // true, true, false.
    const std::string text = words.empty() ? "" : words.front();
    if (words.size() > 1 || text.size() != static_cast<std::size_t>(count))
        fail("'" + line + "' answered " + std::to_string(text.size()) + " coils");
    std::vector<bool> bits;
    for (char c : text)
        bits.push_back(c == '1');
    return bits;
}

void ModbusPeer::set_coils(int unit, int first, const std::vector<bool>& bits)
{
    // Three bits 1, 0, 1 from coil 4 of unit 1 are sent as "set 1 4 101".
    std::string line = "set " + std::to_string(unit) + " " + std::to_string(first) + " ";
    for (bool bit : bits)
        line += bit ? '1' : '0';
    expect_ok(line);
}

std::vector<std::uint16_t> ModbusPeer::registers(int unit, int first, int count)
{
    const std::string line = "regs " + std::to_string(unit) + " " + std::to_string(first) + " " +
                             std::to_string(count);
    const std::vector<std::string> words = ok_words(line);
    if (words.size() != static_cast<std::size_t>(count))
        fail("'" + line + "' answered " + std::to_string(words.size()) + " registers");
    std::vector<std::uint16_t> values;
    // Words are hexadecimal without a prefix, so "00ff" becomes 255.
    for (const std::string& word : words)
        values.push_back(static_cast<std::uint16_t>(std::stoul(word, nullptr, 16)));
    return values;
}

void ModbusPeer::set_registers(int unit, int first, const std::vector<std::uint16_t>& words)
{
    std::string line = "setregs " + std::to_string(unit) + " " + std::to_string(first);
    for (std::uint16_t word : words) {
        char hex[8];
        // A space, four digits and the terminator take six of the eight bytes; 255 is written as "
        // 00ff".
        std::snprintf(hex, sizeof hex, " %04x", static_cast<unsigned>(word));
        line += hex;
    }
    expect_ok(line);
}

int ModbusPeer::requests_seen()
{
    const std::vector<std::string> words = ok_words("seen");
    if (words.size() != 1)
        fail("'seen' answered no single count");
    return std::stoi(words.front());
}

std::vector<PeerRequest> ModbusPeer::requests()
{
    std::vector<PeerRequest> received;
    for (const std::string& word : ok_words("requests")) {
        PeerRequest request{};
        char end = 0;
        // The extra %c catches trailing text: "1,5,20,255" converts exactly four items, while
        // "1,5,20,255x" converts five and is refused.
        if (std::sscanf(word.c_str(), "%d,%d,%d,%d%c", &request.unit, &request.function, &request.address,
                        &request.count_or_value, &end) != 4)
            fail("'requests' answered '" + word + "'");
        received.push_back(request);
    }
    return received;
}

std::vector<int> ModbusPeer::request_addresses()
{
    std::vector<int> addresses;
    for (const PeerRequest& request : requests())
        addresses.push_back(request.address);
    return addresses;
}

void ModbusPeer::clear_requests()
{
    expect_ok("clear");
}

void ModbusPeer::behave(Behaviour behaviour, int delay_ms)
{
    // The delay is sent with every behaviour, so the command has the same three words each time.
    expect_ok(std::string("behave ") + behaviour_word(behaviour) + " " + std::to_string(delay_ms));
}

void ModbusPeer::refuse(int unit)
{
    expect_ok("refuse " + std::to_string(unit));
}

void ModbusPeer::refuse_after(int answered, int exception_code)
{
    expect_ok("refuse_after " + std::to_string(answered) + " " + std::to_string(exception_code));
}

void ModbusPeer::kill()
{
    // Only the server ends: a pty pair and the log directory stay until destruction, while later
    // commands throw.
    stop(m_server, SIGKILL);
}
