// The real program as a screen reader reads it over the accessibility bus:
// the role and name of each window, and the failure box's default button.
#include "DesktopTest.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#if !defined(KOVRA_DO_PATH) || !defined(KOVRA_DO_FAILING_PATH) || !defined(PYTHON3_PATH) || \
    !defined(READ_ACCESSIBILITY_SCRIPT)
#error "the build names the programs, the Python interpreter and the reader script"
#endif

namespace desktop {
namespace {

constexpr int tabsToWriteDo = 4;
constexpr int tabsToWriteDoMf = 6;

struct Node {
    std::string kind;  // "window" or "button"
    std::string role;  // a window's role, a button's name
    std::string rest;  // a window's name, a button's states
};

bool operator==(const Node& a, const Node& b)
{
    return a.kind == b.kind && a.role == b.role && a.rest == b.rest;
}

std::ostream& operator<<(std::ostream& out, const Node& node)
{
    return out << node.kind << " " << node.role << " \"" << node.rest << "\"";
}

class ScreenReader : public DesktopTest {
protected:
    void SetUp() override { StartDesktop(1024, 768, true); }

    // The program's windows and buttons as the reader found them last.
    std::vector<Node> Read(const std::string& application)
    {
        std::vector<Node> nodes;
        const std::optional<std::string> text =
            m_session.Run({PYTHON3_PATH, READ_ACCESSIBILITY_SCRIPT, application});
        if (!text)
            return nodes;
        for (const std::string& line : faults::Lines(*text)) {
            std::istringstream fields(line);
            Node node;
            std::getline(fields, node.kind, '\t');
            std::getline(fields, node.role, '\t');
            std::getline(fields, node.rest);
            nodes.push_back(node);
        }
        return nodes;
    }

    // Waits until the reader finds a window with role and name; its nodes.
    std::vector<Node> WaitForWindow(const std::string& application, const std::string& role, const std::string& name)
    {
        std::vector<Node> nodes;
        const bool found = Eventually([&] {
            nodes = Read(application);
            return std::find(nodes.begin(), nodes.end(), Node{"window", role, name}) != nodes.end();
        }, 60s);
        EXPECT_TRUE(found) << "no " << role << " \"" << name << "\" among " << testing::PrintToString(nodes) << " "
                           << m_session.Error();
        return nodes;
    }

    void Keys(int tabs)
    {
        std::vector<std::string> keys(static_cast<std::size_t>(tabs), "Tab");
        keys.push_back("space");
        ASSERT_TRUE(m_session.Keys(keys)) << m_session.Error();
    }
};

// The states of the named button in the named window; nullopt without one.
std::optional<std::set<std::string>> StatesOf(const std::vector<Node>& nodes, const std::string& window,
                                              const std::string& button)
{
    bool inWindow = false;
    for (const Node& node : nodes) {
        if (node.kind == "window") {
            inWindow = node.rest == window;
        } else if (inWindow && node.role == button) {
            std::istringstream words(node.rest);
            std::set<std::string> states;
            for (std::string word; words >> word;)
                states.insert(word);
            return states;
        }
    }
    return std::nullopt;
}

// The dialog reads as a dialog named by its title; the failure box as an
// alert, with its OK button as the default button.
TEST_F(ScreenReader, HearsTheDialogAndTheFailureBox)
{
    StartProgram(KOVRA_DO_PATH);
    const std::vector<Node> start = WaitForWindow("kovra_do", "dialog", "kovra_do");
    EXPECT_EQ(start.empty() ? Node{} : start.front(), (Node{"window", "dialog", "kovra_do"}));

    Keys(tabsToWriteDoMf);
    const std::vector<Node> nodes = WaitForWindow("kovra_do", "alert", "Kovra_do");
    const std::optional<std::set<std::string>> ok = StatesOf(nodes, "Kovra_do", "OK");
    ASSERT_TRUE(ok.has_value()) << testing::PrintToString(nodes);
    EXPECT_EQ(ok->count("is-default"), 1u) << testing::PrintToString(*ok);
    EXPECT_EQ(ok->count("focused"), 1u) << testing::PrintToString(*ok);

    DismissBox(WaitForBox());
    CloseDialog();
}

// The out-of-memory box, owned by the dialog, reads as an alert too.
TEST_F(ScreenReader, HearsTheOutOfMemoryBoxAsAnAlert)
{
    const fs::path signal = m_session.Dir() / "fail-next-allocation";
    StartProgram(KOVRA_DO_FAILING_PATH, {{"KOVRA_FAIL_ALLOCATION", signal.string()}});
    const std::string name = fs::path(KOVRA_DO_FAILING_PATH).filename().string();
    WaitForWindow(name, "dialog", "kovra_do");
    std::ofstream(signal).put('\n');
    Keys(tabsToWriteDo);
    WaitForWindow(name, "alert", name);

    DismissBox(WaitForBox());
    CloseDialog();
}

}  // namespace
}  // namespace desktop
