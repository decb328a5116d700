#include "layout_reading.h"
#include "output_span.h"

#include <algorithm>

namespace qelsdk {

namespace {

// 0 is the broadcast address: no module answers it, so no write to it could
// ever be confirmed.
constexpr Range unit_range_rtu{1, 247};

// Ties a module to its bus, now that every bus is known.
void place(const BusUse &use, const LineSite &site, Layout &layout)
{
    auto found = std::find_if(layout.buses.begin(), layout.buses.end(),
                              [&](const BusConfig &b) { return b.name == use.bus; });
    if (found == layout.buses.end())
        throw site.fail("unknown bus " + quoted(use.bus));
    Module &module = layout[static_cast<std::size_t>(use.slot)];
    const BusKindWord &kind = kind_word(found->kind);
    if (kind.rtu_frames && (module.unit < unit_range_rtu.low || module.unit > unit_range_rtu.high))
        throw site.fail("unit " + std::to_string(module.unit) + " out of range on " + kind.word + " bus " +
                        found->name + " (" + std::to_string(unit_range_rtu.low) + " to " +
                        std::to_string(unit_range_rtu.high) + ")");
    module.bus = static_cast<int>(found - layout.buses.begin());
    // A serial adapter, bare or in a device server, may hear itself.
    found->longest_write = std::max(found->longest_write, requests_per_write(module, kind.rtu_frames));
}

// Two modules on one bus and unit may not share a coil or a register: a
// write to one would change the other.
void check_overlaps(const std::string &file, const LayoutReading &reading)
{
    const std::vector<BusUse> &uses = reading.uses;
    // Reported on the later line of a pair, the earliest such line first.
    for (std::size_t b = 1; b < uses.size(); ++b) {
        for (std::size_t a = 0; a < b; ++a) {
            const Module &m = reading.layout[static_cast<std::size_t>(uses[a].slot)];
            const Module &n = reading.layout[static_cast<std::size_t>(uses[b].slot)];
            const OutputSpan earlier = output_span(m);
            const OutputSpan later = output_span(n);
            if (m.bus != n.bus || m.unit != n.unit || !overlap(earlier, later))
                continue;
            throw LineSite{file, uses[b].line}.fail(
                span_text(later) + " of slot " + std::to_string(uses[b].slot) + " overlap " +
                span_text(earlier) + " of slot " + std::to_string(uses[a].slot) + " (line " +
                std::to_string(uses[a].line) + ") on bus " + uses[a].bus + " unit " +
                std::to_string(m.unit));
        }
    }
}

} // namespace

void check_layout(const std::string &file, LayoutReading &reading)
{
    for (const BusUse &use : reading.uses)
        place(use, LineSite{file, use.line}, reading.layout);
    check_overlaps(file, reading);
}

} // namespace qelsdk
