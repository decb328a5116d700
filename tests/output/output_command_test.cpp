/*
 * Drives RunOutputCommand with fake fields and a recorded port, and compares the log of calls with
 * the expected one. CallLog collects the open, the field reads, the write, the close and the
 * message box in one sequence, so the tests can check their order as well as their arguments.
 * RecordingIo sets what the open and the write return, and FailingAllocator makes memory run out.
 * The log is shared state, so a test that runs several commands has to clear it between them.
 */
#include "OutputCommand.h"

#include "CallLog.h"
#include "RecordingTest.h"
#include "FailingAllocator.h"
#include "FakeFields.h"
#include "RecordingIo.h"
#include "Utf.h"

#include "framework/CException.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

class OutputCommandTest : public RecordingTest {};

// The name becomes the test's name suffix; expected is the whole log, so an extra call fails as
// well as a missing one.
struct SequenceCase {
    const char* name;
    OutputCommand command;
    Log expected;
};

void PrintTo(const SequenceCase& c, std::ostream* os)
{
    *os << c.name;
}

// The fixture already brings gtest's Test base, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class CommandSequence : public OutputCommandTest, public testing::WithParamInterface<SequenceCase> {};

// Open first, then the fields in order (a clear never reads the value), one
// write, the close; a good write shows nothing.
TEST_P(CommandSequence, OpensReadsWritesOnceAndCloses)
{
    FakeFields fields(u"1", u"16", u"ff");
    RunOutputCommand(GetParam().command, fields);
    EXPECT_EQ(CallLog::Entries(), GetParam().expected);
}

// The handle 0x2a that the open returns has to come back in the write and the close. The value
// text "ff" shows as 0x000000ff for the writes, and the clears send 0, with no read of 1002 in
// their logs.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandSequence,
    testing::Values(
        SequenceCase{"WriteDo",
                     OutputCommand::WriteDo,
                     {"uart_Open \"\" -> 0x0000002a", "read 1000 limit 10", "read 1001 limit 20",
                      "read 1002 whole", "qel_WriteDO 0x0000002a 1 16 0x000000ff -> 1",
                      "uart_Close 0x0000002a"}},
        SequenceCase{"Clear",
                     OutputCommand::Clear,
                     {"uart_Open \"\" -> 0x0000002a", "read 1000 limit 10", "read 1001 limit 20",
                      "qel_WriteDO 0x0000002a 1 16 0x00000000 -> 1", "uart_Close 0x0000002a"}},
        SequenceCase{"WriteDoMf",
                     OutputCommand::WriteDoMf,
                     {"uart_Open \"\" -> 0x0000002a", "read 1000 limit 10", "read 1001 limit 20",
                      "read 1002 whole", "qel_WriteDO_MF 0x0000002a 1 16 0x000000ff -> 1",
                      "uart_Close 0x0000002a"}},
        SequenceCase{"ClearMf",
                     OutputCommand::ClearMf,
                     {"uart_Open \"\" -> 0x0000002a", "read 1000 limit 10", "read 1001 limit 20",
                      "qel_WriteDO_MF 0x0000002a 1 16 0x00000000 -> 1", "uart_Close 0x0000002a"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    OutputCommand command;
    const char* write;
    const char* message;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.message;
}

class CommandFailure : public OutputCommandTest, public testing::WithParamInterface<FailureCase> {};

// The port is closed before the box; the box has no owner, the command's own
// text, the caption "Kovra_do" and MB_OK alone. An empty value field makes a
// write command write 0 and still report as a write.
TEST_P(CommandFailure, ClosesThenShowsTheCommandsText)
{
    RecordingIo::SetWriteResult(0);
    FakeFields fields(u"9", u"8", u"");
    RunOutputCommand(GetParam().command, fields);

    const Log& log = CallLog::Entries();
    // With fewer than three entries the unsigned index size - 3 below would wrap round, so the
    // test stops here.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 3], GetParam().write);
    EXPECT_EQ(log[log.size() - 2], "uart_Close 0x0000002a");
    EXPECT_EQ(log.back(), GetParam().message);
}

// The text depends on write or clear, not on the MF variant: WriteDo and WriteDoMf share one
// message, Clear and ClearMf the other.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandFailure,
    testing::Values(
        FailureCase{OutputCommand::WriteDo, "qel_WriteDO 0x0000002a 9 8 0x00000000 -> 0",
                    "MessageBox owner=none \"Write DO error\" \"Kovra_do\" 0x0"},
        FailureCase{OutputCommand::Clear, "qel_WriteDO 0x0000002a 9 8 0x00000000 -> 0",
                    "MessageBox owner=none \"Clear DO error\" \"Kovra_do\" 0x0"},
        FailureCase{OutputCommand::WriteDoMf, "qel_WriteDO_MF 0x0000002a 9 8 0x00000000 -> 0",
                    "MessageBox owner=none \"Write DO error\" \"Kovra_do\" 0x0"},
        FailureCase{OutputCommand::ClearMf, "qel_WriteDO_MF 0x0000002a 9 8 0x00000000 -> 0",
                    "MessageBox owner=none \"Clear DO error\" \"Kovra_do\" 0x0"}));

TEST_F(OutputCommandTest, AnyNonzeroResultIsSuccess)
{
    RecordingIo::SetWriteResult(-7);
    FakeFields fields(u"1", u"16", u"1");
    RunOutputCommand(OutputCommand::WriteDo, fields);
    EXPECT_TRUE(CallLog::EntriesStartingWith("MessageBox").empty());
}

// A port that did not open is not examined: the write goes out with its
// handle and the write's result alone decides.
TEST_F(OutputCommandTest, UsesTheHandleAsOpenReturnedIt)
{
    // 0 replaces the usual 0x2a, and the same 0 is expected in the write and in the close, which
    // still takes place.
    RecordingIo::SetOpenHandle(0);
    RecordingIo::SetWriteResult(0);
    FakeFields fields(u"1", u"16", u"1");
    RunOutputCommand(OutputCommand::WriteDo, fields);
    EXPECT_EQ(CallLog::EntriesStartingWith("qel_"), Log{"qel_WriteDO 0x00000000 1 16 0x00000001 -> 0"});
    EXPECT_EQ(CallLog::EntriesStartingWith("uart_Close"), Log{"uart_Close 0x00000000"});
    EXPECT_EQ(CallLog::EntriesStartingWith("MessageBox").size(), 1u);
}

struct FieldCase {
    const char* name;
    std::u16string slot;
    std::u16string totalChannel;
    std::u16string doValue;
    const char* write;
};

void PrintTo(const FieldCase& c, std::ostream* os)
{
    *os << c.name;
}

class FieldTexts : public OutputCommandTest, public testing::WithParamInterface<FieldCase> {};

TEST_P(FieldTexts, ReachTheWriteByTheirRules)
{
    FakeFields fields(GetParam().slot, GetParam().totalChannel, GetParam().doValue);
    RunOutputCommand(OutputCommand::WriteDo, fields);
    // Other calls are filtered out; comparing the whole list also shows that exactly one write was
    // made.
    EXPECT_EQ(CallLog::EntriesStartingWith("qel_"), Log{GetParam().write});
}

// A limit counts the terminator, so 10 leaves 9 characters. LongPaste passes through the cuts:
// nine sevens fit as 777777777, nineteen ones exceed 32 bits and saturate to 2147483647, and
// nineteen f's saturate to 0xffffffff. Neither a range nor a channel count limits the numbers, as
// slot -1 and value FFFF with 8 channels show.
INSTANTIATE_TEST_SUITE_P(
    Texts, FieldTexts,
    testing::Values(
        FieldCase{"EmptyValueWritesZero", u"1", u"16", u"", "qel_WriteDO 0x0000002a 1 16 0x00000000 -> 1"},
        FieldCase{"OutOfRangeSlotsPassUnchanged", u"8", u"-1", u"1", "qel_WriteDO 0x0000002a 8 -1 0x00000001 -> 1"},
        FieldCase{"NegativeSlot", u"-1", u"0", u"1", "qel_WriteDO 0x0000002a -1 0 0x00000001 -> 1"},
        FieldCase{"ValueIsNotMaskedToChannels", u"3", u"8", u"FFFF", "qel_WriteDO 0x0000002a 3 8 0x0000ffff -> 1"},
        FieldCase{"NotNumbersBecomeZero", u"slot", u"many", u"zz", "qel_WriteDO 0x0000002a 0 0 0x00000000 -> 1"},
        // The slot is read with limit 10: nine zeros, then the 1 is cut.
        FieldCase{"SlotCutToNineCharacters", u"0000000001", u"16", u"1", "qel_WriteDO 0x0000002a 0 16 0x00000001 -> 1"},
        FieldCase{"SlotOfNineCharacters", u"000000007", u"16", u"1", "qel_WriteDO 0x0000002a 7 16 0x00000001 -> 1"},
        // The total channel count is read with limit 20: 19 characters.
        FieldCase{"TotalCutToNineteenCharacters", u"1", u"00000000000000000016", u"1",
                  "qel_WriteDO 0x0000002a 1 1 0x00000001 -> 1"},
        // Only the first 19 characters of the value reach the parse.
        FieldCase{"ValueCutToNineteenCharacters", u"1", u"16", u"00000000000000000123",
                  "qel_WriteDO 0x0000002a 1 16 0x00000012 -> 1"},
        // U+0146 has the low byte 0x46, 'F'; U+0100 has a zero low byte, ending the text.
        FieldCase{"WideCharactersKeepTheirLowByte", u"1", u"16", u"\u0146\u0146", "qel_WriteDO 0x0000002a 1 16 0x000000ff -> 1"},
        FieldCase{"ZeroLowByteEndsTheValue", u"1", u"16", u"1\u01002", "qel_WriteDO 0x0000002a 1 16 0x00000001 -> 1"},
        FieldCase{"LongPaste", std::u16string(10000, u'7'), std::u16string(10000, u'1'), std::u16string(10000, u'f'),
                  "qel_WriteDO 0x0000002a 777777777 2147483647 0xffffffff -> 1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OutputCommandTest, ClearWritesZeroWhateverTheValueField)
{
    for (OutputCommand clear : {OutputCommand::Clear, OutputCommand::ClearMf}) {
        // The log grows across commands; without this the second round would find two writes.
        CallLog::Clear();
        FakeFields fields(u"2", u"32", u"not a number");
        RunOutputCommand(clear, fields);
        const Log writes = CallLog::EntriesStartingWith("qel_");
        ASSERT_EQ(writes.size(), 1u);
        // The search leaves out the function name, which differs between the two commands; the
        // spaces at both ends keep 2 from matching the tail of a longer number.
        EXPECT_NE(writes[0].find(" 2 32 0x00000000 "), std::string::npos) << writes[0];
    }
}

// Out of memory while the value text is read: no write, no box, the port is
// closed, and the framework's exception leaves the command.
TEST_F(OutputCommandTest, OutOfMemoryClosesThePortAndLeaves)
{
    // Only the write commands are tried, because the clears never read the value text whose
    // allocation fails here.
    for (OutputCommand command : {OutputCommand::WriteDo, OutputCommand::WriteDoMf}) {
        CallLog::Clear();
        FakeFields fields(u"1", u"16", u"ff");
        // Armed after the fields are built and right before the command, so that the failure hits
        // the command's own allocation. The log below places it after both limited reads, at the
        // read of 1002.
        FailingAllocator::FailNext(1);
        CException* caught = nullptr;
        try {
            RunOutputCommand(command, fields);
        } catch (CException* e) {
            caught = e;
        }
        ASSERT_NE(caught, nullptr);
        EXPECT_NE(dynamic_cast<CMemoryException*>(caught), nullptr);
        // Code that catches a framework exception by pointer has to release it through Delete,
        // here before the next round.
        caught->Delete();
        EXPECT_EQ(CallLog::Entries(),
                  (Log{"uart_Open \"\" -> 0x0000002a", "read 1000 limit 10", "read 1001 limit 20", "read 1002 whole",
                       "uart_Close 0x0000002a"}));
    }
}

}  // namespace
