#include "backplane.h"

#include "support.h"

namespace qelsdk {

Backplane::Backplane(const Layout &layout, const std::string &state_dir)
    : layout(layout), state(state_dir)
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
    if (bus.write_coils(module.unit, module.first_coil, channels, kept))
        return true;
    report("bus " + bus.describe() + ": " + bus.failure());
    return false;
}

std::shared_ptr<Backplane> open_backplane()
{
    // The layout first: its faults are the likelier ones and cost nothing.
    Layout layout = layout_from_env();
    return std::make_shared<Backplane>(layout, state_dir_from_env());
}

} // namespace qelsdk
