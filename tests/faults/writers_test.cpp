// Many processes writing through the real library at once, and writers
// killed in the middle of a run: no update is lost and the state stays whole.
#include "FaultSupport.h"

#include "qelsdk.h"
#include "qelsim.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = faults::fs;

constexpr int slots = QELSIM_SLOTS;

// All 16 slots hold a 32-channel module, so no written bit is masked off;
// even slots are digital-only, odd ones multi-function.
std::string FullLayout()
{
    std::string text = "# every slot in use\n";
    for (int slot = 0; slot < slots; ++slot)
        text += std::to_string(slot) + (slot % 2 == 0 ? " do" : " mf") + " 32\n";
    return text;
}

std::int32_t WriteSlot(QEL_HANDLE port, int slot, std::uint32_t value)
{
    return slot % 2 == 0 ? qel_WriteDO(port, slot, 32, value) : qel_WriteDO_MF(port, slot, 32, value);
}

// A written value names its slot, its writer, the round and a counter, so
// a torn or misplaced value cannot pass for a written one.
struct Stamp {
    std::uint32_t slot;     // 4 bits
    std::uint32_t writer;   // 4 bits
    std::uint32_t round;    // 5 bits
    std::uint32_t counter;  // 19 bits, from 1
};

constexpr std::uint32_t counterLimit = (1u << 19) - 1;

std::uint32_t Encode(const Stamp& s)
{
    return s.slot << 28 | s.writer << 24 | s.round << 19 | s.counter;
}

Stamp Decode(std::uint32_t v)
{
    return {v >> 28, v >> 24 & 0xf, v >> 19 & 0x1f, v & counterLimit};
}

class Backplane : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_temp.path().empty());
        m_stateDir = m_temp.path() / "state";
        faults::WriteFile(m_temp.path() / "layout", FullLayout());
        setenv("QELSDK_BACKPLANE", (m_temp.path() / "layout").c_str(), 1);
        // Not created yet: the first writers race to create it.
        setenv("QELSDK_STATE_DIR", m_stateDir.c_str(), 1);
        unsetenv("QELSDK_TRACE");
    }
    void TearDown() override
    {
        unsetenv("QELSDK_BACKPLANE");
        unsetenv("QELSDK_STATE_DIR");
        unsetenv("QELSDK_TRACE");
    }

    faults::TempDir m_temp;
    fs::path m_stateDir;
};

// Children wait on the read end until the parent closes the write end, so
// that they all start at once.
class StartGate {
public:
    StartGate()
    {
        if (pipe(m_fds) != 0)
            m_fds[0] = m_fds[1] = -1;
    }
    ~StartGate()
    {
        Open();
        if (m_fds[0] >= 0)
            close(m_fds[0]);
    }
    bool Valid() const { return m_fds[0] >= 0; }
    // In a child.
    void Wait()
    {
        close(m_fds[1]);
        char byte;
        while (read(m_fds[0], &byte, 1) < 0 && errno == EINTR) {
        }
    }
    void Open()
    {
        if (m_fds[1] >= 0)
            close(m_fds[1]);
        m_fds[1] = -1;
    }

private:
    int m_fds[2];
};

// Forks a child that waits at the gate and then runs body; the child
// reports through its exit status only.
template <typename Body>
pid_t StartWriter(StartGate& gate, Body body)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        gate.Wait();
        int status = 99;
        try {
            status = body();
        } catch (...) {
        }
        // Skip exit handlers and buffers that belong to the parent.
        _exit(status);
    }
    return child;
}

struct LoadCase {
    const char* name;
    bool sharedSlot;  // every writer writes slot 9; else writer n writes slot n
    bool traced;
    std::uint32_t writesEach;
};

void PrintTo(const LoadCase& c, std::ostream* os)
{
    *os << c.name;
}

class ManyWriters : public Backplane, public testing::WithParamInterface<LoadCase> {};

constexpr int writerCount = 16;
constexpr int sharedSlot = 9;

TEST_P(ManyWriters, LoseNoUpdate)
{
    const LoadCase& c = GetParam();
    const fs::path trace = m_temp.path() / "trace";
    if (c.traced)
        setenv("QELSDK_TRACE", trace.c_str(), 1);

    StartGate gate;
    ASSERT_TRUE(gate.Valid());
    std::vector<pid_t> writers;
    for (int writer = 0; writer < writerCount; ++writer) {
        writers.push_back(StartWriter(gate, [&c, writer] {
            const QEL_HANDLE port = uart_Open("");
            if (port == QEL_INVALID_HANDLE)
                return 2;
            const int slot = c.sharedSlot ? sharedSlot : writer;
            int failures = 0;
            for (std::uint32_t i = 1; i <= c.writesEach; ++i)
                failures += WriteSlot(port, slot, Encode({std::uint32_t(slot), std::uint32_t(writer), 0, i})) == 1 ? 0 : 1;
            uart_Close(port);
            return failures == 0 ? 0 : 3;
        }));
        ASSERT_GT(writers.back(), 0);
    }
    gate.Open();
    for (pid_t writer : writers)
        EXPECT_EQ(faults::DescribeStatus(faults::WaitFor(writer, std::chrono::seconds(30))), "exit 0");

    qelsim_view* view = qelsim_open();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(qelsim_generation(view), std::uint64_t{writerCount} * c.writesEach) << "every write counted once";
    if (c.sharedSlot) {
        // The last store wins, and it is some writer's last.
        const Stamp last = Decode(qelsim_value(view, sharedSlot));
        EXPECT_EQ(last.slot, std::uint32_t(sharedSlot));
        EXPECT_LT(last.writer, std::uint32_t(writerCount));
        EXPECT_EQ(last.counter, c.writesEach);
        for (int slot = 0; slot < slots; ++slot)
            if (slot != sharedSlot) {
                EXPECT_EQ(qelsim_value(view, slot), 0u) << "slot " << slot;
            }
    } else {
        for (int slot = 0; slot < slots; ++slot)
            EXPECT_EQ(qelsim_value(view, slot), Encode({std::uint32_t(slot), std::uint32_t(slot), 0, c.writesEach}))
                << "slot " << slot;
    }
    qelsim_close(view);
    EXPECT_EQ(faults::Entries(m_stateDir), std::vector<std::string>{"state"}) << "no temporary file left";

    if (c.traced) {
        // One whole line a call, none mixed with another process's.
        const std::regex line(R"((\d+) (uart_Open "" -> 0x00000001|qel_WriteDO(_MF)? 0x00000001 \d+ 32 0x[0-9a-f]{8} -> 1|uart_Close 0x00000001))");
        const std::vector<std::string> lines = faults::Lines(faults::ReadFile(trace));
        EXPECT_EQ(lines.size(), std::size_t{writerCount} * (c.writesEach + 2));
        std::set<std::string> pids;
        std::size_t bad = 0;
        std::smatch match;
        for (const std::string& text : lines) {
            if (std::regex_match(text, match, line))
                pids.insert(match[1]);
            else if (++bad <= 3)
                ADD_FAILURE() << "not a whole trace line: " << text;
        }
        EXPECT_EQ(bad, 0u);
        EXPECT_EQ(pids.size(), std::size_t{writerCount});
    }
}

INSTANTIATE_TEST_SUITE_P(Load, ManyWriters,
                         testing::Values(LoadCase{"OwnSlots", false, false, 10000},
                                         LoadCase{"SharedSlot", true, false, 10000},
                                         LoadCase{"SharedSlotTraced", true, true, 2000}),
                         [](const auto& info) { return std::string(info.param.name); });

constexpr int rounds = 20;
constexpr int killedWriters = 8;
constexpr int killedShared = 15;
constexpr int freshSlot = 14;
constexpr std::uint32_t freshWriter = 15;

std::vector<std::uint32_t> Latched(qelsim_view* view)
{
    std::vector<std::uint32_t> values;
    for (int slot = 0; slot < slots; ++slot)
        values.push_back(qelsim_value(view, slot));
    return values;
}

// Whether value in slot is one the round's writers wrote there.
bool WrittenInRound(int slot, std::uint32_t value, std::uint32_t round)
{
    const Stamp s = Decode(value);
    if (s.slot != std::uint32_t(slot) || s.round != round || s.counter == 0)
        return false;
    return slot == killedShared ? s.writer < killedWriters : s.writer == std::uint32_t(slot);
}

// Writer n writes its own slot n and the shared slot, in turn, until it is
// killed or reaches the counter's limit.
int KilledWriterBody(int writer, std::uint32_t round)
{
    const QEL_HANDLE port = uart_Open("");
    if (port == QEL_INVALID_HANDLE)
        return 2;
    for (std::uint32_t i = 1; i <= counterLimit; ++i) {
        if (WriteSlot(port, writer, Encode({std::uint32_t(writer), std::uint32_t(writer), round, i})) != 1 ||
            WriteSlot(port, killedShared, Encode({killedShared, std::uint32_t(writer), round, i})) != 1)
            return 3;
    }
    uart_Close(port);
    return 0;
}

TEST_F(Backplane, KilledWritersLeaveAWholeStateAndOthersWriteOn)
{
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pauseUs(0, 5000);

    std::vector<std::uint32_t> before(slots, 0);
    std::uint64_t generationBefore = 0;
    int killedMidRun = 0;
    for (std::uint32_t round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        StartGate gate;
        ASSERT_TRUE(gate.Valid());
        std::vector<pid_t> writers;
        for (int writer = 0; writer < killedWriters; ++writer) {
            writers.push_back(StartWriter(gate, [writer, round] { return KilledWriterBody(writer, round); }));
            ASSERT_GT(writers.back(), 0);
        }
        gate.Open();

        // Kill only once the writers are writing, at a random moment after.
        if (round > 0) {
            qelsim_view* watch = qelsim_open();
            ASSERT_NE(watch, nullptr);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (qelsim_generation(watch) == generationBefore && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            qelsim_close(watch);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
        for (pid_t writer : writers)
            kill(writer, SIGKILL);
        for (pid_t writer : writers) {
            const std::optional<int> status = faults::WaitFor(writer, std::chrono::seconds(10));
            ASSERT_TRUE(status.has_value());
            if (WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL)
                ++killedMidRun;
            else
                EXPECT_EQ(faults::DescribeStatus(status), "exit 0");
        }

        qelsim_view* view = qelsim_open();
        ASSERT_NE(view, nullptr) << "the state opens after the kills";
        const std::uint64_t generation = qelsim_generation(view);
        if (round > 0) {
            EXPECT_GT(generation, generationBefore) << "the writers wrote before the kill";
        } else {
            EXPECT_GE(generation, generationBefore);
        }
        const std::vector<std::uint32_t> after = Latched(view);
        for (int slot = 0; slot < slots; ++slot) {
            const bool written = slot < killedWriters || slot == killedShared;
            EXPECT_TRUE(after[slot] == before[slot] || (written && WrittenInRound(slot, after[slot], round)))
                << "slot " << slot << " holds 0x" << std::hex << after[slot] << ", before 0x" << before[slot];
        }

        // A fresh process opens the same state and writes.
        StartGate freshGate;
        const std::uint32_t freshValue = Encode({freshSlot, freshWriter, round, 1});
        const pid_t fresh = StartWriter(freshGate, [freshValue] {
            const QEL_HANDLE port = uart_Open("");
            const int written = WriteSlot(port, freshSlot, freshValue);
            uart_Close(port);
            return port != QEL_INVALID_HANDLE && written == 1 ? 0 : 1;
        });
        freshGate.Open();
        EXPECT_EQ(faults::DescribeStatus(faults::WaitFor(fresh, std::chrono::seconds(10))), "exit 0");
        EXPECT_EQ(qelsim_value(view, freshSlot), freshValue);
        EXPECT_EQ(qelsim_generation(view), generation + 1);

        before = Latched(view);
        generationBefore = qelsim_generation(view);
        qelsim_close(view);
        if (HasFailure())
            break;
    }
    EXPECT_GT(killedMidRun, 0) << "no writer was ever killed while writing";
}

}  // namespace
