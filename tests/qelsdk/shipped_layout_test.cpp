// The layout file the package installs as /etc/qelsdk/backplane.layout:
// as shipped it is the built-in layout, and its commented examples are
// lines the parser takes, among them each way a module takes its outputs.
#include "layout.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

std::string shipped_text()
{
    std::ifstream in(QELSDK_SHIPPED_LAYOUT, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ShippedLayout, IsTheBuiltInLayout)
{
    const std::string text = shipped_text();
    ASSERT_FALSE(text.empty()) << QELSDK_SHIPPED_LAYOUT;
    EXPECT_EQ(qelsdk::parse_layout(text, QELSDK_SHIPPED_LAYOUT), qelsdk::default_layout());
}

// The examples are the lines that start "#bus " or "#" and a slot number,
// here with their hash taken off.
std::string example_lines()
{
    std::istringstream in(shipped_text());
    std::string examples;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("#bus ", 0) == 0 || (line.size() > 1 && line[0] == '#' && line[1] >= '0' && line[1] <= '9'))
            examples += line.substr(1) + "\n";
    return examples;
}

TEST(ShippedLayout, ExamplesParseWithTheirHashTakenOff)
{
    const std::string examples = example_lines();
    qelsdk::Layout layout;
    try {
        layout = qelsdk::parse_layout(examples, "examples");
    } catch (const qelsdk::Error &e) {
        FAIL() << e.what() << " in:\n" << examples;
    }
    // A coupler, a USB adapter, the controller's own RS-485 port and a
    // device server.
    ASSERT_EQ(layout.buses.size(), 4u) << examples;
    EXPECT_EQ(layout.buses[0].kind, qelsdk::BusKind::tcp);
    EXPECT_EQ(layout.buses[1].kind, qelsdk::BusKind::rtu);
    EXPECT_FALSE(layout.buses[1].rs485);
    EXPECT_EQ(layout.buses[2].kind, qelsdk::BusKind::rtu);
    EXPECT_TRUE(layout.buses[2].rs485);
    EXPECT_EQ(layout.buses[3].kind, qelsdk::BusKind::rtutcp);
    // Each example module stands in for the shipped one of its slot.
    const qelsdk::Layout shipped = qelsdk::default_layout();
    int modules = 0;
    for (std::size_t slot = 0; slot < layout.slots.size(); ++slot) {
        if (layout[slot].kind == qelsdk::Kind::empty)
            continue;
        ++modules;
        EXPECT_GE(layout[slot].bus, 0) << "slot " << slot;
        EXPECT_EQ(layout[slot].kind, shipped[slot].kind) << "slot " << slot;
        EXPECT_EQ(layout[slot].channels, shipped[slot].channels) << "slot " << slot;
    }
    EXPECT_GT(modules, 0) << examples;
}

// Every way a bus module may take its outputs is shown by an example.
TEST(ShippedLayout, ExamplesShowEachMappingAndVerify)
{
    const std::string examples = example_lines();
    const qelsdk::Layout layout = qelsdk::parse_layout(examples, "examples");
    const qelsdk::Mapping mappings[] = {qelsdk::Mapping::coils, qelsdk::Mapping::single_coils,
                                        qelsdk::Mapping::registers, qelsdk::Mapping::single_registers};
    for (qelsdk::Mapping mapping : mappings)
        EXPECT_TRUE(std::any_of(layout.begin(), layout.end(),
                                [&](const qelsdk::Module &m) { return m.bus >= 0 && m.mapping == mapping; }))
            << "no example of mapping " << static_cast<int>(mapping) << " in:\n" << examples;
    EXPECT_TRUE(std::any_of(layout.begin(), layout.end(), [](const qelsdk::Module &m) { return m.verify; }))
        << examples;
}

} // namespace
