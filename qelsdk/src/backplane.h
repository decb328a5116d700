// What one open port (or viewer) works on: a layout, the shared state of
// the simulated modules, and the buses of the others.
#ifndef QELSDK_BACKPLANE_H
#define QELSDK_BACKPLANE_H

#include "bus.h"
#include "layout.h"
#include "state.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qelsdk {

// Whether a backplane maps the shared state even when no module of its
// layout is simulated.
enum class StateUse { always, for_simulated_modules };

struct Backplane {
    // Takes the layout read and makes an object for each of its buses;
    // connects nothing.
    Backplane(Layout read, const std::string &state_dir, StateUse use = StateUse::always);

    // Latches value on the module in slot when it is of that family and has
    // exactly that many channels; returns whether it did. A module on a bus
    // is written there, and a failure is reported on stderr.
    bool write(Kind family, std::int32_t slot, std::int32_t channels, std::uint32_t value);

    const Layout layout;
    SharedState state;
    // One for each of layout.buses, used under bus_mutex.
    std::vector<std::unique_ptr<Bus>> buses;
    std::mutex bus_mutex;
};

// Loads the layout in effect and the state the environment names. Throws Error.
std::shared_ptr<Backplane> open_backplane(StateUse use = StateUse::always);

} // namespace qelsdk

#endif
