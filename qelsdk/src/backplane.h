// What one open port (or viewer) works on: a layout and the shared state.
#ifndef QELSDK_BACKPLANE_H
#define QELSDK_BACKPLANE_H

#include "layout.h"
#include "state.h"

#include <cstdint>
#include <memory>

namespace qelsdk {

struct Backplane {
    Backplane(const Layout &layout, const std::string &state_dir)
        : layout(layout), state(state_dir)
    {
    }

    // Latches value on the module in slot when it is of that family and has
    // exactly that many channels; returns whether it did.
    bool write(Kind family, std::int32_t slot, std::int32_t channels, std::uint32_t value);

    const Layout layout;
    SharedState state;
};

// Loads the layout and the state as the environment says. Throws Error.
std::shared_ptr<Backplane> open_backplane();

} // namespace qelsdk

#endif
