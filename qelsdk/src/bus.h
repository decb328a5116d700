// The seam between the library and a Modbus bus: one object a bus line of
// the layout, used by one port (or viewer) from one thread at a time.
#ifndef QELSDK_BUS_H
#define QELSDK_BUS_H

#include "layout.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qelsdk {

class Bus {
public:
    virtual ~Bus() = default;

    // Writes the low count bits of bits to coils first .. first + count - 1
    // of unit with one Write Multiple Coils (bit i to coil first + i).
    // Connects on first use and stays connected until destroyed. Returns
    // true only when the reply confirms exactly that request; otherwise
    // failure() says why. count is 1 to 32.
    virtual bool write_coils(int unit, int first, int count, std::uint32_t bits) = 0;

    // Sets or clears one coil of unit with Write Single Coil; true only when
    // the echo equals the request.
    virtual bool write_coil(int unit, int address, bool on) = 0;

    // Writes count values (1 or 2) to holding registers first .. first +
    // count - 1 of unit with one Write Multiple Registers; true only when the
    // reply confirms that address and quantity.
    virtual bool write_registers(int unit, int first, int count, const std::uint16_t *values) = 0;

    // Writes one holding register of unit with Write Single Register; true
    // only when the echo equals the request.
    virtual bool write_register(int unit, int address, std::uint16_t value) = 0;

    // Reads coils first .. first + count - 1 of unit with one Read Coils
    // into the low count bits of bits. count is 1 to 32.
    virtual bool read_coils(int unit, int first, int count, std::uint32_t &bits) = 0;

    // Reads count holding registers (1 or 2) from first with one Read
    // Holding Registers into values.
    virtual bool read_registers(int unit, int first, int count, std::uint16_t *values) = 0;

    // Why the last call failed: "Connection refused", "no reply within 300 ms".
    virtual const std::string &failure() const = 0;

    // Whether the last call failed on an exception from the unit: the unit
    // is there and answered.
    virtual bool refused() const = 0;

    // "plc (tcp 127.0.0.1:1502)".
    virtual std::string describe() const = 0;

    // Whether the line may carry a request's own bytes back, as a serial
    // adapter that hears itself does: the reply to a single write is its
    // request byte for byte, so on such a line only a read proves it.
    virtual bool may_echo_requests() const = 0;
};

// The object for a bus line: a TcpBus, an RtuBus or an RtuTcpBus. Opens
// nothing.
std::unique_ptr<Bus> make_bus(const BusConfig &config);

} // namespace qelsdk

#endif
