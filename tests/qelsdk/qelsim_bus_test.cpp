// The qelsim program on Modbus buses, run as a user runs it, against a real
// Modbus server: check opens nothing, show and watch read modules back,
// reset clears them, and a module that does not answer is reported.
#include "fixture.h"

#include "ModbusPeer.h"

#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qelsdk_test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How one run of the program ended. status is its exit code, or -1 if a signal ended it; took
// counts from the moment the caller names, not from the call of finish().
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
    milliseconds took{0};
};

class QelsimBusTest : public QelsdkTest {
protected:
    // waitpid gives 0 only for a child that still runs. For one that finish() has reaped it gives
    // -1, so a pid no longer ours is not signalled.
    void TearDown() override
    {
        // A watch left running by a failed assertion.
        for (pid_t pid : running_)
            if (waitpid(pid, nullptr, WNOHANG) == 0) {
                ::kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        QelsdkTest::TearDown();
    }

    // Starts qelsim with arguments, its output going to files of the test.
    pid_t start(const std::vector<std::string> &arguments)
    {
        // The pointers lead into the caller's strings, which stay alive until execv has copied
        // them. execv takes non-const pointers but does not change the text.
        std::vector<char *> argv{const_cast<char *>(QELSIM_PROGRAM)};
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        // Every start writes to the same two files and truncates them, so a test runs one program
        // at a time and takes the output of one before it starts the next.
        const std::string out = (base_ / "out").string(), err = (base_ / "err").string();
        const pid_t pid = fork();
        if (pid == 0) {
            const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out_fd, 1);
            dup2(err_fd, 2);
            execv(argv[0], argv.data());
            // Reached only when execv failed. _exit leaves out the exit handlers and stream
            // buffers the child copied from the test program, and 127 then shows up as the status.
            _exit(127);
        }
        running_.push_back(pid);
        return pid;
    }

    // Reaps the program; one that hangs is killed after a bound, and fails.
    Outcome finish(pid_t pid, Clock::time_point since)
    {
        Outcome outcome;
        int status = 0;
        const auto end = Clock::now() + std::chrono::seconds(30);
        // Polls instead of blocking in waitpid, so that the 30 second bound can be kept. A killed
        // program did not exit by itself, so its status becomes -1.
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (Clock::now() > end) {
                ::kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "qelsim did not end; killed";
                break;
            }
            std::this_thread::sleep_for(milliseconds(5));
        }
        outcome.took = std::chrono::duration_cast<milliseconds>(Clock::now() - since);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.out = read_text(base_ / "out");
        outcome.err = read_text(base_ / "err");
        return outcome;
    }

    // Runs the program to its end. The clock is read before the fork, so took includes starting
    // the program.
    Outcome qelsim(const std::vector<std::string> &arguments)
    {
        const auto since = Clock::now();
        return finish(start(arguments), since);
    }

    // Waits until the running program's output holds text after from.
    bool wait_for_output(const std::string &text, std::size_t from = 0, milliseconds limit = milliseconds(5000))
    {
        // Reads the whole file anew every 20 ms. from is an offset into all the output so far: a
        // caller passes the place of an earlier match to accept only what was printed from there
        // on.
        for (const auto end = Clock::now() + limit; Clock::now() < end;
             std::this_thread::sleep_for(milliseconds(20)))
            if (read_text(base_ / "out").find(text, from) != std::string::npos)
                return true;
        return false;
    }

private:
    std::vector<pid_t> running_;
};

// The bits of value as coils, channel 0 first.
std::vector<bool> coils_of(std::uint32_t value, int channels)
{
    std::vector<bool> bits;
    // Bit i becomes element i, so coils_of(0x5, 4) is {1, 0, 1, 0}. channels may be 32 at most, as
    // a shift by the full width of value is undefined.
    for (int i = 0; i < channels; ++i)
        bits.push_back(((value >> i) & 1u) != 0);
    return bits;
}

using Make = std::unique_ptr<ModbusPeer> (*)(ModbusPeerOptions);

// One way to reach the server: the suffix of the test names, the factory that starts a peer on it,
// and whether its frames are RTU frames, which holds for rtutcp as well as for rtu.
struct Transport {
    const char *name;
    Make make;
    bool rtu_frames; // replies name no request
};

class QelsimOnEachBus : public QelsimBusTest, public ::testing::WithParamInterface<Transport> {
};

TEST_P(QelsimOnEachBus, ShowReadsEachModuleBackFromItsUnitAndCoils)
{
    auto peer = GetParam().make({{1, 2}, 256});
    peer->set_coils(1, 0, coils_of(0xa5a5, 16));
    peer->set_coils(1, 16, coils_of(1, 1)); // beyond slot 1: must not show
    peer->set_coils(2, 100, coils_of(0x81, 8));
    const fs::path layout = use_layout(peer->bus_line("plc") + " timeout=300\n" +
                                       "1 do 16 @plc unit=1 coil=0\n"
                                       "2 mf 8 @plc unit=2 coil=100\n"
                                       "3 do 8\n");

    const Outcome shown = qelsim({"show"});
    ASSERT_EQ(shown.status, 0) << shown.out << shown.err;
    // rfind with position 0 matches only at the very start of the output. The generation's number
    // is left open.
    EXPECT_EQ(shown.out.rfind("backplane from " + layout.string() + ": 3 modules, generation ", 0), 0u)
        << shown.out;
    // substr(8) cuts the leading "bus plc " from the peer's layout line, which leaves the
    // transport and address that show prints in brackets.
    EXPECT_NE(shown.out.find("bus plc (" + peer->bus_line("plc").substr(8) + "), timeout 300 ms\n"),
              std::string::npos)
        << shown.out;
    EXPECT_NE(shown.out.find("slot  1  do  16 channels  0x0000a5a5  #.#..#.##.#..#.#  @plc unit=1 coil=0\n"),
              std::string::npos)
        << shown.out;
    EXPECT_NE(shown.out.find("slot  2  mf   8 channels  0x00000081  #......#  @plc unit=2 coil=100\n"),
              std::string::npos)
        << shown.out;
    EXPECT_NE(shown.out.find("slot  3  do   8 channels  0x00000000  ........\n"), std::string::npos)
        << shown.out;
    // Reading wrote nothing: one Read Coils a module.
    EXPECT_EQ(peer->requests_seen(), 2);
    // The 17th coil, the one beyond slot 1, must still be on.
    EXPECT_EQ(peer->coils(1, 0, 17), [] {
        auto bits = coils_of(0xa5a5, 16);
        bits.push_back(true);
        return bits;
    }());
}

// The coils around each module are on beforehand, so a range that is off by one shows. Slot 1
// covers coils 2 to 17 of the 20 set, slot 2 coils 102 to 105 of 100 to 107.
TEST_P(QelsimOnEachBus, ResetClearsEveryModuleAndNothingBeyondThem)
{
    auto peer = GetParam().make({{1, 2}, 256});
    peer->set_coils(1, 0, std::vector<bool>(20, true));
    peer->set_coils(2, 100, std::vector<bool>(8, true));
    use_layout(peer->bus_line("plc") + "\n" +
               "1 do 16 @plc unit=1 coil=2\n"
               "2 mf 4 @plc unit=2 coil=102\n"
               "3 do 8\n");
    // Slot 3 is on no bus. It gets a value first, so that the zero expected at the end can only
    // come from the reset.
    const QEL_HANDLE port = uart_Open("");
    ASSERT_EQ(qel_WriteDO(port, 3, 8, 0xff), 1);
    uart_Close(port);

    const Outcome reset = qelsim({"reset"});
    ASSERT_EQ(reset.status, 0) << reset.err;
    const std::vector<bool> unit1 = peer->coils(1, 0, 20);
    EXPECT_EQ(unit1, std::vector<bool>({true, true, false, false, false, false, false, false, false, false,
                                        false, false, false, false, false, false, false, false, true, true}));
    EXPECT_EQ(peer->coils(2, 100, 8), std::vector<bool>({true, true, false, false, false, false, true, true}));
    EXPECT_EQ(latched_values()[3], 0u);
}

TEST_P(QelsimOnEachBus, AModuleThatDoesNotAnswerIsUnreachableWithinItsTimeout)
{
    auto peer = GetParam().make({{1}, 64});
    peer->set_coils(1, 0, coils_of(0x3, 2));
    // Unit 9 is absent: the server never answers it.
    use_layout(peer->bus_line("plc") + " timeout=200\n" +
               "1 do 2 @plc unit=1 coil=0\n"
               "2 do 4 @plc unit=9 coil=0\n");

    const Outcome shown = qelsim({"show"});
    // One unreachable module makes the status 1, but the others are still read and printed.
    EXPECT_EQ(shown.status, 1);
    EXPECT_NE(shown.out.find("slot  1  do   2 channels  0x00000003  ##  @plc unit=1 coil=0\n"), std::string::npos)
        << shown.out;
    EXPECT_NE(shown.out.find("slot  2  do   4 channels  unreachable: "), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("  @plc unit=9 coil=0\n"), std::string::npos) << shown.out;
    // One timeout of 200 ms plus ample room for starting the program on a busy machine.
    EXPECT_LT(shown.took, milliseconds(200 + 2500));

    const Outcome reset = qelsim({"reset"});
    EXPECT_EQ(reset.status, 1);
    EXPECT_EQ(reset.err.rfind("qelsim: slot 2 (@plc unit=9 coil=0) not reset: ", 0), 0u) << reset.err;
    // Only slot 2 has an error line. Slot 1 must have been cleared in spite of it, which the coils
    // below confirm.
    EXPECT_EQ(split_lines(reset.err).size(), 1u) << reset.err;
    EXPECT_EQ(peer->coils(1, 0, 2), coils_of(0, 2));
}

TEST_P(QelsimOnEachBus, WatchRedrawsOnChangeAndWhenAModuleGoesAndComesBack)
{
    auto peer = GetParam().make({{1}, 64});
    const fs::path layout = use_layout(peer->bus_line("plc") + " timeout=100\n1 do 4 @plc unit=1 coil=0\n");
    const auto since = Clock::now();
    const pid_t watch = start({"watch", "--interval", "50"});
    // The picture is drawn with the highest channel first, the reverse of coils_of: 0x5 on four
    // channels is .#.#, channel 0 being the rightmost mark.
    const std::string idle = "0x00000000  ....  @plc", lit = "0x00000005  .#.#  @plc";
    ASSERT_TRUE(wait_for_output(idle));
    EXPECT_EQ(read_text(base_ / "out").rfind("backplane from " + layout.string() + ": 1 modules, generation ", 0),
              0u);

    peer->set_coils(1, 0, coils_of(0x5, 4));
    ASSERT_TRUE(wait_for_output(lit));
    // Each later search starts at the match before it, so that the three states must appear in
    // this order.
    const std::size_t lit_at = read_text(base_ / "out").find(lit);

    peer->behave(Behaviour::silent);
    ASSERT_TRUE(wait_for_output("unreachable: ", lit_at));
    const std::size_t gone_at = read_text(base_ / "out").find("unreachable: ", lit_at);

    peer->behave(Behaviour::normal);
    // The coils still hold 0x5, so the same picture has to be drawn a second time. Searching from
    // gone_at keeps the first one from passing for it.
    EXPECT_TRUE(wait_for_output(lit, gone_at));

    kill(watch, SIGINT);
    const Outcome watched = finish(watch, since);
    // The program must handle SIGINT and exit with 0; death by the signal would give -1.
    EXPECT_EQ(watched.status, 0) << watched.err;
}

// Modules of every mapping on one unit: registers 40 and 41, registers 0
// and 1, and coils 0 to 7.
constexpr const char *mapped_modules = "1 do 32 @plc unit=1 reg=40 fc=6 verify\n"
                                       "2 do 20 @plc unit=1 reg=0\n"
                                       "3 mf 8 @plc unit=1 coil=0 fc=5\n";

TEST_P(QelsimOnEachBus, ShowReadsRegisterModulesFromTheirRegisters)
{
    auto peer = GetParam().make({{1}, 64, 64});
    // The lower half is in the lower register: 0x5678 in register 40 and 0x1234 in 41 make
    // 0x12345678.
    peer->set_registers(1, 40, {0x5678, 0x1234});
    // Bits 20 and up of slot 2's registers are no channels: they must not show.
    peer->set_registers(1, 0, {0xa5a5, 0xfff3});
    peer->set_coils(1, 0, coils_of(0x81, 8));
    // Slot 2 has 20 channels, 16 in register 0 and 4 in register 1. Of 0xfff3 only the low four
    // bits count, which gives 0x0003a5a5.
    use_layout(peer->bus_line("plc") + " timeout=300\n" + mapped_modules);

    const Outcome shown = qelsim({"show"});
    ASSERT_EQ(shown.status, 0) << shown.out << shown.err;
    for (const char *line :
         {"slot  1  do  32 channels  0x12345678  ...#..#...##.#...#.#.##..####...  @plc unit=1 reg=40 fc=6 verify\n",
          "slot  2  do  20 channels  0x0003a5a5  ..###.#..#.##.#..#.#  @plc unit=1 reg=0\n",
          "slot  3  mf   8 channels  0x00000081  #......#  @plc unit=1 coil=0 fc=5\n"})
        EXPECT_NE(shown.out.find(line), std::string::npos) << line << shown.out;
    // A request is unit, function, address and count. Reading takes one request a module in slot
    // order, function 3 for registers and 1 for coils, whatever fc the module's writes use.
    EXPECT_EQ(peer->requests(), (std::vector<PeerRequest>{{1, 3, 40, 2}, {1, 3, 0, 2}, {1, 1, 0, 8}}));
}

TEST_P(QelsimOnEachBus, ResetClearsEachModuleTheWayItsWritesGo)
{
    auto peer = GetParam().make({{1}, 64, 64});
    peer->set_registers(1, 0, std::vector<std::uint16_t>(64, 0xffff));
    peer->set_coils(1, 0, std::vector<bool>(64, true));
    use_layout(peer->bus_line("plc") + "\n" + mapped_modules);

    const Outcome reset = qelsim({"reset"});
    ASSERT_EQ(reset.status, 0) << reset.err;
    // Slot 1 takes one write a register and, because of verify, a read of both on every transport.
    // Slot 2 takes both registers in a single request and is not read back.
    std::vector<PeerRequest> expected{{1, 6, 40, 0}, {1, 6, 41, 0}, {1, 3, 40, 2}, {1, 16, 0, 2}};
    for (int coil = 0; coil < 8; ++coil)
        expected.push_back({1, 5, coil, 0});
    // Single writes on a serial line are read back, as its echo would pass
    // for their reply.
    if (GetParam().rtu_frames)
        expected.push_back({1, 1, 0, 8});
    EXPECT_EQ(peer->requests(), expected);
    std::vector<std::uint16_t> registers(64, 0xffff);
    // Register 1 becomes 0 as a whole, although slot 2 uses only its low four bits: a write sends
    // full registers, with the bits past the channels as 0.
    registers[0] = registers[1] = registers[40] = registers[41] = 0;
    EXPECT_EQ(peer->registers(1, 0, 64), registers);
    std::vector<bool> coils(64, true);
    std::fill(coils.begin(), coils.begin() + 8, false);
    EXPECT_EQ(peer->coils(1, 0, 64), coils);
}

// "plc (tcp 127.0.0.1:PORT)" from the peer's "bus plc tcp 127.0.0.1:PORT".
std::string scanned_bus(const ModbusPeer &peer)
{
    return "plc (" + peer.bus_line("plc").substr(std::string("bus plc ").size()) + ")";
}

TEST_P(QelsimOnEachBus, ScanListsTheUnitsThatAnswerAndWritesNothing)
{
    auto peer = GetParam().make({{2, 5, 9}, 16});
    // Unit 5 answers every request with an exception. That still proves a unit is there, so the
    // scan must count it.
    peer->refuse(5);
    for (int unit : {2, 9})
        peer->set_coils(unit, 0, coils_of(0xa5, 8));
    // The bus's timeout is made far longer than the scan's own 50 ms, so that a scan which used
    // the wrong one would be too slow for the bound below.
    use_layout(peer->bus_line("plc") + " timeout=1000\n1 do 8 @plc unit=2 coil=0\n");

    const Outcome scanned = qelsim({"scan", "plc", "--units", "1-12", "--timeout", "50"});
    EXPECT_EQ(scanned.status, 0) << scanned.err;
    EXPECT_EQ(scanned.out, "unit 2 answered with data\n"
                           "unit 5 answered with exception 4 (server device failure)\n"
                           "unit 9 answered with data\n"
                           "3 units answered on bus " + scanned_bus(*peer) + "\n");
    EXPECT_EQ(scanned.err, "");
    // Each unit was asked once; the absent ones cost their short wait, on a
    // serial line three of them, not the bus's timeout.
    EXPECT_EQ(peer->requests_seen(), 12);
    // The bound is 3800 ms. Nine of the twelve units are absent, and waiting the bus's 1000 ms for
    // each would take 9000.
    EXPECT_LT(scanned.took, milliseconds(12 * 3 * 50 + 2000));
    for (int unit : {2, 9})
        EXPECT_EQ(peer->coils(unit, 0, 8), coils_of(0xa5, 8));
    EXPECT_EQ(peer->coils(5, 0, 8), coils_of(0, 8));

    // Nothing answers: the count says so and the status is 1.
    peer->behave(Behaviour::silent);
    const Outcome silent = qelsim({"scan", "plc", "--units", "2-3", "--timeout", "20"});
    EXPECT_EQ(silent.status, 1);
    EXPECT_EQ(silent.out, "0 units answered on bus " + scanned_bus(*peer) + "\n");
    // The silent peer still counts what it receives: twelve requests from the first scan and one
    // for each of units 2 and 3.
    EXPECT_EQ(peer->requests_seen(), 14);
}

TEST_P(QelsimOnEachBus, ScanOfABusTheLayoutLacksIsOneErrorLine)
{
    auto peer = GetParam().make({{1}, 16});
    const fs::path layout = use_layout(peer->bus_line("plc") + "\n1 do 8 @plc\n");
    const Outcome scanned = qelsim({"scan", "line"});
    // A bus that does not exist gives 2, apart from the 1 of a scan that ran and found nobody.
    EXPECT_EQ(scanned.status, 2);
    EXPECT_EQ(scanned.out, "");
    EXPECT_EQ(scanned.err, "qelsim: no bus 'line' in the layout from " + layout.string() + "\n");
    EXPECT_EQ(peer->requests_seen(), 0);
}

INSTANTIATE_TEST_SUITE_P(Buses, QelsimOnEachBus,
                         ::testing::Values(Transport{"tcp", &ModbusPeer::tcp, false}, Transport{"rtu", &ModbusPeer::rtu, true},
                                           Transport{"rtutcp", &ModbusPeer::rtutcp, true}),
                         [](const ::testing::TestParamInfo<Transport> &info) { return std::string(info.param.name); });

TEST_F(QelsimBusTest, WatchHoldsASerialLineOnlyWhilePolling)
{
    auto peer = ModbusPeer::rtu({{1}, 64});
    use_layout(peer->bus_line("line") + " timeout=100\n1 do 4 @line unit=1 coil=0\n");
    const auto since = Clock::now();
    const pid_t watch = start({"watch", "--interval", "100"});
    ASSERT_TRUE(wait_for_output("0x00000000  ....  @line"));

    // Between polls the line is free for a port.
    const int device = open(peer->where().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(device, 0);
    bool taken = false;
    // A poll may hold the lock at any one moment, so the test keeps trying without blocking. flock
    // belongs to the open file, so this descriptor competes with the one the program opened.
    for (const auto end = Clock::now() + milliseconds(2000); !taken && Clock::now() < end;
         std::this_thread::sleep_for(milliseconds(5)))
        taken = flock(device, LOCK_EX | LOCK_NB) == 0;
    ASSERT_TRUE(taken) << "watch kept the line locked";

    // While a port holds it, the viewer does not read it.
    const int seen = peer->requests_seen();
    peer->set_coils(1, 0, coils_of(0xf, 4));
    // Six intervals of 100 ms go by with the lock held, so several polls fall due and must be
    // skipped. The count was taken after locking, when no poll could be under way.
    std::this_thread::sleep_for(milliseconds(600));
    EXPECT_EQ(peer->requests_seen(), seen);
    EXPECT_EQ(read_text(base_ / "out").find("0x0000000f"), std::string::npos);
    flock(device, LOCK_UN);
    close(device);
    // Once the lock is gone, the next poll picks up the coils that were set meanwhile.
    EXPECT_TRUE(wait_for_output("0x0000000f  ####  @line"));

    kill(watch, SIGINT);
    EXPECT_EQ(finish(watch, since).status, 0);
}

// A TCP listener of the test's own that nobody should connect to.
class Listener {
public:
    Listener()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The address asks for port 0, so the system picks a free one. getsockname below then
        // tells which, and port() hands it on.
        bind(fd_, reinterpret_cast<sockaddr *>(&address), size);
        // Nothing ever calls accept: a connection would stay in the queue, where connected() can
        // find it later.
        listen(fd_, 4);
        getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { close(fd_); }
    int port() const { return port_; }
    bool connected() const
    {
        // A listening socket is readable when a connection waits to be accepted. The timeout of 0
        // makes this a look without a wait.
        pollfd wait{fd_, POLLIN, 0};
        return poll(&wait, 1, 0) > 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A scan lets go of a serial line between units: a press gets through long
// before the scan ends, and the scan took longer than a press waits for
// the line.
TEST_F(QelsimBusTest, ScanLetsPressesThroughOnASerialLine)
{
    auto peer = ModbusPeer::rtu({{1}, 16});
    use_layout(peer->bus_line("plc") + " timeout=100\n1 do 8 @plc unit=1\n");
    const auto since = Clock::now();
    // None of units 2 to 40 exists, so all 39 waits run to their end, at least 1950 ms in all.
    // Unit 1, which the press writes to, is left out of the scan.
    const pid_t scan = start({"scan", "plc", "--units", "2-40", "--timeout", "50"});
    // Gives the scan time to start, so that the press comes while it is at work on the line.
    std::this_thread::sleep_for(milliseconds(300));
    QEL_HANDLE port = uart_Open("");
    EXPECT_EQ(qel_WriteDO(port, 1, 8, 0x5a), 1);
    uart_Close(port);
    EXPECT_EQ(peer->coils(1, 0, 8), coils_of(0x5a, 8));
    const Outcome scanned = finish(scan, since);
    EXPECT_EQ(scanned.status, 1) << scanned.err;
    EXPECT_EQ(scanned.out, "0 units answered on bus " + scanned_bus(*peer) + "\n");
    // 16 timeouts: how long the press would have waited for a held line.
    EXPECT_GT(scanned.took, milliseconds(16 * 100));
}

TEST_F(QelsimBusTest, CheckPrintsWhatTheLayoutHoldsAndOpensNothing)
{
    Listener listener;
    ASSERT_GT(listener.port(), 0);
    const std::string file = (base_ / "plant.layout").string();
    // The buses name a listener that never replies and a device that does not exist, so a check
    // that opened either would fail or be noticed. The slots are out of order here, and the output
    // must sort them.
    write_text(file, "bus plc tcp 127.0.0.1:" + std::to_string(listener.port()) +
                         " timeout=300\n"
                         "bus line rtu " + (base_ / "no-such-tty").string() + " 9600 8N1 rts=low rs485\n"
                         "bus gw rtutcp 127.0.0.1:" + std::to_string(listener.port()) + "\n"
                         "1 do 16 @plc unit=1 coil=0\n"
                         "4 mf 4 @line unit=7\n"
                         "5 mf 8 @gw unit=247 reg=4\n"
                         "3 do 8\n");

    const Outcome checked = qelsim({"check", file});
    ASSERT_EQ(checked.status, 0) << checked.err;
    // What the file leaves out is printed with its default: 500 ms for two of the buses and coil=0
    // for slot 4.
    EXPECT_EQ(checked.out, "layout from " + file + ": 4 modules\n"
                           "bus plc (tcp 127.0.0.1:" + std::to_string(listener.port()) + "), timeout 300 ms\n"
                           "bus line (rtu " + (base_ / "no-such-tty").string() + " 9600 8N1), timeout 500 ms, rs485 rts=low\n"
                           "bus gw (rtutcp 127.0.0.1:" + std::to_string(listener.port()) + "), timeout 500 ms\n"
                           "slot  1  do  16 channels  @plc unit=1 coil=0\n"
                           "slot  3  do   8 channels  simulated\n"
                           "slot  4  mf   4 channels  @line unit=7 coil=0\n"
                           "slot  5  mf   8 channels  @gw unit=247 reg=4\n"
                           "empty slots: 0 2 6 7 8 9 10 11 12 13 14 15\n");
    EXPECT_FALSE(listener.connected());
    // Nor does it need a state directory.
    EXPECT_FALSE(fs::exists(state_dir_));

    // Without a file: the one the environment names, as for the library.
    const fs::path named = use_layout("2 do 4\n");
    const Outcome from_env = qelsim({"check"});
    EXPECT_EQ(from_env.status, 0);
    EXPECT_EQ(from_env.out, "layout from " + named.string() + ": 1 modules\nslot  2  do   4 channels  simulated\n"
                            "empty slots: 0 1 3 4 5 6 7 8 9 10 11 12 13 14 15\n");
}

TEST_F(QelsimBusTest, CheckFailsWithTheLibrarysOwnLineForAMalformedFile)
{
    struct Case {
        const char *layout;
    };
    for (const Case c : {Case{"bus plc tcp 127.0.0.1:1502\n1 do 16 @nowhere\n"},
                         Case{"1 do 16 unit=2\n"},
                         Case{"bus line rtu /dev/null 12345\n"},
                         // A TCP line's transceiver is none of the library's business.
                         Case{"bus plc tcp 127.0.0.1:1502 rs485\n"},
                         Case{"bus gw rtutcp 127.0.0.1:4001 rts=high\n"},
                         Case{"bus gw rtutcp 127.0.0.1\n"}}) {
        SCOPED_TRACE(c.layout);
        const fs::path file = use_layout(c.layout);
        const Outcome checked = qelsim({"check", file.string()});
        // use_layout also named this file in the environment, so show reads the same text that
        // check was given as an argument.
        const Outcome opened = qelsim({"show"});
        EXPECT_EQ(checked.status, 1);
        EXPECT_EQ(checked.out, "");
        EXPECT_EQ(split_lines(checked.err).size(), 1u) << checked.err;
        // The prefix is the library's name, not the program's: check must pass on the library's
        // message as it is, and show must print the very same line.
        EXPECT_EQ(checked.err.rfind("qelsdk: " + file.string() + ":", 0), 0u) << checked.err;
        EXPECT_EQ(checked.err, opened.err);
    }
}

} // namespace
} // namespace qelsdk_test
