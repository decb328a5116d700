// How a serial line's transceiver is switched between sending and
// receiving, as the bus line's rs485, rts= and delay= say.
#ifndef QELSDK_SERIAL_DIRECTION_H
#define QELSDK_SERIAL_DIRECTION_H

#include "layout.h"

#include <string>

struct _modbus;

namespace qelsdk {

// Sets up the connected RTU context ctx for config's direction words: the
// kernel's RS-485 mode, or RTS toggled by libmodbus around each frame.
// Without any of the words it does nothing. false, with failure saying
// why, when the port cannot do what the line asks: nothing may be sent then.
bool set_direction(_modbus *ctx, const BusConfig &config, std::string &failure);

} // namespace qelsdk

#endif
