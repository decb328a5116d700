// A layout being read: what its lines have given so far, the step that
// reads each kind of line, and the checks that need every line first.
#ifndef QELSDK_LAYOUT_READING_H
#define QELSDK_LAYOUT_READING_H

#include "layout.h"
#include "layout_fields.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace qelsdk {

// A module's @BUS, tied to its bus once every bus line has been read.
struct BusUse {
    int slot;
    int line;
    std::string bus;
};

struct LayoutReading {
    Layout layout{};
    std::array<int, slot_count> slot_lines{}; // 0: slot not seen yet
    std::map<std::string, int> bus_lines;     // name -> its line
    std::vector<BusUse> uses;                 // in line order
};

// "bus NAME tcp ..." or "bus NAME rtu ...".
void read_bus_line(const Fields &fields, const LineSite &site, LayoutReading &reading);

// "SLOT KIND CHANNELS [words]".
void read_module_line(const Fields &fields, const LineSite &site, LayoutReading &reading);

// Ties each bus module to its bus and checks what lines can only be checked
// together; the fault is reported on the module's line.
void check_layout(const std::string &file, LayoutReading &reading);

} // namespace qelsdk

#endif
