#include "bus.h"

#include "modbus_bus.h"

namespace qelsdk {

std::unique_ptr<Bus> make_bus(const BusConfig &config)
{
    return config.kind == BusKind::rtu ? make_rtu_bus(config) : make_tcp_bus(config);
}

} // namespace qelsdk
