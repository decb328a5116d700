// Several processes at once: ports are per process, the outputs are shared.
#include "fixture.h"

#include <algorithm>
#include <regex>
#include <set>

#include <unistd.h>

namespace qelsdk_test {
namespace {

using Processes = QelsdkTest;

// Children wait on a pipe until all of them exist, so they really overlap.
class StartLine {
public:
    StartLine()
    {
        if (pipe(fds_) != 0)
            fds_[0] = fds_[1] = -1;
    }
    ~StartLine() { release(); }
    // In a child: blocks until release().
    void wait() const
    {
        // The child inherited the write end at fork. End of file comes only when no process holds
        // that end open, so each child drops its copy before it reads.
        close(fds_[1]);
        char c;
        // Nothing is ever written to the pipe: read returns 0 once the last write end is closed. A
        // negative result, as from an interrupting signal, is tried again.
        while (read(fds_[0], &c, 1) < 0) {
        }
    }
    void release()
    {
        if (fds_[1] >= 0)
            close(fds_[1]);
        // With -1 here a second release(), such as the destructor's after an explicit one, does
        // nothing. Closing the old number again could hit a descriptor opened since.
        fds_[1] = -1;
    }

private:
    int fds_[2];
};

TEST_F(Processes, PortsCountFromOneInEachProcess)
{
    QEL_HANDLE parent_port = uart_Open("");
    ASSERT_NE(parent_port, QEL_INVALID_HANDLE);
    // Each step that fails returns its own number, so the status compared below tells which one it
    // was.
    int status = run_in_child([parent_port] {
        if (qel_WriteDO(parent_port, 1, 16, 1) != 0)
            return 1; // the parent's port is not the child's
        if (uart_Open("") != 1 || uart_Open("") != 2)
            return 2;
        uart_Close(1);
        if (qel_WriteDO(1, 1, 16, 1) != 0 || qel_WriteDO(2, 1, 16, 1) != 1)
            return 3;
        if (uart_Open("") != 3)
            return 4; // closed numbers are not handed out again
        return 0;
    });
    EXPECT_EQ(status, 0);
    // The child closed its own port 1, which must leave the parent's port open even where the
    // numbers are equal.
    EXPECT_EQ(qel_WriteDO(parent_port, 1, 16, 1), 1);
    uart_Close(parent_port);
}

TEST_F(Processes, WritersOnDistinctSlotsKeepTheirLastValue)
{
    constexpr int writes = 300;
    std::string layout;
    // All 32 channels are needed, as the writers put their slot number into the top byte: slot 2
    // ends on 0x0200012c, 300 being 0x12c.
    for (int slot = 0; slot < QELSIM_SLOTS; ++slot)
        layout += std::to_string(slot) + " do 32\n";
    use_layout(layout);
    const fs::path trace = use_trace();

    StartLine start;
    std::vector<pid_t> children;
    for (int32_t slot = 0; slot < QELSIM_SLOTS; ++slot)
        children.push_back(start_child([&start, slot] {
            start.wait();
            QEL_HANDLE port = uart_Open("");
            for (uint32_t i = 1; i <= writes; ++i)
                if (qel_WriteDO(port, slot, 32, static_cast<uint32_t>(slot) << 24 | i) != 1)
                    return 1;
            uart_Close(port);
            return 0;
        }));
    start.release();
    for (pid_t child : children)
        EXPECT_EQ(wait_child(child), 0);

    std::vector<uint32_t> expected;
    for (uint32_t slot = 0; slot < QELSIM_SLOTS; ++slot)
        expected.push_back(slot << 24 | writes);
    EXPECT_EQ(latched_values(), expected);
    qelsim_view *view = qelsim_open();
    // The generation goes up by one for each write, whichever slot it is for, so an increment lost
    // between two processes shows here though every value is right.
    EXPECT_EQ(qelsim_generation(view), uint64_t{QELSIM_SLOTS} * writes);
    qelsim_close(view);

    // Lines from all writers arrive whole, each one a line of its own.
    const std::regex line_form(
        R"(\d+ (uart_Open "" -> 0x00000001|qel_WriteDO 0x00000001 \d+ 32 0x[0-9a-f]{8} -> 1|uart_Close 0x00000001))");
    const std::vector<std::string> lines = split_lines(read_text(trace));
    // Each writer leaves 302 lines: its open, its 300 writes and its close. The port in them is 1
    // for every writer, as each process counts its own.
    EXPECT_EQ(lines.size(), std::size_t{QELSIM_SLOTS} * (writes + 2));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string &l) { return !std::regex_match(l, line_form); }),
              0);
}

TEST_F(Processes, WritersOnOneSlotLoseNoUpdate)
{
    constexpr int writer_count = 8;
    constexpr uint32_t writes = 2000;
    StartLine start;
    std::vector<pid_t> children;
    for (uint32_t writer = 1; writer <= writer_count; ++writer)
        children.push_back(start_child([&start, writer] {
            start.wait();
            QEL_HANDLE port = uart_Open("");
            for (uint32_t i = 1; i <= writes; ++i)
                if (qel_WriteDO(port, 2, 32, writer << 16 | i) != 1)
                    return 1;
            return 0;
        }));
    start.release();
    for (pid_t child : children)
        EXPECT_EQ(wait_child(child), 0);

    // The last store of all is some writer's last store.
    std::set<uint32_t> last_values;
    // The writer is in the upper half and its count in the lower, where 2000 (0x7d0) fits. Writer
    // 3 ends on 0x000307d0; a value from the middle of a run would mean that an older store
    // outlived a newer one.
    for (uint32_t writer = 1; writer <= writer_count; ++writer)
        last_values.insert(writer << 16 | writes);
    qelsim_view *view = qelsim_open();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(last_values.count(qelsim_value(view, 2)), 1u) << std::hex << qelsim_value(view, 2);
    EXPECT_EQ(qelsim_generation(view), uint64_t{writer_count} * writes);
    qelsim_close(view);
}

} // namespace
} // namespace qelsdk_test
