/*
 * Turns a bus's configuration into its object by looking up the configured kind in a table of
 * makers.
 */
#include "bus.h"

#include "modbus_bus.h"

#include <algorithm>
#include <iterator>

namespace qelsdk {

namespace {

struct BusMaker {
    BusKind kind;
    std::unique_ptr<Bus> (*make)(const BusConfig &config);
};

// Each BusKind a layout can hold needs a row here: make_bus calls through the row it finds.
constexpr BusMaker bus_makers[] = {
    {BusKind::tcp, make_tcp_bus},
    {BusKind::rtu, make_rtu_bus},
    {BusKind::rtutcp, make_rtutcp_bus},
};

} // namespace

std::unique_ptr<Bus> make_bus(const BusConfig &config)
{
    const auto *maker = std::find_if(std::begin(bus_makers), std::end(bus_makers),
                                     [&config](const BusMaker &m) { return m.kind == config.kind; });
    return maker->make(config);
}

} // namespace qelsdk
