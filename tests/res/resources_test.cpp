/*
 * Checks the resource tables built into the program against values written out by hand: the main
 * dialog's template and its initial list strings, the lookup by type and id, and the version
 * record with its strings. The tests only read constant data and share no state, so they can run
 * in any order. Expected values are mostly plain numbers, so a changed constant in a header cannot
 * alter both sides of a comparison unseen. A deliberate change to a resource has to be repeated
 * here.
 */
#include "ProgramResources.h"
#include "resource.h"

#include "framework/DialogTemplate.h"
#include "framework/Resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

namespace {

// Building a string from a null pointer is undefined, so null becomes a visible text. A missing
// caption then fails as a normal mismatch and does not crash the test.
std::u16string Text(LPCTSTR text)
{
    return text == nullptr ? std::u16string(u"(null)") : std::u16string(text);
}

TEST(MainDialogTemplate, DialogFields)
{
    const DialogTemplate& dialog = mainDialogTemplate;
    EXPECT_EQ(Text(dialog.caption), u"kovra_do");
    EXPECT_EQ(dialog.rect.x, 0);
    EXPECT_EQ(dialog.rect.y, 0);
    EXPECT_EQ(dialog.rect.cx, 229);
    EXPECT_EQ(dialog.rect.cy, 280);
    EXPECT_EQ(Text(dialog.fontFace), u"MS Sans Serif");
    EXPECT_EQ(dialog.fontPointSize, 8);
    EXPECT_EQ(dialog.style, 0x90C800C0u);
    EXPECT_EQ(dialog.exStyle, 0x80040000u);
}

// The fields that differ between controls. The extended style is left out because it is 0 for
// every one of them.
struct ExpectedItem {
    ControlClass controlClass;
    int id;
    std::u16string caption;
    DialogRect rect;
    DWORD style;
};

TEST(MainDialogTemplate, ControlsInTabOrder)
{
    // The position in this table counts, not the id: the three labels share the id -1 and could
    // not be told apart by it.
    const ExpectedItem expected[] = {
        {ControlClass::Static, -1, u"slot", {52, 39, 34, 15}, 0x50020000},
        {ControlClass::Static, -1, u"Total Channel", {23, 63, 62, 15}, 0x50020000},
        {ControlClass::Static, -1, u"DO Value(HEX)", {19, 88, 62, 15}, 0x50020000},
        {ControlClass::ComboBox, 1000, u"", {87, 35, 58, 53}, 0x50210102},
        {ControlClass::Edit, 1001, u"", {86, 60, 60, 15}, 0x50810080},
        {ControlClass::Edit, 1002, u"", {85, 82, 60, 15}, 0x50810080},
        {ControlClass::Edit, 1003, u"", {17, 188, 195, 72}, 0x50B10084},
        {ControlClass::Button, 1004, u"Write DO", {29, 123, 50, 14}, 0x50010000},
        {ControlClass::Button, 1005, u"Clear", {109, 121, 50, 14}, 0x50010000},
        {ControlClass::Button, 1006, u"Write DO_MF", {41, 156, 50, 14}, 0x50010000},
        {ControlClass::Button, 1007, u"Clear_MF", {133, 155, 50, 14}, 0x50010000},
    };
    // Must stop the test on a mismatch, as the loop indexes the template's items by the length of
    // the expected table.
    ASSERT_EQ(mainDialogTemplate.itemCount, std::size(expected));
    ASSERT_NE(mainDialogTemplate.items, nullptr);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(testing::Message() << "control " << i + 1);
        const DialogItem& item = mainDialogTemplate.items[i];
        const ExpectedItem& want = expected[i];
        EXPECT_EQ(item.controlClass, want.controlClass);
        EXPECT_EQ(item.id, want.id);
        EXPECT_EQ(Text(item.caption), want.caption);
        EXPECT_EQ(item.rect.x, want.rect.x);
        EXPECT_EQ(item.rect.y, want.rect.y);
        EXPECT_EQ(item.rect.cx, want.rect.cx);
        EXPECT_EQ(item.rect.cy, want.rect.cy);
        EXPECT_EQ(item.style, want.style);
        EXPECT_EQ(item.exStyle, 0u);
    }
}

TEST(MainDialogTemplate, IdsAreThoseOfResourceHeader)
{
    // The test above pins the ids as numbers; this one ties the header's names to the same
    // controls, so the two cannot drift apart.
    const int ids[] = {IDC_SLOT, IDC_TOTAL_CHANNEL, IDC_DO_VALUE, IDC_INFO,
                       IDC_WRITE_DO, IDC_CLEAR, IDC_WRITE_DO_MF, IDC_CLEAR_MF};
    // The three labels come first and have no name here: 3 + 8 makes the 11 controls.
    ASSERT_EQ(mainDialogTemplate.itemCount, 3 + std::size(ids));
    for (std::size_t i = 0; i < std::size(ids); ++i)
        EXPECT_EQ(mainDialogTemplate.items[3 + i].id, ids[i]) << "control " << i + 4;
}

// Goes from the last byte to the first, so E8 03 gives 0x03 and then 0x03E8, which is 1000.
// Reading byte by byte needs no alignment, which matters because the records are 10 bytes long.
// More than 4 bytes would push the highest ones out of the result.
std::uint32_t Little(const unsigned char* p, int bytes)
{
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

TEST(MainDialogInit, SevenSlotStringsThenEnd)
{
    // Seven records of 10 bytes and a closing word of 2. Checking the size first keeps the reads
    // below inside the array.
    ASSERT_EQ(sizeof mainDialogInit, 72u);
    const unsigned char* p = mainDialogInit;
    for (char digit = '1'; digit <= '7'; ++digit) {
        SCOPED_TRACE(testing::Message() << "record " << digit);
        EXPECT_EQ(Little(p, 2), 1000u);    // IDC_SLOT
        EXPECT_EQ(Little(p + 2, 2), 0x0403u);  // CB_ADDSTRING
        // The length counts the digit and its closing zero. The fixed step to the next record
        // relies on it, so a different length ends the test.
        ASSERT_EQ(Little(p + 4, 4), 2u);
        EXPECT_EQ(p[8], static_cast<unsigned char>(digit));
        EXPECT_EQ(p[9], 0);
        // 2 bytes of id, 2 of message, 4 of length and 2 of text.
        p += 10;
    }
    EXPECT_EQ(p - mainDialogInit, 70);
    // A control id of 0 marks the end of the list.
    EXPECT_EQ(Little(p, 2), 0u);
}

TEST(MainDialogInit, ExactBytesOfFirstAndLastRecord)
{
    const unsigned char first[] = {0xE8, 0x03, 0x03, 0x04, 0x02, 0x00, 0x00, 0x00, '1', 0x00};
    // The seventh record starts at 6 * 10 = 60, and with the closing word these 12 bytes reach
    // exactly to the end at 72.
    const unsigned char last[] = {0xE8, 0x03, 0x03, 0x04, 0x02, 0x00, 0x00, 0x00, '7', 0x00, 0x00, 0x00};
    EXPECT_TRUE(std::equal(std::begin(first), std::end(first), mainDialogInit));
    EXPECT_TRUE(std::equal(std::begin(last), std::end(last), mainDialogInit + 60));
}

TEST(FindResource, FindsEachEntry)
{
    // The data is compared by address: an entry must point at the object itself, and an equal copy
    // would fail.
    const struct {
        int type;
        int id;
        const void* data;
        std::size_t size;
    } cases[] = {
        {RT_DIALOG, 102, &mainDialogTemplate, sizeof(DialogTemplate)},
        {RT_DLGINIT, 102, mainDialogInit, 72},
        {RT_GROUP_ICON, 128, appIconFile, appIconFileSize},
        {RT_VERSION, 1, &versionRecord, sizeof(VersionRecord)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " id " << c.id);
        const ResourceEntry* entry = FindResource(c.type, c.id);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->type, c.type);
        EXPECT_EQ(entry->id, c.id);
        EXPECT_EQ(entry->data, c.data);
        EXPECT_EQ(entry->size, c.size);
    }
}

TEST(FindResource, MissingResourcesAreNull)
{
    // Nearly all of these use a type or an id that exists in some entry, so a lookup that matches
    // on only one of the two is caught.
    const struct {
        int type;
        int id;
    } cases[] = {
        {RT_DIALOG, 103},      // no such dialog
        {RT_DIALOG, 1},        // an id of another type
        {RT_VERSION, 102},     // a type with another type's id
        {RT_GROUP_ICON, 102},  // likewise
        {RT_DLGINIT, 128},
        {0, 0},                // the end of the table is no entry
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindResource(c.type, c.id), nullptr) << "type " << c.type << " id " << c.id;
}

TEST(VersionRecord, FixedPartAndTranslation)
{
    const WORD version[] = {1, 0, 0, 1};
    // This form of equal takes its length from the first range alone, so four words are read from
    // each version field.
    EXPECT_TRUE(std::equal(std::begin(version), std::end(version), versionRecord.fileVersion));
    EXPECT_TRUE(std::equal(std::begin(version), std::end(version), versionRecord.productVersion));
    EXPECT_EQ(versionRecord.fileType, VFT_APP);
    // The table's name spells the language and the code page in hex, so it has to change together
    // with the two values below.
    EXPECT_EQ(Text(versionRecord.stringTable), u"040904e4");
    EXPECT_EQ(versionRecord.language, 0x0409);
    EXPECT_EQ(versionRecord.codePage, 0x04E4);
    EXPECT_EQ(versionRecord.stringCount, 8u);
}

TEST(GetVersionString, EachString)
{
    const struct {
        const char16_t* name;
        const char16_t* value;
    } cases[] = {
        {u"CompanyName", u"Kovra"},
        {u"FileDescription", u"kovra_do digital output writer"},
        {u"FileVersion", u"1.0.0.1"},
        {u"InternalName", u"kovra_do.exe"},
        {u"LegalCopyright", u"Copyright (C) 2026 Kovra"},
        {u"OriginalFilename", u"kovra_do.exe"},
        {u"ProductName", u"kovra_do"},
        {u"ProductVersion", u"1.0.0.1"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Text(GetVersionString(cases[i].name)), cases[i].value) << "string " << i;
}

TEST(GetVersionString, UnknownNamesAreNull)
{
    // One letter short, one letter too many and the wrong case: a name must match in full and
    // exactly. A null name is also answered with null.
    const char16_t* names[] = {u"Comments", u"ProductNam", u"ProductNameX", u"productname", u"", nullptr};
    for (std::size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(GetVersionString(names[i]), nullptr) << "name " << i;
}

}  // namespace
