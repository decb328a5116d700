/*
 * Drives the main dialog with synthetic keys, clicks and field texts, and compares what it shows,
 * what DoModal returns and which calls reach the recorded log. Most tests pass a callback to
 * RunMainDialog, act on the live window there and end it, then read the log. A click that raises a
 * message box does not return until the box is dismissed, so the checks on the box are queued with
 * Later before the click. A failed ASSERT leaves only the callback it stands in; a dialog left
 * open that way is ended by the watchdog.
 */
#include "DialogHarness.h"

#include "CallLog.h"
#include "ChildProcess.h"
#include "RecordingTest.h"
#include "FailingAllocator.h"
#include "InfoText.h"
#include "RecordingIo.h"
#include "resource.h"

#include "DoWriterApp.h"
#include "FrameWindow.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// The suite name is part of the filter that RenamedExecutable passes to its child process, so a
// new name here needs the same change there.
class MainDialog : public RecordingTest {};

QComboBox* SlotBox(QWidget* window)
{
    return qobject_cast<QComboBox*>(Control(window, IDC_SLOT));
}

// The focus as the keyboard sees it: a combo box's edit counts as the box.
QWidget* FocusedControl()
{
    // Returns null when nothing has the focus. A focused top-level window has no parent; the cast
    // of null gives null, so the window itself is returned.
    QWidget* focus = QApplication::focusWidget();
    if (focus != nullptr && qobject_cast<QComboBox*>(focus->parentWidget()) != nullptr)
        return focus->parentWidget();
    return focus;
}

TEST_F(MainDialog, OpensWithItsInitialTextsAndList)
{
    RunMainDialog([](QWidget* window) {
        EXPECT_EQ(window->windowTitle(), QStringLiteral("kovra_do"));
        QComboBox* slot = SlotBox(window);
        ASSERT_NE(slot, nullptr);
        EXPECT_TRUE(slot->isEditable());
        QStringList entries;
        for (int i = 0; i < slot->count(); ++i)
            entries << slot->itemText(i);
        EXPECT_EQ(entries, (QStringList{"1", "2", "3", "4", "5", "6", "7"}));
        // The edit shows "1" although that entry is not selected, so the text and the index have
        // to be checked separately.
        EXPECT_EQ(slot->currentIndex(), -1) << "no list entry is selected";
        EXPECT_EQ(slot->lineEdit()->text(), QStringLiteral("1"));
        EXPECT_EQ(qobject_cast<QLineEdit*>(Control(window, IDC_TOTAL_CHANNEL))->text(), QStringLiteral("16"));
        EXPECT_EQ(qobject_cast<QLineEdit*>(Control(window, IDC_DO_VALUE))->text(), QStringLiteral("0"));

        // Six lines on screen; the text comes back with its CR LF line ends.
        auto* info = qobject_cast<QPlainTextEdit*>(Control(window, IDC_INFO));
        ASSERT_NE(info, nullptr);
        EXPECT_TRUE(info->toPlainText().startsWith(QStringLiteral("What is qel_xxx_MF?\nMF is")));
        // Each line end starts a new block, so seven blocks stand for six line ends in the text.
        EXPECT_EQ(info->document()->blockCount(), 7);
        EXPECT_FALSE(info->isReadOnly());
        EXPECT_EQ(std::u16string(infoText).size(), 409u);

        EXPECT_TRUE(window->windowIcon().availableSizes().contains(QSize(32, 32))) << "the standard icon size";
        QTest::keyClick(window, Qt::Key_Escape);
    });
}

TEST_F(MainDialog, IsActiveWithTheFocusInTheSlotBox)
{
    RunMainDialog([](QWidget* window) {
        EXPECT_EQ(QApplication::activeWindow(), window);
        EXPECT_EQ(FocusedControl(), Control(window, IDC_SLOT));
        // Typing replaces the text that the focus selected.
        EXPECT_EQ(SlotBox(window)->lineEdit()->selectedText(), QStringLiteral("1"));
        // Only a selected "1" is replaced by the key; without the selection the edit would hold
        // both digits, "13" or "31".
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("3"));
        EXPECT_EQ(SlotBox(window)->lineEdit()->text(), QStringLiteral("3"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(qobject_cast<QLineEdit*>(Control(window, IDC_TOTAL_CHANNEL))->selectedText(), QStringLiteral("16"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
}

TEST_F(MainDialog, IsCentredOnTheWholeScreen)
{
    RunMainDialog([](QWidget* window) {
        const QRect screen = window->screen()->geometry();
        const QRect frame = window->frameGeometry();
        // Both sizes are halved before the subtraction, which matters for odd sizes: a screen of
        // 800 and a frame of 301 give 400 - 150 = 250, while (800 - 301) / 2 would give 249. A
        // frame larger than the screen starts at 0.
        EXPECT_EQ(frame.left(), std::max(0, screen.width() / 2 - frame.width() / 2));
        EXPECT_EQ(frame.top(), std::max(0, screen.height() / 2 - frame.height() / 2));
        QTest::keyClick(window, Qt::Key_Escape);
    });
}

// One key press and its outcome. For a key that only presses a button, result is IDCANCEL, because
// the Esc sent afterwards is what ends the dialog. writes is the complete list of expected qel_
// entries, so an empty list means that nothing may be written.
struct KeyCase {
    const char* name;
    int focus;  // control id, or 0 for the window itself
    Qt::Key key;
    INT_PTR result;
    Log writes;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
// messages instead of the bytes of the struct.
void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

class KeyRules : public MainDialog, public testing::WithParamInterface<KeyCase> {};

// Enter ends the dialog with OK from every input field and presses only a
// focused button; Esc is Cancel everywhere. A pressed button leaves the
// dialog running, so the test ends it with Esc afterwards.
TEST_P(KeyRules, DecideTheResultAndTheCommand)
{
    const KeyCase& c = GetParam();
    const INT_PTR result = RunMainDialog([&](QWidget* window) {
        QWidget* target = c.focus != 0 ? Control(window, c.focus) : window;
        target->setFocus();
        // The key goes to whichever widget really took the focus, which for a composite control
        // need not be the one that setFocus was called on.
        QWidget* receiver = c.focus != 0 ? QApplication::focusWidget() : window;
        const int entriesBefore = SlotBox(window)->count();
        QTest::keyClick(receiver, c.key);
        // By default an editable QComboBox adds its text to the list when Return is pressed, which
        // would make the count grow here.
        EXPECT_EQ(SlotBox(window)->count(), entriesBefore) << "typed text entered the list";
        // A key that ended the dialog has already hidden the window, and a second key would have
        // no receiver. After a button press the window is still up and needs the Esc.
        if (window->isVisible())
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(CallLog::EntriesStartingWith("qel_"), c.writes);
}

// The log entry for a write with the dialog's opening texts: slot 1, 16 channels and value 0, with
// a result of 1. The first number is the one that uart_Close logs too.
const char* const writeDo = "qel_WriteDO 0x0000002a 1 16 0x00000000 -> 1";

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores. The cases that write leave the fields alone and so expect the opening
// texts in the log.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyRules,
    testing::Values(KeyCase{"EnterInSlot", IDC_SLOT, Qt::Key_Return, IDOK, {}},
                    KeyCase{"KeypadEnterInSlot", IDC_SLOT, Qt::Key_Enter, IDOK, {}},
                    KeyCase{"EnterInTotal", IDC_TOTAL_CHANNEL, Qt::Key_Return, IDOK, {}},
                    KeyCase{"EnterInValue", IDC_DO_VALUE, Qt::Key_Return, IDOK, {}},
                    KeyCase{"EnterInInfo", IDC_INFO, Qt::Key_Return, IDOK, {}},
                    KeyCase{"EscInSlot", IDC_SLOT, Qt::Key_Escape, IDCANCEL, {}},
                    KeyCase{"EscInValue", IDC_DO_VALUE, Qt::Key_Escape, IDCANCEL, {}},
                    KeyCase{"EscInInfo", IDC_INFO, Qt::Key_Escape, IDCANCEL, {}},
                    KeyCase{"EscOnButton", IDC_CLEAR, Qt::Key_Escape, IDCANCEL, {}},
                    KeyCase{"EnterOnWindow", 0, Qt::Key_Return, IDOK, {}},
                    KeyCase{"EnterOnWriteDo", IDC_WRITE_DO, Qt::Key_Return, IDCANCEL, {writeDo}},
                    KeyCase{"SpaceOnWriteDo", IDC_WRITE_DO, Qt::Key_Space, IDCANCEL, {writeDo}},
                    KeyCase{"EnterOnClearMf", IDC_CLEAR_MF, Qt::Key_Return, IDCANCEL,
                            {"qel_WriteDO_MF 0x0000002a 1 16 0x00000000 -> 1"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainDialog, TabMovesThroughTheTabStopsInTemplateOrder)
{
    RunMainDialog([](QWidget* window) {
        const std::vector<int> order = {IDC_SLOT,     IDC_TOTAL_CHANNEL, IDC_DO_VALUE, IDC_INFO,
                                        IDC_WRITE_DO, IDC_CLEAR,         IDC_WRITE_DO_MF, IDC_CLEAR_MF};
        Control(window, IDC_SLOT)->setFocus();
        // The focus starts on order[0], so tab i should land on order[i]. The eighth tab gives 8 %
        // 8 = 0 and checks the wrap from the last button back to the slot box.
        for (std::size_t i = 1; i <= order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(FocusedControl(), Control(window, order[i % order.size()])) << "tab " << i;
        }
        // Starts in the slot box again, so the first back tab wraps to order[7] and the eighth
        // ends on order[0].
        for (std::size_t i = order.size(); i > 0; --i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
            EXPECT_EQ(FocusedControl(), Control(window, order[i - 1])) << "back tab " << i;
        }
        // Tab in the information box moves on instead of typing a tab.
        const QString before = qobject_cast<QPlainTextEdit*>(Control(window, IDC_INFO))->toPlainText();
        Control(window, IDC_INFO)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(qobject_cast<QPlainTextEdit*>(Control(window, IDC_INFO))->toPlainText(), before);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
}

struct CaptionCase {
    const char* button;
    INT_PTR result;
};

class CaptionButtons : public MainDialog, public testing::WithParamInterface<CaptionCase> {};

TEST_P(CaptionButtons, EndTheDialog)
{
    const INT_PTR result = RunMainDialog([](QWidget* window) {
        auto* button = qobject_cast<QAbstractButton*>(CaptionButton(window, GetParam().button));
        ASSERT_NE(button, nullptr);
        // With Qt::NoFocus a click leaves the focus where it was and Tab skips the button, which
        // keeps the caption out of the tab order checked above.
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
        button->click();
    });
    EXPECT_EQ(result, GetParam().result);
    EXPECT_TRUE(CallLog::EntriesStartingWith("qel_").empty());
}

INSTANTIATE_TEST_SUITE_P(Caption, CaptionButtons,
                         testing::Values(CaptionCase{"OK", IDOK}, CaptionCase{"Close", IDCANCEL}));

TEST_F(MainDialog, DraggingTheCaptionMovesTheWindow)
{
    RunMainDialog([](QWidget* window) {
        QWidget* caption = window->findChild<QWidget*>(QStringLiteral("caption"));
        ASSERT_NE(caption, nullptr);
        const QPoint before = window->pos();
        // The points are relative to the caption. From (20, 5) to (50, 25) is a drag of 30 across
        // and 20 down, which the window must follow exactly. The position is compared after the
        // release, so a release that moved the window once more would fail too.
        QTest::mousePress(caption, Qt::LeftButton, Qt::NoModifier, QPoint(20, 5));
        QTest::mouseMove(caption, QPoint(50, 25));
        QTest::mouseRelease(caption, Qt::LeftButton, Qt::NoModifier, QPoint(50, 25));
        EXPECT_EQ(window->pos(), before + QPoint(30, 20));
        QTest::keyClick(window, Qt::Key_Escape);
    });
}

TEST_F(MainDialog, CloseFromTheWindowManagerIsCancel)
{
    // QWidget::close sends the same close event that a close request from the window manager leads
    // to.
    EXPECT_EQ(RunMainDialog([](QWidget* window) { window->close(); }), IDCANCEL);
}

struct ButtonCase {
    int id;
    const char* write;
};

class Buttons : public MainDialog, public testing::WithParamInterface<ButtonCase> {};

TEST_P(Buttons, RunTheirCommandWithTheFieldTexts)
{
    RunMainDialog([](QWidget* window) {
        Type(window, IDC_SLOT, QStringLiteral("4"));
        Type(window, IDC_TOTAL_CHANNEL, QStringLiteral("8"));
        Type(window, IDC_DO_VALUE, QStringLiteral("0x5a"));
        qobject_cast<QAbstractButton*>(Control(window, GetParam().id))->click();
        EXPECT_TRUE(window->isVisible()) << "a command does not end the dialog";
        QTest::keyClick(window, Qt::Key_Escape);
    });
    // The slot "4", the total "8" and the hexadecimal "0x5a" appear as 4, 8 and 0x0000005a. The
    // two clear commands use the same slot and total but send 0 whatever the value field holds.
    // Comparing the whole list also rules out a second write.
    EXPECT_EQ(CallLog::EntriesStartingWith("qel_"), Log{GetParam().write});
    // One command makes exactly two port calls; a port used twice or closed twice would raise the
    // count.
    EXPECT_EQ(CallLog::EntriesStartingWith("uart_").size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, Buttons,
    testing::Values(ButtonCase{IDC_WRITE_DO, "qel_WriteDO 0x0000002a 4 8 0x0000005a -> 1"},
                    ButtonCase{IDC_CLEAR, "qel_WriteDO 0x0000002a 4 8 0x00000000 -> 1"},
                    ButtonCase{IDC_WRITE_DO_MF, "qel_WriteDO_MF 0x0000002a 4 8 0x0000005a -> 1"},
                    ButtonCase{IDC_CLEAR_MF, "qel_WriteDO_MF 0x0000002a 4 8 0x00000000 -> 1"}));

TEST_F(MainDialog, TypedSlotReachesTheCommandCutToNineCharacters)
{
    RunMainDialog([](QWidget* window) {
        // Ten characters: the cut to nine drops the final 1 and leaves only zeros, so the command
        // gets slot 0 and not 1. The "-1" below is short enough to arrive whole, and the negative
        // slot is passed on as it is.
        Type(window, IDC_SLOT, QStringLiteral("0000000001"));
        qobject_cast<QAbstractButton*>(Control(window, IDC_CLEAR))->click();
        Type(window, IDC_SLOT, QStringLiteral("-1"));
        qobject_cast<QAbstractButton*>(Control(window, IDC_CLEAR))->click();
        QTest::keyClick(window, Qt::Key_Escape);
    });
    EXPECT_EQ(CallLog::EntriesStartingWith("qel_"),
              (Log{"qel_WriteDO 0x0000002a 0 16 0x00000000 -> 1", "qel_WriteDO 0x0000002a -1 16 0x00000000 -> 1"}));
}

// A failure box has no owner and blocks nothing: another button runs its
// command meanwhile and its own failure stacks a second box on top.
TEST_F(MainDialog, FailureBoxesKeepTheDialogUsableAndStack)
{
    // A result of 0 makes each write count as failed, which is what raises the boxes.
    RecordingIo::SetWriteResult(0);
    RunMainDialog([](QWidget* window) {
        // Queued before the click on Write DO, which does not return while its box is up. This
        // callback runs in the first box's loop and queues another for the second box's loop. The
        // calls then unwind in reverse: the second box is dismissed, the click on Clear returns,
        // the first box is dismissed, and the click on Write DO returns.
        Later([window] {
            const std::vector<QWidget*> first = VisibleMessageBoxes();
            ASSERT_EQ(first.size(), 1u);
            QWidget* box = first[0];
            EXPECT_TRUE(QTest::qWaitForWindowActive(box, 2000));
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Kovra_do"));
            EXPECT_EQ(MessageBoxText(box), QStringLiteral("Write DO error"));
            EXPECT_EQ(box->parentWidget(), nullptr) << "the box has no owner";
            EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("icon")), nullptr) << "the box has no icon";
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
            EXPECT_EQ(CallLog::Entries().back(), "uart_Close 0x0000002a") << "the port closes before the box";

            Later([box] {
                const std::vector<QWidget*> both = VisibleMessageBoxes();
                ASSERT_EQ(both.size(), 2u);
                // The new box is found as the one that is not the first, so the order of the list
                // does not matter.
                QWidget* second = both[0] == box ? both[1] : both[0];
                EXPECT_EQ(MessageBoxText(second), QStringLiteral("Clear DO error"));
                EXPECT_TRUE(QTest::qWaitForWindowActive(second, 2000)) << "the new box is in front";
                Dismiss(second);
            });
            qobject_cast<QAbstractButton*>(Control(window, IDC_CLEAR))->click();
            EXPECT_EQ(VisibleMessageBoxes(), std::vector<QWidget*>{box});
            EXPECT_TRUE(QTest::qWaitForWindowActive(box, 2000)) << "the box active before is active again";
            Dismiss(box);
        });
        qobject_cast<QAbstractButton*>(Control(window, IDC_WRITE_DO))->click();
        EXPECT_TRUE(VisibleMessageBoxes().empty());
        EXPECT_TRUE(QTest::qWaitForWindowActive(window, 2000));
        QTest::keyClick(window, Qt::Key_Escape);
    });
    // Both failed writes are logged, one for each button.
    EXPECT_EQ(CallLog::EntriesStartingWith("qel_").size(), 2u);
}

// A screen reader finds each field by the label beside it, each button by
// its caption, and reads a failure box as an alert.
TEST_F(MainDialog, ControlsAndBoxesHaveAccessibleNames)
{
    RecordingIo::SetWriteResult(0);
    RunMainDialog([](QWidget* window) {
        const std::vector<std::pair<int, QString>> labels = {
            {IDC_SLOT, "slot"}, {IDC_TOTAL_CHANNEL, "Total Channel"}, {IDC_DO_VALUE, "DO Value(HEX)"}};
        for (const auto& [id, label] : labels) {
            QAccessibleInterface* field = QAccessible::queryAccessibleInterface(Control(window, id));
            ASSERT_NE(field, nullptr);
            const auto relations = field->relations(QAccessible::Label);
            // Exactly one label may be tied to each field. The ASSERT also protects the access to
            // relations[0] that follows.
            ASSERT_EQ(relations.size(), 1) << id;
            EXPECT_EQ(relations[0].first->text(QAccessible::Name), label) << id;
        }
        EXPECT_EQ(QAccessible::queryAccessibleInterface(Control(window, IDC_DO_VALUE))->text(QAccessible::Name),
                  QStringLiteral("DO Value(HEX)"));
        const std::vector<std::pair<int, QString>> buttons = {
            {IDC_WRITE_DO, "Write DO"}, {IDC_CLEAR, "Clear"}, {IDC_WRITE_DO_MF, "Write DO_MF"}, {IDC_CLEAR_MF, "Clear_MF"}};
        for (const auto& [id, name] : buttons)
            EXPECT_EQ(QAccessible::queryAccessibleInterface(Control(window, id))->text(QAccessible::Name), name) << id;
        // Must be queued before the click on Clear, whose write fails because of the result set at
        // the top of the test.
        Later([] {
            const std::vector<QWidget*> boxes = VisibleMessageBoxes();
            ASSERT_EQ(boxes.size(), 1u);
            QAccessibleInterface* box = QAccessible::queryAccessibleInterface(boxes[0]);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->role(), QAccessible::AlertMessage);
            EXPECT_EQ(box->text(QAccessible::Name), QStringLiteral("Kovra_do"));
            EXPECT_EQ(box->text(QAccessible::Description), QStringLiteral("Clear DO error"));
            Dismiss(boxes[0]);
        });
        qobject_cast<QAbstractButton*>(Control(window, IDC_CLEAR))->click();
        QTest::keyClick(window, Qt::Key_Escape);
    });
}

TEST_F(MainDialog, SuccessShowsNothing)
{
    RunMainDialog([](QWidget* window) {
        qobject_cast<QAbstractButton*>(Control(window, IDC_WRITE_DO))->click();
        // A box would keep the click from returning until the watchdog dismissed it, so an
        // unwanted box shows up as a timeout and not in this check.
        EXPECT_TRUE(VisibleMessageBoxes().empty());
        QTest::keyClick(window, Qt::Key_Escape);
    });
    EXPECT_EQ(CallLog::EntriesStartingWith("qel_").size(), 1u);
}

// Out of memory in a command: the framework reports it in a box owned by the
// dialog, captioned with the executable's name, and the dialog goes on.
TEST_F(MainDialog, OutOfMemoryBoxIsCaptionedWithTheExecutableName)
{
    // completeBaseName drops the path and the last suffix, so the caption expected in a copy
    // called renamed_tool.bin is "renamed_tool".
    const QString appName = QFileInfo(QApplication::applicationFilePath()).completeBaseName();
    RunMainDialog([&](QWidget* window) {
        Type(window, IDC_DO_VALUE, QStringLiteral("ff"));
        Later([&, window] {
            const std::vector<QWidget*> boxes = VisibleMessageBoxes();
            ASSERT_EQ(boxes.size(), 1u);
            QWidget* box = boxes[0];
            EXPECT_EQ(MessageBoxText(box), QStringLiteral("Out of memory."));
            EXPECT_EQ(box->windowTitle(), appName);
            EXPECT_EQ(box->parentWidget(), window) << "owned by the dialog";
            EXPECT_EQ(box->windowModality(), Qt::WindowModal);
            EXPECT_NE(box->findChild<QLabel*>(QStringLiteral("icon")), nullptr) << "the warning icon";
            EXPECT_TRUE(QTest::qWaitForWindowActive(box, 2000)) << "brought to the front";
            Dismiss(box);
        });
        // Armed as the last step before the click, after the field is filled and the checks are
        // queued, so that the failure falls into the command and not into the test's own
        // preparation.
        FailingAllocator::FailNext(1);
        qobject_cast<QAbstractButton*>(Control(window, IDC_WRITE_DO))->click();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(qobject_cast<QLineEdit*>(Control(window, IDC_DO_VALUE))->text(), QStringLiteral("ff"));
        EXPECT_EQ(window->windowTitle(), QStringLiteral("kovra_do"));
        QTest::keyClick(window, Qt::Key_Escape);
    });
    // The command failed before it wrote anything, yet the port was still closed, and only once.
    EXPECT_TRUE(CallLog::EntriesStartingWith("qel_").empty());
    EXPECT_EQ(CallLog::EntriesStartingWith("uart_Close").size(), 1u);
}

// The same test in a copy of this executable under another name.
TEST(RenamedExecutable, ChangesOnlyTheOutOfMemoryCaption)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString renamed = dir.filePath(QStringLiteral("renamed_tool.bin"));
    ASSERT_TRUE(QFile::copy(QApplication::applicationFilePath(), renamed));
    const std::filesystem::path output = dir.filePath(QStringLiteral("output.txt")).toStdString();
    // Runs a single test in the child, which works out its expected caption from its own file
    // name. It therefore passes only if the caption follows the renamed file.
    const pid_t child = Spawn(
        {renamed.toStdString(), "--gtest_filter=MainDialog.OutOfMemoryBoxIsCaptionedWithTheExecutableName"}, {}, output);
    ASSERT_GT(child, 0);
    // The output is read only after this wait, when the child has had its chance to write
    // everything.
    const std::optional<int> status = WaitFor(child, std::chrono::seconds(60));
    QFile file(QString::fromStdString(output.string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromLocal8Bit(file.readAll());
    EXPECT_EQ(DescribeStatus(status), "exit 0") << text.toStdString();
    // A filter that matches no test can also end with exit 0; the count in the output shows that
    // the test really ran.
    EXPECT_TRUE(text.contains(QStringLiteral("1 test"))) << text.toStdString();
}

TEST(Application, InitInstanceRunsTheDialogOnceAndReturnsFalse)
{
    // This test has no fixture, so it clears the log and resets the recording itself; entries from
    // earlier tests would spoil the count at the end.
    CallLog::Clear();
    RecordingIo::Reset();
    // Queued first, because InitInstance returns only after the dialog has closed. RunMainDialog
    // and its watchdog are not involved here, so these steps have to end the dialog themselves,
    // with Return.
    Later([] {
        ASSERT_NE(theApp.m_pMainWnd, nullptr);
        QWidget* window = theApp.m_pMainWnd->m_hWnd;
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowActive(window, 2000));
        EXPECT_EQ(window->windowTitle(), QStringLiteral("kovra_do"));
        qobject_cast<QAbstractButton*>(Control(window, IDC_CLEAR))->click();
        QTest::keyClick(window, Qt::Key_Return);
    });
    // In MFC's convention, FALSE from InitInstance tells the framework to exit instead of entering
    // the main message loop, which suits a program that is finished when its dialog closes.
    EXPECT_EQ(theApp.InitInstance(), FALSE);
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
    EXPECT_EQ(std::u16string(theApp.m_pszRegistryKey), u"Local AppWizard-Generated Applications");
    // The single click on Clear gives a single write.
    EXPECT_EQ(CallLog::EntriesStartingWith("qel_").size(), 1u);
}

}  // namespace
