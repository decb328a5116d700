// What the framework's windows show of the focus, read from their pixels:
// an edit's selection only while the edit has the focus, and a caption in
// another colour while its window is not the active one.
#include "framework/CDialog.h"
#include "framework/CWinApp.h"
#include "framework/DialogTemplate.h"
#include "framework/MessageBox.h"
#include "framework/Resources.h"

#include "FrameWindow.h"
#include "ToolkitTests.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

constexpr int combo = 10;
constexpr int singleLine = 11;
constexpr int multiLine = 12;
constexpr int button = 13;

constexpr DWORD tabStop = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
constexpr DialogItem items[] = {
    {ControlClass::ComboBox, combo, u"", {5, 5, 80, 50}, tabStop | CBS_DROPDOWN, 0},
    {ControlClass::Edit, singleLine, u"", {5, 25, 80, 14}, tabStop | WS_BORDER | ES_AUTOHSCROLL, 0},
    {ControlClass::Edit, multiLine, u"", {5, 45, 120, 40}, tabStop | WS_BORDER | ES_MULTILINE | ES_AUTOHSCROLL, 0},
    {ControlClass::Button, button, u"Button", {5, 90, 50, 14}, tabStop, 0},
};

constexpr DialogTemplate lookTemplate = {
    u"look test", {0, 0, 140, 110}, u"Sans Serif", 8, WS_POPUP | WS_CAPTION | DS_SETFONT, 0, items, std::size(items)};

}  // namespace

constinit const ResourceEntry afxResources[] = {
    {RT_DIALOG, 300, &lookTemplate, sizeof lookTemplate},
    {0, 0, nullptr, 0},
};

namespace {

CWinApp testApp(u"look_test");

class CLookDlg : public CDialog {
public:
    CLookDlg() : CDialog(300) {}

protected:
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        SetDlgItemText(combo, u"combo text");
        SetDlgItemText(singleLine, u"single line");
        SetDlgItemText(multiLine, u"first line\r\nsecond line\r\n");
        return TRUE;
    }
};

// Runs the dialog with steps inside its loop; a watchdog ends it.
void RunDialog(const std::function<void(QWidget*)>& steps)
{
    CLookDlg dlg;
    testApp.m_pMainWnd = &dlg;
    QTimer::singleShot(0, [&] {
        if (dlg.m_hWnd != nullptr && QTest::qWaitForWindowActive(dlg.m_hWnd, 2000))
            steps(dlg.m_hWnd);
        dlg.EndDialog(IDCANCEL);
    });
    QTimer::singleShot(10000, [&] { dlg.EndDialog(-99); });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL) << "the steps ran to their end";
}

int CountColour(QWidget* widget, QColor colour)
{
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == colour.rgb() ? 1 : 0;
    return count;
}

// The edit's own text widget, where the selection is.
QWidget* TextOf(QWidget* window, int id)
{
    QWidget* control = window->findChild<QWidget*>(QString::number(id));
    if (auto* box = qobject_cast<QComboBox*>(control))
        return box->lineEdit();
    return control;
}

QString SelectedText(QWidget* text)
{
    if (auto* edit = qobject_cast<QLineEdit*>(text))
        return edit->selectedText();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(text))
        return edit->textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return QString();
}

void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), modifiers);
}

QColor Highlight()
{
    return QApplication::palette().color(QPalette::Active, QPalette::Highlight);
}

struct EditCase {
    const char* name;
    int id;
    int tabsFromFirst;
    const char* wholeText;
};

class SelectionWithoutFocus : public testing::TestWithParam<EditCase> {};

// Focus from the dialog selects the whole text, drawn as selected; the
// selection is not drawn once the focus leaves by Tab or the window stops
// being active, and is drawn again when the focus comes back.
TEST_P(SelectionWithoutFocus, IsHidden)
{
    const EditCase& edit = GetParam();
    RunDialog([&](QWidget* window) {
        QWidget* text = TextOf(window, edit.id);
        ASSERT_NE(text, nullptr);
        for (int i = 0; i < edit.tabsFromFirst; ++i)
            Key(Qt::Key_Tab);
        ASSERT_TRUE(text->hasFocus());
        EXPECT_EQ(SelectedText(text), QString::fromLatin1(edit.wholeText));
        EXPECT_GT(CountColour(text, Highlight()), 0) << "the selection shows";

        Key(Qt::Key_Tab);
        EXPECT_FALSE(text->hasFocus());
        EXPECT_EQ(CountColour(text, Highlight()), 0) << "the focus left by Tab";
        Key(Qt::Key_Tab, Qt::ShiftModifier);
        ASSERT_TRUE(text->hasFocus());
        EXPECT_EQ(SelectedText(text), QString::fromLatin1(edit.wholeText)) << "typing replaces the whole text";
        EXPECT_GT(CountColour(text, Highlight()), 0) << "back by Shift+Tab";

        QWidget other;
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other, 2000));
        EXPECT_EQ(CountColour(text, Highlight()), 0) << "another window is active";
        other.hide();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, 2000));
        EXPECT_TRUE(text->hasFocus());
        EXPECT_GT(CountColour(text, Highlight()), 0) << "the dialog is active again";
    });
}

INSTANTIATE_TEST_SUITE_P(
    Edits, SelectionWithoutFocus,
    testing::Values(EditCase{"ComboText", combo, 0, "combo text"}, EditCase{"SingleLine", singleLine, 1, "single line"},
                    EditCase{"MultiLine", multiLine, 2, "first line\nsecond line\n"}),
    [](const testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

QColor CaptionColour(QWidget* window)
{
    QWidget* caption = window->findChild<QWidget*>(QStringLiteral("caption"));
    if (caption == nullptr)
        return QColor();
    // Right of the title, left of the close button: the background.
    const QImage image = caption->grab().toImage();
    return image.pixelColor(image.width() * 3 / 5, 2);
}

// The caption of the active window is drawn in one colour, that of another
// window in a second one: the dialog's while a box is up, and the box's
// once the dialog is active again.
TEST(Caption, ShowsWhetherItsWindowIsActive)
{
    RunDialog([](QWidget* window) {
        const QColor active = CaptionColour(window);
        ASSERT_TRUE(active.isValid());
        QColor inactive;
        QTimer::singleShot(0, [&, window] {
            QWidget* box = nullptr;
            EXPECT_TRUE(QTest::qWaitFor([&] {
                box = QApplication::activeWindow();
                return box != nullptr && box != window;
            }, 2000)) << "the box is active";
            if (box == nullptr || box == window)
                box = QApplication::activeModalWidget();
            inactive = CaptionColour(window);
            EXPECT_NE(inactive, active);
            EXPECT_EQ(CaptionColour(box), active);
            // The box has no owner: the dialog can be made active meanwhile.
            window->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(window, 2000));
            EXPECT_EQ(CaptionColour(window), active);
            EXPECT_EQ(CaptionColour(box), inactive);
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* ok = top->findChild<QAbstractButton*>(QStringLiteral("OK")); ok != nullptr && top != window)
                    ok->click();
        });
        MessageBox(nullptr, u"text", u"box", MB_OK);
        EXPECT_TRUE(QTest::qWaitForWindowActive(window, 2000));
        EXPECT_EQ(CaptionColour(window), active);
    });
}

}  // namespace

int main(int argc, char** argv)
{
    return RunTestsInToolkit(argc, argv);
}
