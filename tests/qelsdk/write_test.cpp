// The write rule: which writes latch a value, and what they latch.
#include "fixture.h"

#include <cstdint>
#include <limits>
#include <set>
#include <thread>
#include <vector>

namespace qelsdk_test {
namespace {

using WriteFn = int32_t (*)(QEL_HANDLE, int32_t, int32_t, uint32_t);

// Says which handle the tested write is given; the switch in LatchesOnlyValidWrites makes it.
enum class Port { open, closed, invalid, never_issued };

struct WriteCase {
    const char *name;
    // The two write functions have the same signature, so a case can aim either one at a module of
    // the other kind.
    WriteFn write;
    Port port;
    int32_t slot;
    int32_t channels;
    uint32_t value;
    int32_t result;
    uint32_t latched; // slot's value afterwards, when result is 1
};

constexpr int32_t int_min = std::numeric_limits<int32_t>::min();
constexpr int32_t int_max = std::numeric_limits<int32_t>::max();

// Against the default layout: 1 do 16, 2 do 32, 3 do 8, 4 mf 4, 5 mf 8.
const WriteCase write_cases[] = {
    {"do_16", qel_WriteDO, Port::open, 1, 16, 0x1234, 1, 0x1234},
    {"do_16_masked", qel_WriteDO, Port::open, 1, 16, 0xffffffff, 1, 0xffff},
    {"do_16_zero", qel_WriteDO, Port::open, 1, 16, 0, 1, 0},
    {"do_32_all_bits", qel_WriteDO, Port::open, 2, 32, 0xffffffff, 1, 0xffffffff},
    {"do_32_top_bit", qel_WriteDO, Port::open, 2, 32, 0x80000001, 1, 0x80000001},
    {"do_8_masked", qel_WriteDO, Port::open, 3, 8, 0xabcd, 1, 0xcd},
    {"mf_4_masked", qel_WriteDO_MF, Port::open, 4, 4, 0xff, 1, 0xf},
    {"mf_8_masked", qel_WriteDO_MF, Port::open, 5, 8, 0x1ff, 1, 0xff},
    {"do_on_mf_module", qel_WriteDO, Port::open, 4, 4, 1, 0, 0},
    {"mf_on_do_module", qel_WriteDO_MF, Port::open, 1, 16, 1, 0, 0},
    {"do_empty_slot_0", qel_WriteDO, Port::open, 0, 16, 1, 0, 0},
    {"mf_empty_slot_6", qel_WriteDO_MF, Port::open, 6, 8, 1, 0, 0},
    {"do_empty_slot_15", qel_WriteDO, Port::open, 15, 8, 1, 0, 0},
    {"slot_16", qel_WriteDO, Port::open, 16, 16, 1, 0, 0},
    {"slot_minus_1", qel_WriteDO, Port::open, -1, 16, 1, 0, 0},
    {"slot_int_min", qel_WriteDO_MF, Port::open, int_min, 4, 1, 0, 0},
    {"slot_int_max", qel_WriteDO, Port::open, int_max, 16, 1, 0, 0},
    {"channels_fewer", qel_WriteDO, Port::open, 1, 8, 1, 0, 0},
    {"channels_more", qel_WriteDO, Port::open, 1, 32, 1, 0, 0},
    {"channels_zero", qel_WriteDO, Port::open, 1, 0, 1, 0, 0},
    {"channels_negative", qel_WriteDO, Port::open, 1, -16, 1, 0, 0},
    {"channels_33", qel_WriteDO, Port::open, 2, 33, 1, 0, 0},
    {"mf_channels_wrong", qel_WriteDO_MF, Port::open, 4, 8, 1, 0, 0},
    {"closed_port", qel_WriteDO, Port::closed, 1, 16, 1, 0, 0},
    {"mf_closed_port", qel_WriteDO_MF, Port::closed, 4, 4, 1, 0, 0},
    {"invalid_port", qel_WriteDO, Port::invalid, 1, 16, 1, 0, 0},
    {"never_issued_port", qel_WriteDO, Port::never_issued, 1, 16, 1, 0, 0},
};

// gtest names a case by this instead of dumping its bytes.
void PrintTo(const WriteCase &c, std::ostream *out)
{
    *out << c.name;
}

class WriteRule : public QelsdkTest, public ::testing::WithParamInterface<WriteCase> {};

// Fills the modules, records the values and the generation, makes one write and compares
// everything again. In do_16_masked, slot 1 goes from 0x5a5a to 0xffff, the other slots stay and
// the generation rises by one.
TEST_P(WriteRule, LatchesOnlyValidWrites)
{
    const WriteCase &c = GetParam();
    QEL_HANDLE port = uart_Open("");
    ASSERT_NE(port, QEL_INVALID_HANDLE);
    // Every module starts with a pattern, so a write that should change
    // nothing is seen if it does.
    for (int32_t slot = 0; slot < QELSIM_SLOTS; ++slot) {
        int32_t channels = 0;
        qelsim_view *view = qelsim_open();
        // Kind and channel count are read from the simulator because a write is accepted only when
        // both match the module.
        qelsim_kind kind = qelsim_module(view, slot, &channels);
        qelsim_close(view);
        if (kind == QELSIM_EMPTY)
            continue;
        auto write = kind == QELSIM_DO ? qel_WriteDO : qel_WriteDO_MF;
        // The pattern is cut to the channel count: 4 channels latch 0xa, 8 latch 0x5a and 16 latch
        // 0x5a5a.
        ASSERT_EQ(write(port, slot, channels, 0x5a5a5a5a), 1);
    }

    QEL_HANDLE target = port;
    switch (c.port) {
    case Port::open:
        break;
    case Port::closed:
        // A second port is opened and closed while the first stays open, so the refusal must come
        // from the handle itself and not from there being no open port.
        target = uart_Open(nullptr);
        ASSERT_NE(target, QEL_INVALID_HANDLE);
        uart_Close(target);
        break;
    case Port::invalid:
        target = QEL_INVALID_HANDLE;
        break;
    case Port::never_issued:
        // Opens in this case return one handle, port, so this value was not handed out by them.
        target = port + 1000;
        break;
    }

    qelsim_view *view = qelsim_open();
    ASSERT_NE(view, nullptr);
    // Taken after the pattern writes, since each of those moves the generation as well.
    const std::vector<uint32_t> before = latched_values();
    const uint64_t generation = qelsim_generation(view);

    EXPECT_EQ(c.write(target, c.slot, c.channels, c.value), c.result);

    // Starts from a copy of all slots, so a write that spills into another module fails the
    // comparison.
    std::vector<uint32_t> expected = before;
    // The slot is used as an index only for an accepted write. Refused cases hold slots such as -1
    // and int_max, which lie outside the vector.
    if (c.result == 1)
        expected[static_cast<std::size_t>(c.slot)] = c.latched;
    EXPECT_EQ(latched_values(), expected);
    // An accepted write moves the generation by exactly one, and a refused one must leave it
    // alone.
    EXPECT_EQ(qelsim_generation(view), generation + (c.result == 1 ? 1 : 0));
    qelsim_close(view);
    uart_Close(port);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteRule, ::testing::ValuesIn(write_cases),
                         [](const auto &info) { return std::string(info.param.name); });

using Outputs = QelsdkTest;

TEST_F(Outputs, ResetClearsEveryOutput)
{
    QEL_HANDLE port = uart_Open("");
    // One module of each kind gets a value first, so the reset has to clear both kinds.
    ASSERT_EQ(qel_WriteDO(port, 2, 32, 0xffffffff), 1);
    ASSERT_EQ(qel_WriteDO_MF(port, 5, 8, 0x81), 1);
    qelsim_view *view = qelsim_open();
    ASSERT_NE(view, nullptr);
    uint64_t generation = qelsim_generation(view);
    qelsim_reset(view);
    EXPECT_EQ(latched_values(), std::vector<uint32_t>(QELSIM_SLOTS, 0));
    // Only a rise is required, so the number of steps a reset takes is left open.
    EXPECT_GT(qelsim_generation(view), generation);
    qelsim_close(view);
    uart_Close(port);
}

TEST_F(Outputs, ThreadsGetDistinctPorts)
{
    constexpr int thread_count = 8;
    constexpr int opens = 100;
    // Both vectors get their full size before the threads start. Each thread then touches only its
    // own element, so no lock is needed.
    std::vector<std::vector<QEL_HANDLE>> seen(thread_count);
    std::vector<int> failed_writes(thread_count, 0);
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it while the threads run. The
    // objects captured by reference outlive the threads, which are joined below.
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < opens; ++i) {
                QEL_HANDLE port = uart_Open(nullptr);
                seen[t].push_back(port);
                // The comparison adds 1 for a failed write; the totals are checked on the main
                // thread after the join.
                failed_writes[t] += qel_WriteDO(port, 1, 16, static_cast<uint32_t>(i)) != 1;
                uart_Close(port);
            }
        });
    for (std::thread &thread : threads)
        thread.join();

    std::set<QEL_HANDLE> distinct;
    for (int t = 0; t < thread_count; ++t) {
        EXPECT_EQ(failed_writes[t], 0);
        distinct.insert(seen[t].begin(), seen[t].end());
    }
    // All 800 handles must differ although each is closed right after its write, so a closed
    // handle may not be issued again, in the same thread or another.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(thread_count * opens));
    EXPECT_EQ(distinct.count(QEL_INVALID_HANDLE), 0u);
}

} // namespace
} // namespace qelsdk_test
