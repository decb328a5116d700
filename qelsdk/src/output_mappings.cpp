#include "output_mappings.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>

namespace qelsdk {

namespace {

// Register i holds channels 16 i to 16 i + 15, channel 16 i in its least
// significant bit; bits past the module's channels are 0, as bits is masked.
std::array<std::uint16_t, 2> register_values(std::uint32_t bits)
{
    return {static_cast<std::uint16_t>(bits), static_cast<std::uint16_t>(bits >> 16)};
}

std::uint32_t bits_of(const std::uint16_t *values, int count)
{
    std::uint32_t bits = values[0];
    if (count > 1)
        bits |= std::uint32_t{values[1]} << 16;
    return bits;
}

// ", at coil 11, 2 of 4 channels written": where a write of one request a
// channel (or register) stopped.
std::string stopped_at(const char *table, int address, int done, int total, const char *unit)
{
    return " at " + std::string(table) + " " + std::to_string(address) + ", " + std::to_string(done) +
           " of " + std::to_string(total) + " " + unit + " written";
}

bool write_coils(Bus &bus, const Module &m, std::uint32_t bits, std::string &failure)
{
    if (bus.write_coils(m.unit, m.address, m.channels, bits))
        return true;
    failure = bus.failure();
    return false;
}

// Channel 0 first; the write is done only when every channel is confirmed.
bool write_single_coils(Bus &bus, const Module &m, std::uint32_t bits, std::string &failure)
{
    for (int i = 0; i < m.channels; ++i) {
        if (!bus.write_coil(m.unit, m.address + i, ((bits >> i) & 1u) != 0)) {
            failure = bus.failure() + stopped_at("coil", m.address + i, i, m.channels, "channels");
            return false;
        }
    }
    return true;
}

bool write_registers(Bus &bus, const Module &m, std::uint32_t bits, std::string &failure)
{
    const auto values = register_values(bits);
    if (bus.write_registers(m.unit, m.address, register_count(m.channels), values.data()))
        return true;
    failure = bus.failure();
    return false;
}

bool write_single_registers(Bus &bus, const Module &m, std::uint32_t bits, std::string &failure)
{
    const auto values = register_values(bits);
    const int count = register_count(m.channels);
    for (int i = 0; i < count; ++i) {
        if (!bus.write_register(m.unit, m.address + i, values[static_cast<std::size_t>(i)])) {
            failure = bus.failure() + stopped_at("register", m.address + i, i, count, "registers");
            return false;
        }
    }
    return true;
}

bool read_coils(Bus &bus, const Module &m, std::uint32_t &bits)
{
    return bus.read_coils(m.unit, m.address, m.channels, bits);
}

bool read_registers(Bus &bus, const Module &m, std::uint32_t &bits)
{
    std::uint16_t values[2] = {};
    const int count = register_count(m.channels);
    if (!bus.read_registers(m.unit, m.address, count, values))
        return false;
    bits = bits_of(values, count) & channel_mask(m.channels);
    return true;
}

struct MappingRow {
    Mapping mapping;
    bool (*write)(Bus &, const Module &, std::uint32_t, std::string &);
    bool (*read)(Bus &, const Module &, std::uint32_t &);
};

const MappingRow mapping_rows[] = {
    {Mapping::coils, write_coils, read_coils},
    {Mapping::single_coils, write_single_coils, read_coils},
    {Mapping::registers, write_registers, read_registers},
    {Mapping::single_registers, write_single_registers, read_registers},
};

const MappingRow &row_of(Mapping mapping)
{
    return *std::find_if(std::begin(mapping_rows), std::end(mapping_rows),
                         [mapping](const MappingRow &r) { return r.mapping == mapping; });
}

std::string hex(std::uint32_t value)
{
    char text[11];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

} // namespace

bool write_outputs(Bus &bus, const Module &module, std::uint32_t bits, std::string &failure)
{
    const MappingRow &row = row_of(module.mapping);
    const std::uint32_t written = bits & channel_mask(module.channels);
    if (!row.write(bus, module, written, failure))
        return false;
    // A line that echoes would confirm a single write that never reached
    // the module: there the outputs are always read back.
    if (!reads_back(module, bus.may_echo_requests()))
        return true;
    // A module may confirm a write it did not keep; only a read shows that.
    std::uint32_t held = 0;
    if (!row.read(bus, module, held)) {
        failure = bus.failure() + " reading the outputs back";
        return false;
    }
    if (held != written) {
        failure = "module holds " + hex(held) + " after " + hex(written) + " was written";
        return false;
    }
    return true;
}

bool read_outputs(Bus &bus, const Module &module, std::uint32_t &bits)
{
    return row_of(module.mapping).read(bus, module, bits);
}

} // namespace qelsdk
