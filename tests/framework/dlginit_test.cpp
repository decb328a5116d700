/*
 * Checks how ForEachDlgInitRecord walks a sequence of control-initialisation records and hands
 * each to a callback. It succeeds when it reaches the zero id at the end, and fails when the data
 * runs out first or the callback returns false. Records turns the walk into a list of strings that
 * the tests can compare.
 */
#include "core/DlgInit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// id 1000, CB_ADDSTRING, 2 bytes "1\0"; id 1000, 0x0403, 2 bytes "2\0"; end.
const std::vector<unsigned char> twoRecords = {0xE8, 0x03, 0x03, 0x04, 0x02, 0x00, 0x00, 0x00, '1', 0,
                                               0xE8, 0x03, 0x03, 0x04, 0x02, 0x00, 0x00, 0x00, '2', 0,
                                               0x00, 0x00};

std::vector<std::string> Records(const std::vector<unsigned char>& data, bool* ok)
{
    std::vector<std::string> seen;
    *ok = ForEachDlgInitRecord(data.data(), data.size(), [&](const DlgInitRecord& record) {
        seen.push_back(std::to_string(record.controlId) + " " + std::to_string(record.message) + " " +
                       std::string(reinterpret_cast<const char*>(record.data), record.length));
        return true;
    });
    return seen;
}

TEST(DlgInit, ReadsRecordsInOrder)
{
    bool ok = false;
    // The explicit size 12 keeps the trailing zero byte of the text, which a plain C string would
    // drop.
    EXPECT_EQ(Records(twoRecords, &ok), (std::vector<std::string>{std::string("1000 1027 1\0", 12),
                                                                  std::string("1000 1027 2\0", 12)}));
    EXPECT_TRUE(ok);
}

TEST(DlgInit, EmptySequenceIsJustTheTerminator)
{
    bool ok = false;
    EXPECT_TRUE(Records({0, 0}, &ok).empty());
    EXPECT_TRUE(ok);
}

// Every cut short of the terminator fails, without reading past the cut.
TEST(DlgInit, TruncatedDataFails)
{
    // The data is 22 bytes long; the cut at 20 holds both records and lacks just the terminator.
    for (std::size_t size = 0; size < twoRecords.size(); ++size) {
        const std::vector<unsigned char> cut(twoRecords.begin(), twoRecords.begin() + static_cast<long>(size));
        bool ok = true;
        Records(cut, &ok);
        EXPECT_FALSE(ok) << "cut at " << size;
    }
}

TEST(DlgInit, LengthPastTheEndFails)
{
    std::vector<unsigned char> data = twoRecords;
    data[4] = 0xFF;
    // The little-endian length becomes FF 00 00 7F, or 0x7F0000FF, far more than the bytes left,
    // so no record is delivered.
    data[7] = 0x7F;
    bool ok = true;
    EXPECT_TRUE(Records(data, &ok).empty());
    EXPECT_FALSE(ok);
}

TEST(DlgInit, StopsWhenARecordCannotBeApplied)
{
    int calls = 0;
    EXPECT_FALSE(ForEachDlgInitRecord(twoRecords.data(), twoRecords.size(), [&](const DlgInitRecord&) {
        ++calls;
        return false;
    }));
    EXPECT_EQ(calls, 1);
}

}  // namespace
