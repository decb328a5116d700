// The framework's dialog on a resource table of the test's own: the list
// entries from initialisation data, malformed data, and exceptions that
// leave a message handler.
#include "framework/CDialog.h"
#include "framework/DialogTemplate.h"
#include "framework/CWinApp.h"
#include "framework/Resources.h"

#include "FrameWindow.h"
#include "ToolkitTests.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <functional>
#include <stdexcept>

namespace {

// The ids link three places: the items below, the little-endian ids in the initialisation data (10
// is stored as 10, 0) and the object names by which the tests find the Qt widgets.
constexpr int sortedList = 10;
constexpr int plainList = 11;
constexpr int throwsMemory = 20;
constexpr int throwsOther = 21;
constexpr int countsPresses = 22;
constexpr int edit = 30;

// Only the first combo box has CBS_SORT, so the two lists show the difference between sorted and
// insertion order.
constexpr DialogItem items[] = {
    {ControlClass::ComboBox, sortedList, u"", {5, 5, 60, 50}, WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWN | CBS_SORT, 0},
    {ControlClass::ComboBox, plainList, u"", {70, 5, 60, 50}, WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWN, 0},
    {ControlClass::Button, throwsMemory, u"Memory", {5, 30, 40, 14}, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0},
    {ControlClass::Button, throwsOther, u"Other", {50, 30, 40, 14}, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0},
    {ControlClass::Button, countsPresses, u"Count", {95, 30, 40, 14}, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0},
    {ControlClass::Edit, edit, u"", {5, 50, 60, 14}, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0},
};

constexpr DialogTemplate testTemplate = {
    u"framework test", {0, 0, 140, 70}, u"Sans Serif", 8, WS_POPUP | WS_CAPTION | DS_SETFONT, WS_EX_CAPTIONOKBTN,
    items, std::size(items)};

// Sorted list: "b", "A", "c"; plain list: "z", "y", then the end.
constexpr unsigned char goodInit[] = {
    10, 0, 0x03, 0x04, 2, 0, 0, 0, 'b', 0,  //
    10, 0, 0x03, 0x04, 2, 0, 0, 0, 'A', 0,  //
    10, 0, 0x03, 0x04, 2, 0, 0, 0, 'c', 0,  //
    11, 0, 0x03, 0x04, 2, 0, 0, 0, 'z', 0,  //
    11, 0, 0x03, 0x04, 2, 0, 0, 0, 'y', 0,  //
    0,  0};
// The length field promises 2 bytes but one follows.
constexpr unsigned char truncatedInit[] = {10, 0, 0x03, 0x04, 2, 0, 0, 0, 'b'};
// The two bytes of text are 'b' and 'c', so the text has no zero inside its declared length; the
// zeros after it are the end marker.
constexpr unsigned char unterminatedText[] = {10, 0, 0x03, 0x04, 2, 0, 0, 0, 'b', 'c', 0, 0};
// A well-formed record, but id 30 is the edit, which cannot take a list entry.
constexpr unsigned char notAList[] = {30, 0, 0x03, 0x04, 2, 0, 0, 0, 'b', 0, 0, 0};
// The record is complete, yet the zero id that ends the sequence is absent.
constexpr unsigned char noTerminator[] = {10, 0, 0x03, 0x04, 2, 0, 0, 0, 'b', 0};

}  // namespace

// Stands outside the unnamed namespaces, where the name would be private to this file. The dialogs
// 200 to 205 share one template and differ in their RT_DLGINIT data alone; 205 has none, and the
// zero entry closes the table.
constinit const ResourceEntry afxResources[] = {
    {RT_DIALOG, 200, &testTemplate, sizeof testTemplate},
    {RT_DIALOG, 201, &testTemplate, sizeof testTemplate},
    {RT_DIALOG, 202, &testTemplate, sizeof testTemplate},
    {RT_DIALOG, 203, &testTemplate, sizeof testTemplate},
    {RT_DIALOG, 204, &testTemplate, sizeof testTemplate},
    {RT_DIALOG, 205, &testTemplate, sizeof testTemplate},
    {RT_DLGINIT, 200, goodInit, sizeof goodInit},
    {RT_DLGINIT, 201, truncatedInit, sizeof truncatedInit},
    {RT_DLGINIT, 202, unterminatedText, sizeof unterminatedText},
    {RT_DLGINIT, 203, notAList, sizeof notAList},
    {RT_DLGINIT, 204, noTerminator, sizeof noTerminator},
    {0, 0, nullptr, 0},
};

namespace {

// This name is the window title expected of the out-of-memory box.
CWinApp testApp(u"framework_test");

class CTestDlg : public CDialog {
public:
    explicit CTestDlg(UINT id) : CDialog(id) {}
    int presses = 0;

protected:
    afx_msg void OnMemory() { AfxThrowMemoryException(); }
    afx_msg void OnOther() { throw std::runtime_error("not the framework's"); }
    afx_msg void OnCount() { ++presses; }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestDlg, CDialog)
ON_BN_CLICKED(throwsMemory, &CTestDlg::OnMemory)
ON_BN_CLICKED(throwsOther, &CTestDlg::OnOther)
ON_BN_CLICKED(countsPresses, &CTestDlg::OnCount)
END_MESSAGE_MAP()

// Runs dlg modally with steps inside its loop; a watchdog ends it with -99.
INT_PTR RunDialog(CTestDlg& dlg, const std::function<void(QWidget*)>& steps)
{
    // Makes the dialog the main window, which becomes the owner of the out-of-memory box.
    testApp.m_pMainWnd = &dlg;
    // Queued before DoModal because that call blocks until the dialog ends; the timer fires once
    // the event loop runs.
    QTimer::singleShot(0, [&] {
        // Key clicks need an active window, so the steps are skipped when there is no window or it
        // is not active within 2 seconds.
        if (dlg.m_hWnd != nullptr && QTest::qWaitForWindowActive(dlg.m_hWnd, 2000))
            steps(dlg.m_hWnd);
    });
    QTimer::singleShot(5000, [&] { dlg.EndDialog(-99); });
    return dlg.DoModal();
}

QStringList Entries(QWidget* window, int id)
{
    // A widget's object name is its control id in decimal. If no combo box has that name, the list
    // stays empty, and a comparison with expected entries fails.
    auto* combo = window->findChild<QComboBox*>(QString::number(id));
    QStringList entries;
    for (int i = 0; combo != nullptr && i < combo->count(); ++i)
        entries << combo->itemText(i);
    return entries;
}

void Press(QWidget* window, int id)
{
    window->findChild<QAbstractButton*>(QString::number(id))->click();
}

TEST(DialogInit, AddsListEntriesSortedWhereTheListSorts)
{
    CTestDlg dlg(200);
    const INT_PTR result = RunDialog(dlg, [](QWidget* window) {
        EXPECT_EQ(Entries(window, sortedList), (QStringList{"A", "b", "c"}));
        EXPECT_EQ(Entries(window, plainList), (QStringList{"z", "y"}));
        // Adding entries must not select one.
        EXPECT_EQ(window->findChild<QComboBox*>(QString::number(sortedList))->currentIndex(), -1);
        QTest::keyClick(window, Qt::Key_Escape);
    });
    EXPECT_EQ(result, IDCANCEL);
}

class MalformedInit : public testing::TestWithParam<int> {};

// The dialog ends with -1 before it is ever shown.
TEST_P(MalformedInit, EndsTheDialogWithMinusOne)
{
    CTestDlg dlg(static_cast<UINT>(GetParam()));
    bool shown = false;
    EXPECT_EQ(RunDialog(dlg, [&](QWidget*) { shown = true; }), -1);
    EXPECT_FALSE(shown);
}

INSTANTIATE_TEST_SUITE_P(Resources, MalformedInit, testing::Values(201, 202, 203, 204));

TEST(DialogInit, NoInitialisationDataIsFine)
{
    CTestDlg dlg(205);
    EXPECT_EQ(RunDialog(dlg, [](QWidget* window) { QTest::keyClick(window, Qt::Key_Return); }), IDOK);
}

// The application does not keep the dialog as main window past its end.
TEST(DialogInit, MissingTemplateFailsWithMinusOne)
{
    {
        // The table has no dialog 299. The inner scope destroys the dialog before the pointer is
        // checked, so the reset may come from DoModal or from the destructor.
        CTestDlg dlg(299);
        testApp.m_pMainWnd = &dlg;
        EXPECT_EQ(dlg.DoModal(), -1);
    }
    EXPECT_EQ(testApp.m_pMainWnd, nullptr);
}

// An exception that leaves a handler is caught: out of memory is reported
// in a box owned by the main window with the application's name; anything
// else is dropped. The dialog runs on either way.
TEST(HandlerExceptions, AreCaughtAndTheDialogRunsOn)
{
    CTestDlg dlg(200);
    const INT_PTR result = RunDialog(dlg, [&](QWidget* window) {
        // The box runs its own modal loop inside the Press below, so the code that checks and
        // closes it has to be queued first.
        QTimer::singleShot(0, [window] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle(), QStringLiteral("framework_test"));
            EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("text"))->text(), QStringLiteral("Out of memory."));
            EXPECT_EQ(box->parentWidget(), window);
            box->findChild<QAbstractButton*>(QStringLiteral("OK"))->click();
        });
        Press(window, throwsMemory);
        Press(window, throwsOther);
        Press(window, countsPresses);
        EXPECT_TRUE(window->isVisible());
        QTest::keyClick(window, Qt::Key_Escape);
    });
    EXPECT_EQ(result, IDCANCEL);
    // One press counted after both exceptions shows that messages still reach their handlers.
    EXPECT_EQ(dlg.presses, 1);
}

}  // namespace

int main(int argc, char** argv)
{
    // The tests open widgets, which need a Qt application object, so the run goes through
    // RunTestsInToolkit, not gtest's stock main.
    return RunTestsInToolkit(argc, argv);
}
