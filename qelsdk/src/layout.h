// The backplane layout: which module sits in which slot, and the Modbus
// buses that modules may sit on instead of the simulated backplane.
#ifndef QELSDK_LAYOUT_H
#define QELSDK_LAYOUT_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelsdk {

constexpr int slot_count = 16;
constexpr int max_channels = 32;

enum class Kind : std::uint8_t { empty, digital, multi };

enum class BusKind : std::uint8_t { tcp, rtu, rtutcp };

// Each kind of bus line, as its line names it.
struct BusKindWord {
    BusKind kind;
    const char *word;
    bool rtu_frames; // RTU framing: units 1 to 247, replies that name no request
};

inline constexpr BusKindWord bus_kinds[] = {
    {BusKind::tcp, "tcp", false},
    {BusKind::rtu, "rtu", true},
    {BusKind::rtutcp, "rtutcp", true},
};

constexpr const BusKindWord &kind_word(BusKind kind)
{
    for (const BusKindWord &k : bus_kinds)
        if (k.kind == kind)
            return k;
    return bus_kinds[0];
}

// How a serial line's RTS follows its frames, as rts= says.
enum class Rts : std::uint8_t { unset, high, low };

// One "bus" line of the layout.
struct BusConfig {
    std::string name;
    BusKind kind = BusKind::tcp;
    int timeout_ms = 500; // response timeout; also bounds the TCP connect
    // When set, how long a request waits for its reply in place of
    // timeout_ms; the reply windows others rely on stay those of timeout_ms.
    int wait_ms = 0;
    // tcp, rtutcp: host as written (IPv6 without its brackets) and port.
    std::string host;
    int port = 502;
    // The requests of the longest write a module of the layout takes on
    // this line, its read-back included.
    int longest_write = 1;
    // rtu: device, rate and framing.
    std::string device;
    int baud = 0;
    int data_bits = 8;
    char parity = 'E'; // 'N', 'E' or 'O'
    int stop_bits = 1;
    // rtu: the transceiver's direction. rs485: the kernel's RS-485 mode;
    // rts without it: RTS toggled around each frame by the library.
    bool rs485 = false;
    Rts rts = Rts::unset;
    int rts_delay_ms = -1; // -1: not given

    // "tcp 127.0.0.1:1502", "tcp [::1]:502", "rtu /dev/ttyUSB0 19200 8E1"
    // or "rtutcp 10.0.0.7:4001".
    std::string where() const;
    // The direction words as a layout line gives them, "rs485 rts=low
    // delay=2"; empty without any.
    std::string direction() const;

    bool operator==(const BusConfig &) const = default;
};

// How a module on a bus takes its outputs: as coils or as the bits of
// holding registers, each with one request for all or one for each.
enum class Mapping : std::uint8_t {
    coils,            // Write Multiple Coils (fc=15)
    single_coils,     // Write Single Coil per channel (fc=5)
    registers,        // Write Multiple Registers (fc=16)
    single_registers, // Write Single Register per register (fc=6)
};

// The function each mapping writes with; of each table's two, the first is
// the one a module takes when its line names no fc=.
struct MappingFunction {
    Mapping mapping;
    int function;
    bool registers; // holding registers, else coils
    bool single;    // one request a coil or register, its reply the request itself
};

inline constexpr MappingFunction mapping_functions[] = {
    {Mapping::coils, 15, false, false},
    {Mapping::single_coils, 5, false, true},
    {Mapping::registers, 16, true, false},
    {Mapping::single_registers, 6, true, true},
};

constexpr const MappingFunction &function_of(Mapping m)
{
    for (const MappingFunction &f : mapping_functions)
        if (f.mapping == m)
            return f;
    return mapping_functions[0];
}

constexpr bool is_register_mapping(Mapping m)
{
    return function_of(m).registers;
}

// The function written with when the line names none: 15, or 16 for registers.
constexpr Mapping default_mapping(bool registers)
{
    for (const MappingFunction &f : mapping_functions)
        if (f.registers == registers)
            return f.mapping;
    return Mapping::coils;
}

struct Module {
    Kind kind = Kind::empty;
    int channels = 0;
    int bus = -1;  // index into Layout::buses; -1: the simulated backplane
    int unit = 1;  // Modbus unit id, on a bus
    Mapping mapping = Mapping::coils;
    // Protocol address of channel 0's coil, or of the register holding
    // channels 0 to 15 as its bits 0 to 15, on a bus.
    int address = 0;
    bool verify = false; // read the outputs back after each confirmed write

    bool operator==(const Module &) const = default;
};

struct Layout {
    std::array<Module, slot_count> slots{};
    std::vector<BusConfig> buses; // in the order of their lines
    std::string file;             // the file it was read from; empty: the built-in one

    Module &operator[](std::size_t slot) { return slots[slot]; }
    const Module &operator[](std::size_t slot) const { return slots[slot]; }
    auto begin() const { return slots.begin(); }
    auto end() const { return slots.end(); }

    bool operator==(const Layout &) const = default;
};

constexpr int min_timeout_ms = 10;
constexpr int max_timeout_ms = 10000;
constexpr int max_coil = 65535;
constexpr int max_register = 65535;

// The holding registers a module of that many channels takes: 1 to 16
// channels one, 17 to 32 two.
constexpr int register_count(int channels)
{
    return (channels + 15) / 16;
}

// Whether a module's outputs are read back after each confirmed write: when
// it asks, and on a line that may echo a request, for a single write,
// whose reply such an echo cannot be told from.
constexpr bool reads_back(const Module &m, bool line_echoes)
{
    return m.verify || (function_of(m.mapping).single && line_echoes);
}

// The requests one write to module takes, its read-back included.
constexpr int requests_per_write(const Module &m, bool line_echoes)
{
    const int writes = !function_of(m.mapping).single ? 1
                                    : is_register_mapping(m.mapping) ? register_count(m.channels)
                                                                     : m.channels;
    return writes + (reads_back(m, line_echoes) ? 1 : 0);
}

// The bits a module of that many channels keeps (0 to 32 channels).
constexpr std::uint32_t channel_mask(int channels)
{
    // Shifting a 32-bit value by 32 is undefined, hence the separate branch.
    return channels >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << channels) - 1u;
}

// Whether rate is a serial rate this system can set.
bool is_standard_baud(long rate);

// The layout built into the library.
Layout default_layout();

// Parses layout text; name stands for the text in error messages.
// Throws Error("NAME:LINE: fault") on the first malformed line.
Layout parse_layout(std::string_view text, const std::string &name);

// The layout file at path. Throws Error, also when there is no such file.
Layout layout_from_file(const char *path);

// As layout_from_file, but nullopt when nothing at all is at path (not even
// a dangling link), or a part of path is no directory. Throws Error.
std::optional<Layout> layout_from_file_if_any(const char *path);

} // namespace qelsdk

#endif
