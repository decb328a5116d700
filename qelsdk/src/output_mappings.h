// How a module on a bus takes its outputs: one row for each mapping, each
// writing and reading the module's channels through the bus seam.
#ifndef QELSDK_OUTPUT_MAPPINGS_H
#define QELSDK_OUTPUT_MAPPINGS_H

#include "bus.h"
#include "layout.h"

#include <cstdint>
#include <string>

namespace qelsdk {

// Writes the module's channels (bit i to channel i) with its mapping, then
// reads them back when the module asks for it. Returns true only when every
// request was confirmed (and the read-back matched); otherwise failure says
// why, and where a write of several requests stopped.
bool write_outputs(Bus &bus, const Module &module, std::uint32_t bits, std::string &failure);

// Reads the module's channels back with the read of its mapping's table.
bool read_outputs(Bus &bus, const Module &module, std::uint32_t &bits);

} // namespace qelsdk

#endif
