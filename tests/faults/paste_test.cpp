// Hostile pastes into every field of the real dialog, then every button:
// the writes follow the field rules whatever the text, with the I/O library
// double recording them.
#include "DialogHarness.h"

#include "CallLog.h"
#include "RecordingIo.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::u16string Repeat(const std::u16string& unit, std::size_t length)
{
    std::u16string text;
    while (text.size() < length)
        text += unit;
    text.resize(length);
    return text;
}

constexpr std::size_t big = 10000;

struct PasteCase {
    const char* name;
    std::u16string slot;
    std::u16string total;
    std::u16string value;
    std::u16string info;
    std::int32_t slotWritten;
    std::int32_t totalWritten;
    std::uint32_t valueWritten;
};

void PrintTo(const PasteCase& c, std::ostream* os)
{
    *os << c.name;
}

// Tables of hostile texts. The slot reaches the decimal parse cut to 9
// units, the total to 19; the DO value to 19 units, each cut to its low
// 8 bits before the hex parse. The info box is never read.
std::vector<PasteCase> PasteCases()
{
    const std::u16string cat = u"\U0001F431";  // D83D DC31: low bytes '=' and '1'
    const std::u16string mixed = cat + u"\u0100\uFFFF";
    return {
        {"LongDigitRuns", Repeat(u"1", big), Repeat(u"2", big), Repeat(u"f", big), Repeat(u"x", big), 111111111,
         2147483647, 0xffffffffu},
        // The digits past each cut would change the number if they were read.
        {"DigitsPastTheCuts", u"000000001" + Repeat(u"9", big - 9), std::u16string(18, u'0') + u"7" + Repeat(u"5", big - 19),
         std::u16string(18, u'0') + u"1" + Repeat(u"f", big - 19), Repeat(u"\r\n", big), 1, 7, 0x1},
        // U+0130 and U+0138 end a decimal number: the slot and total keep
        // all 16 bits. In the value U+0131 U+0146 U+0130 read as "1F0".
        {"UnitsWithDigitLowBytes", u"4\u0130", u"8\u0138", u"\u0131\u0146\u0130", u"\u0130\u0131", 4, 8, 0x1f0},
        {"LowByteOfOneUnit", u"3", u"8", u"\u0146", u"\u0146", 3, 8, 0xf},
        // U+0130 U+0178 U+0146 U+0146: "0xFF"; U+0120 a leading space.
        {"PrefixAndSpaceFromLowBytes", u" 2", u"\t32", u"\u0120\u0130\u0178\u0146\u0146", u"\u0120", 2, 32, 0xff},
        // U+012D: '-'; minus one.
        {"SignFromALowByte", u"-5", u"+16", u"\u012D1", u"-", -5, 16, 0xffffffffu},
        // U+0100 has a zero low byte: the value text ends there.
        {"ZeroLowByteEndsTheValue", u"\u0100" u"1", u"16\u0100" u"1", u"\u0100ff", u"\u0100", 0, 16, 0},
        {"TextEndsAfterZeroLowByte", u"1", u"16", u"12\u0100" u"3", u"\u0100", 1, 16, 0x12},
        // A NUL unit ends every field's text as the commands read it.
        {"EmbeddedNul", std::u16string(u"7\0" u"9", 3), std::u16string(u"1\0" u"6", 3), std::u16string(u"a\0" u"b", 3),
         std::u16string(u"\0", 1), 7, 1, 0xa},
        // Full-width digits are not digits; full-width 'a' has low byte 'A'.
        {"FullWidth", u"\uFF11", u"\uFF11\uFF16", u"\uFF41", u"\uFF10", 0, 0, 0xa},
        {"LatinSmallYWithDiaeresis", u"\u00FF", u"1\u00FF", u"7\u00FF" u"8", u"\u00FF", 0, 1, 0x7},
        {"NonCharacterFFFF", u"\uFFFF", u"\uFFFF", u"\uFFFF" u"1", u"\uFFFF", 0, 0, 0},
        // U+20442 is D841 DC42: low bytes 'A' and 'B'.
        {"SurrogatePairAsTwoHexDigits", u"5", u"8", u"\U00020442", cat, 5, 8, 0xab},
        // The ninth unit is the pair's high half: the cut splits it.
        {"CutSplitsASurrogatePair", u"12345678" + cat, u"4" + cat, u"1" + cat, cat, 12345678, 4, 0x1},
        {"LongHostileMix", Repeat(mixed, big), Repeat(mixed, big), Repeat(mixed, big), Repeat(mixed, big), 0, 0, 0},
    };
}

QString FromUtf16(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

QWidget* EditOf(QWidget* window, int id)
{
    QWidget* control = Control(window, id);
    if (auto* combo = qobject_cast<QComboBox*>(control))
        return combo->lineEdit();
    return control;
}

QString TextOf(QWidget* edit)
{
    if (auto* line = qobject_cast<QLineEdit*>(edit))
        return line->text();
    return qobject_cast<QPlainTextEdit*>(edit)->toPlainText();
}

// Replaces the field's text as an operator would: select all, paste.
void Paste(QWidget* window, int id, const QString& text)
{
    QApplication::clipboard()->setText(text);
    QWidget* edit = EditOf(window, id);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
}

std::string Write(const char* function, const PasteCase& c, std::uint32_t value)
{
    char line[128];
    std::snprintf(line, sizeof line, "%s 0x0000002a %d %d 0x%08x -> 1", function, c.slotWritten, c.totalWritten,
                  value);
    return line;
}

class HostilePaste : public testing::TestWithParam<PasteCase> {
protected:
    void SetUp() override
    {
        CallLog::Clear();
        RecordingIo::Reset();
    }
};

TEST_P(HostilePaste, EveryButtonWritesWhatTheFieldRulesGive)
{
    const PasteCase& c = GetParam();
    const int fields[] = {IDC_SLOT, IDC_TOTAL_CHANNEL, IDC_DO_VALUE, IDC_INFO};
    const QString texts[] = {FromUtf16(c.slot), FromUtf16(c.total), FromUtf16(c.value), FromUtf16(c.info)};
    RunMainDialog([&](QWidget* window) {
        for (int i = 0; i < 4; ++i) {
            Paste(window, fields[i], texts[i]);
            const QString shown = TextOf(EditOf(window, fields[i]));
            // The info box makes its own line ends; it only has to take the paste.
            if (fields[i] == IDC_INFO) {
                ASSERT_FALSE(shown.startsWith(QStringLiteral("What is"))) << "the paste replaced the info text";
            } else {
                ASSERT_EQ(shown, texts[i]) << "field " << fields[i] << " took the whole paste";
            }
        }
        for (int id : {IDC_WRITE_DO, IDC_CLEAR, IDC_WRITE_DO_MF, IDC_CLEAR_MF}) {
            qobject_cast<QAbstractButton*>(Control(window, id))->click();
            EXPECT_TRUE(window->isVisible());
            EXPECT_TRUE(VisibleMessageBoxes().empty());
        }
        EXPECT_EQ(TextOf(EditOf(window, IDC_DO_VALUE)), texts[2]) << "the commands leave the fields alone";
        QTest::keyClick(window, Qt::Key_Escape);
    });
    EXPECT_EQ(CallLog::EntriesStartingWith("qel_"),
              (std::vector<std::string>{Write("qel_WriteDO", c, c.valueWritten), Write("qel_WriteDO", c, 0),
                                        Write("qel_WriteDO_MF", c, c.valueWritten), Write("qel_WriteDO_MF", c, 0)}));
    EXPECT_EQ(CallLog::EntriesStartingWith("uart_Close").size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Pastes, HostilePaste, testing::ValuesIn(PasteCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
