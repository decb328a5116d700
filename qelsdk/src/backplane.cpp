#include "backplane.h"

namespace qelsdk {

bool Backplane::write(Kind family, std::int32_t slot, std::int32_t channels, std::uint32_t value)
{
    if (family == Kind::empty || slot < 0 || slot >= slot_count)
        return false;
    const Module &module = layout[static_cast<std::size_t>(slot)];
    if (module.kind != family || module.channels != channels)
        return false;
    state.store(slot, value & channel_mask(channels));
    return true;
}

std::shared_ptr<Backplane> open_backplane()
{
    // The layout first: its faults are the likelier ones and cost nothing.
    Layout layout = layout_from_env();
    return std::make_shared<Backplane>(layout, state_dir_from_env());
}

} // namespace qelsdk
