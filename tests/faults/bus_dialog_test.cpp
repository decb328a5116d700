// The operator's view of a module on a Modbus bus: the real dialog, the real
// I/O library and the framework's real message box, against an independent
// Modbus server.
#include "DialogHarness.h"
#include "FaultSupport.h"
#include "ModbusPeer.h"

#include "resource.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

enum class Line { tcp, rtu };

// Lowest bit first, matching coil order: 0xa5c3 starts 1, 1, 0, 0, 0, 0, 1, 1. The count must not
// exceed 32, since shifting by the type's width is undefined.
std::vector<bool> Bits(std::uint32_t value, int count)
{
    std::vector<bool> bits;
    for (int i = 0; i < count; ++i)
        bits.push_back(((value >> i) & 1u) != 0);
    return bits;
}

struct Step {
    int button;
    const char* value;        // typed into the DO value field
    bool killServerFirst;     // the module goes away before this press
    std::uint32_t held;       // the module's coils after a good press
    const char* failureText;  // the box, or nullptr for none
};

// The order matters, as the steps share one dialog and one server. Clear with ffff in the field
// must still give 0, so the field plays no part. The server killed in the fourth step stays gone,
// so the last Clear fails too, though its own flag is false. The held value is not read in failing
// steps.
const Step steps[] = {
    {IDC_WRITE_DO, "a5c3", false, 0xa5c3, nullptr},
    {IDC_CLEAR, "ffff", false, 0, nullptr},
    {IDC_WRITE_DO, "ffff", false, 0xffff, nullptr},
    {IDC_WRITE_DO, "1", true, 0, "Write DO error"},
    {IDC_CLEAR, "", false, 0, "Clear DO error"},
};

class BusDialog : public testing::TestWithParam<Line> {};

TEST_P(BusDialog, WriteDoLandsOnTheModuleAndAGoneModuleShowsTheErrorBox)
{
    const bool rtu = GetParam() == Line::rtu;
    ModbusPeerOptions options;
    options.units = {1, 3};
    options.coils = 64;
    std::unique_ptr<ModbusPeer> peer = rtu ? ModbusPeer::rtu(options) : ModbusPeer::tcp(options);
    faults::TempDir temp;
    ASSERT_FALSE(temp.path().empty());
    // No parity: a pty pair takes it only on its first open.
    const std::string bus = rtu ? "rtu " + peer->where() + " 19200 8N1" : "tcp " + peer->where();
    // Channels 0 to 15 sit on coils 20 to 35 of unit 3. The offset and the second unit let the
    // test notice a write to the wrong address or module.
    faults::WriteFile(temp.path() / "layout", "bus plc " + bus + " timeout=300\n1 do 16 @plc unit=3 coil=20\n");
    setenv("QELSDK_BACKPLANE", (temp.path() / "layout").c_str(), 1);
    setenv("QELSDK_STATE_DIR", (temp.path() / "state").c_str(), 1);
    unsetenv("QELSDK_TRACE");
    // A closed TCP port refuses at once, while a silent serial line is noticed only when the
    // layout's 300 ms timeout runs out.
    const std::string gone = "qelsdk: bus plc (" + bus + "): " +
                             (rtu ? "no reply within 300 ms" : "Connection refused") + "\n";

    const INT_PTR result = RunMainDialog([&](QWidget* window) {
        Type(window, IDC_SLOT, QStringLiteral("1"));
        Type(window, IDC_TOTAL_CHANNEL, QStringLiteral("16"));
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string("value ") + step.value);
            Type(window, IDC_DO_VALUE, QString::fromLatin1(step.value));
            if (step.killServerFirst)
                peer->kill();
            // Shared with the callback, which may run after this pass of the loop has ended.
            auto boxes = std::make_shared<std::vector<QString>>();
            auto late = std::make_shared<bool>(false);
            // Queued before the click, because a modal box holds the click until it is dismissed;
            // the callback runs from inside the box's own loop. Once late is set it does nothing,
            // so it cannot take a box that belongs to the next step.
            Later([boxes, late] {
                if (*late)
                    return;
                for (QWidget* box : VisibleMessageBoxes()) {
                    boxes->push_back(box->windowTitle() + ": " + MessageBoxText(box));
                    Dismiss(box);
                }
            });
            StderrCapture capture;
            qobject_cast<QAbstractButton*>(Control(window, step.button))->click();
            const std::string errors = capture.Finish();
            *late = true;

            if (step.failureText == nullptr) {
                EXPECT_TRUE(boxes->empty()) << "a good write shows nothing";
                EXPECT_EQ(errors, "");
                EXPECT_EQ(peer->coils(3, 20, 16), Bits(step.held, 16));
                // Nothing beside the module, nor on the other unit.
                EXPECT_EQ(peer->coils(3, 0, 20), std::vector<bool>(20, false));
                // 20 + 16 = 36 is the first coil past the module, and 36 + 28 = 64 reaches the end
                // of the unit.
                EXPECT_EQ(peer->coils(3, 36, 28), std::vector<bool>(28, false));
                EXPECT_EQ(peer->coils(1, 0, 64), std::vector<bool>(64, false));
            } else {
                // Fatal, because the next check reads the first element.
                ASSERT_EQ(boxes->size(), 1u) << "one box";
                EXPECT_EQ((*boxes)[0], QStringLiteral("Kovra_do: ") + QString::fromLatin1(step.failureText));
                EXPECT_EQ(errors, gone);
            }
            EXPECT_TRUE(window->isVisible()) << "the dialog goes on";
        }
        // Escape closes the dialog, which is why the result below is IDCANCEL.
        QTest::keyClick(window, Qt::Key_Escape);
    });
    EXPECT_EQ(result, IDCANCEL);
}

INSTANTIATE_TEST_SUITE_P(Lines, BusDialog, testing::Values(Line::tcp, Line::rtu),
                         [](const auto& info) { return std::string(info.param == Line::tcp ? "tcp" : "rtu"); });

}  // namespace
