#include "backplane.h"

#include "layout_lookup.h"
#include "output_mappings.h"
#include "support.h"

#include <algorithm>
#include <utility>

namespace qelsdk {

namespace {

bool has_simulated_module(const Layout &layout)
{
    return std::any_of(layout.begin(), layout.end(), [](const Module &m) {
        return m.kind != Kind::empty && m.bus < 0;
    });
}

// The shared state is a file mapped into memory; a port that has no
// simulated module never looks at it, and each press saves the mapping.
bool needs_state(const Layout &layout, StateUse use)
{
    return use == StateUse::always || has_simulated_module(layout);
}

SharedState make_state(const Layout &layout, const std::string &state_dir, StateUse use)
{
    if (!needs_state(layout, use))
        return SharedState();
    return SharedState(state_dir);
}

} // namespace

Backplane::Backplane(Layout read, const std::string &state_dir, StateUse use)
    : layout(std::move(read)), state(make_state(layout, state_dir, use))
{
    for (const BusConfig &config : layout.buses)
        buses.push_back(make_bus(config));
}

bool Backplane::write(Kind family, std::int32_t slot, std::int32_t channels, std::uint32_t value)
{
    if (family == Kind::empty || slot < 0 || slot >= slot_count)
        return false;
    const Module &module = layout[static_cast<std::size_t>(slot)];
    // The rules come first: a write that breaks one sends nothing, which
    // keeps the coils beyond a module safe.
    if (module.kind != family || module.channels != channels)
        return false;
    const std::uint32_t kept = value & channel_mask(channels);
    if (module.bus < 0) {
        state.store(slot, kept);
        return true;
    }
    std::lock_guard lock(bus_mutex);
    Bus &bus = *buses[static_cast<std::size_t>(module.bus)];
    std::string failure;
    if (write_outputs(bus, module, kept, failure))
        return true;
    report("bus " + bus.describe() + ": " + failure);
    return false;
}

std::shared_ptr<Backplane> open_backplane(StateUse use)
{
    // The layout first: its faults are the likelier ones and cost nothing.
    Layout layout = layout_in_effect();
    // A port that maps no state has no use for its directory either.
    const std::string state_dir = needs_state(layout, use) ? state_dir_from_env() : std::string();
    return std::make_shared<Backplane>(std::move(layout), state_dir, use);
}

} // namespace qelsdk
