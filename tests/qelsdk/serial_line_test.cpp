// The shapes in which a serial line once took an earlier reply for the
// answer to a later request: a press that stalls on its way to the wire,
// one killed once its request has left, presses of two users; and a line
// held long by a press of many requests, or taken by whoever looked first.
// Each once reported done a write that the module never took, or failed a
// press that only had to wait.
#include "FreshLine.h"
#include "bus_lines.h"
#include "fixture.h"
#include "scripted_line.h"
#include "stalled_writes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <thread>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qelsdk_test {
namespace {

using namespace std::chrono_literals;
using Turn = ScriptedLine::Turn;

// 100 ms: a reply window of 350 ms, shorter than the stall below.
constexpr int timeout_ms = 100;
constexpr auto stall = 400ms;
// What a module that repeats its reply does: the echo at once and again
// 60 ms later, when the next press is already waiting for its own.
const Turn answered_twice{0ms, 60ms};
const Turn late_reply{60ms};
const Turn dropped{};

class OnOneSerialLine : public QelsdkTest {
protected:
    void use_line(const ScriptedLine &line)
    {
        use_layout("bus line rtu " + line.device() + " 19200 8N1 timeout=" +
                   std::to_string(timeout_ms) + "\n1 do 8 @line\n");
    }
};

// The pressing process's own result of writing 0x5a to slot 1.
int press_once()
{
    return press(qel_WriteDO, 1, 8, 0x5a);
}


TEST_F(OnOneSerialLine, APressThatStallsBeforeItsRequestLeavesKeepsItsWholeWindow)
{
    ScriptedLine line({answered_twice, dropped});
    use_line(line);
    EXPECT_EQ(run_in_child([] {
                  stall_terminal_writes(stall);
                  return press_once();
              }),
              1);
    // The second press's own request is lost: only the first's second echo
    // could confirm it.
    EXPECT_EQ(run_in_child(press_once), 0) << "took the earlier press's repeated reply";
    EXPECT_EQ(line.requests(), 2);
}

TEST_F(OnOneSerialLine, APressKilledOnceItsRequestLeftLeavesItsWindowToTheNext)
{
    ScriptedLine line({late_reply, dropped});
    use_line(line);
    const pid_t killed = start_child([] {
        stall_terminal_writes(stall, true);
        return press_once();
    });
    int status = 0;
    ASSERT_EQ(waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(run_in_child(press_once), 0) << "took the killed press's late reply";
    EXPECT_EQ(line.requests(), 2);
}

// Another user, where the test may become one, and in any case a state
// directory of its own: the record of the line is the line's, not theirs.
TEST_F(OnOneSerialLine, TwoUsersOnOneLineShareItsRecord)
{
    ScriptedLine line({answered_twice, dropped});
    use_line(line);
    fs::permissions(base_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(base_ / "layout", fs::perms::owner_read | fs::perms::owner_write |
                                                    fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(run_in_child(press_once), 1);
    const fs::path other_state = base_.string() + "-other"; // made by the other user
    EXPECT_EQ(run_in_child([&] {
                  constexpr uid_t nobody = 65534;
                  if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 ||
                                        setuid(nobody) != 0))
                      return 2;
                  setenv("QELSDK_STATE_DIR", other_state.c_str(), 1);
                  return press_once();
              }),
              0)
        << "took the other user's repeated reply";
    EXPECT_EQ(line.requests(), 2);
    fs::remove_all(other_state);
}

// A record cut short by a writer that died, or written by someone else: a
// press then waits one whole window, as for a request in flight, and goes
// out, whatever the record says.
TEST_F(OnOneSerialLine, ARecordNotWrittenWholeCountsAsAWholeWindow)
{
    ScriptedLine line({{0ms}});
    use_line(line);
    const fs::path record = LineRecordOf(line.device());
    ASSERT_FALSE(record.empty());
    write_text(record, "999999999999999999 *\nsum 00");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run_in_child(press_once), 1);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 3 * std::chrono::milliseconds(timeout_ms)) << "the broken record was trusted";
    fs::remove(record);
}

// A record removed between two presses of one process, as a cleaner of
// /run/lock may: the process's next press notes its request in a record
// made anew at its path, where the line's other users look, not in the
// one it had kept open.
TEST_F(OnOneSerialLine, ARecordRemovedBetweenPressesIsMadeAnewWhereOthersLook)
{
    ScriptedLine line({{0ms}, {0ms}});
    use_line(line);
    const fs::path record = LineRecordOf(line.device());
    ASSERT_FALSE(record.empty());
    ASSERT_EQ(press_once(), 1);
    ASSERT_TRUE(fs::exists(record));
    fs::remove(record);
    EXPECT_EQ(press_once(), 1);
    ASSERT_TRUE(fs::exists(record)) << "the request was noted where no one looks";
    EXPECT_GT(fs::file_size(record), 0u);
    EXPECT_EQ(line.requests(), 2);
}

// A press of 24 single coils and their read-back, each answered late, holds
// the line longer than a press of one request waited for it.
TEST_F(OnOneSerialLine, APressOfManyRequestsLeavesOthersWaitingNotFailing)
{
    auto peer = ModbusPeer::rtu();
    peer->behave(ModbusPeer::Behaviour::late, 150);
    use_layout(bus_line(*peer, Line::rtu, "line", 200) +
               "1 do 24 @line fc=5\n2 do 8 @line coil=100\n");
    const pid_t long_press = start_child([] { return press(qel_WriteDO, 1, 24, 0xa5a5a5); });
    // Once the long press holds the line.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (peer->requests_seen() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    // Whether each reply came in time is the server's speed on a busy
    // machine; what this shows is that the second press was not refused
    // the line.
    const int waited = run_in_child([] {
        StderrCapture captured;
        static_cast<void>(press(qel_WriteDO, 2, 8, 0x3c));
        return captured.Finish().find(": line busy: ") == std::string::npos ? 0 : 1;
    });
    EXPECT_EQ(waited, 0) << "line busy";
    wait_child(long_press);
}

// The tickets drawn from the line's queue so far.
std::int64_t tickets_drawn(const std::string &device)
{
    const std::string record = LineRecordOf(device);
    if (record.empty())
        return -1;
    std::ifstream queue(record + ".queue", std::ios::binary);
    std::int64_t drawn = 0;
    queue.read(reinterpret_cast<char *>(&drawn), sizeof drawn);
    return queue ? drawn : 0;
}

// Five presses that ask for a held line one after the other get it in
// that order, once it is let go.
TEST_F(OnOneSerialLine, PressesGetTheLineInTheOrderTheyAskedForIt)
{
    auto peer = ModbusPeer::rtu();
    std::string layout = bus_line(*peer, Line::rtu, "line", 200);
    for (int slot = 1; slot <= 6; ++slot)
        layout += std::to_string(slot) + " do 8 @line coil=" + std::to_string(8 * slot) + "\n";
    use_layout(layout);
    QEL_HANDLE holder = uart_Open("");
    ASSERT_EQ(qel_WriteDO(holder, 1, 8, 0x01), 1);
    std::vector<pid_t> waiting;
    for (int32_t slot = 2; slot <= 6; ++slot) {
        const std::int64_t before = tickets_drawn(peer->where());
        waiting.push_back(start_child([slot] { return press(qel_WriteDO, slot, 8, 0x01); }));
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (tickets_drawn(peer->where()) == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
    }
    uart_Close(holder);
    for (const pid_t child : waiting)
        EXPECT_EQ(wait_child(child), 1);
    EXPECT_EQ(peer->request_addresses(), (std::vector<int>{8, 16, 24, 32, 40, 48}));
}

// A press that finds the line free while another waits for its turn takes
// its place behind that one, which keeps its turn while it is stopped.
TEST_F(OnOneSerialLine, AFreeLineGoesToThePressWaitingForItBeforeANewOne)
{
    auto peer = ModbusPeer::rtu();
    use_layout(bus_line(*peer, Line::rtu, "line", 200) +
               "1 do 8 @line coil=8\n2 do 8 @line coil=16\n3 do 8 @line coil=24\n");
    const auto drawn_since = [&](std::int64_t before) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (tickets_drawn(peer->where()) == before && peer->requests().size() < 2 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
    };
    QEL_HANDLE holder = uart_Open("");
    ASSERT_EQ(qel_WriteDO(holder, 1, 8, 0x01), 1);
    std::int64_t before = tickets_drawn(peer->where());
    const pid_t waiting = start_child([] { return press(qel_WriteDO, 2, 8, 0x01); });
    drawn_since(before);
    kill(waiting, SIGSTOP);
    uart_Close(holder);
    before = tickets_drawn(peer->where());
    const pid_t newcomer = start_child([] { return press(qel_WriteDO, 3, 8, 0x01); });
    // Either it queues behind the stopped press, or it took the line.
    drawn_since(before);
    kill(waiting, SIGCONT);
    EXPECT_EQ(wait_child(waiting), 1);
    EXPECT_EQ(wait_child(newcomer), 1);
    EXPECT_EQ(peer->request_addresses(), (std::vector<int>{8, 16, 24}))
        << "the newcomer took the line from the press waiting for it";
}

}  // namespace
}  // namespace qelsdk_test
