// parse_layout on arbitrary text: a layout it accepts must be well formed,
// account for every module and bus line and read back the same from its own
// rendering; a rejection must name a real line.
#include "FuzzCheck.h"
#include "layout.h"
#include "support.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Parses arbitrary text and holds the outcome against the text itself. A rejection goes to
// CheckRejected, which looks up the line its message names. An accepted layout goes to
// CheckAccepted, which checks modules and buses, counts them against the lines, then parses
// Format's rendering and compares. That order matters: Format uses bus indexes and mappings
// unchecked and relies on CheckBuses having passed them. Broken prints the text and traps, so
// nothing after a failed check runs. This name is given to parse_layout and expected at the front
// of its messages.
const std::string name = "fuzz.layout";

// A carriage return is a blank here, so a line ending in CR LF counts like any other. Newline is
// absent because Lines has already cut there.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The text's lines as the file format counts them: a last line needs no
// newline, and an empty text has none.
std::vector<std::string_view> Lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        // Steps over the newline. An a, two newlines and a b give three lines, the middle one
        // empty, so that an index plus 1 stays the line number.
        pos = end + 1;
    }
    return lines;
}

// Whether a line holds anything besides blanks and a comment.
bool HasContent(std::string_view line)
{
    for (char c : line) {
        if (c == '#')
            return false;
        if (!IsBlank(c))
            return true;
    }
    return false;
}

// Whether a line with content is a bus line: its first field is "bus".
bool IsBusLine(std::string_view line)
{
    std::size_t i = 0;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    // A line with bus alone or bus#x is a bus line, one with bus1 is not. At the end of the line
    // substr gives an empty view, so a line of blanks is simply false.
    return line.substr(i, 3) == "bus" && (i + 3 == line.size() || IsBlank(line[i + 3]) || line[i + 3] == '#');
}

[[noreturn]] void Broken(std::string_view text, const char* what)
{
    PrintBytes("layout", reinterpret_cast<const unsigned char*>(text.data()), text.size());
    Fail(what);
}

// The function code each mapping is written with, as a module line names it.
struct MappingWords {
    qelsdk::Mapping mapping;
    const char* address;  // the word that places its first output
    int code;
};

// The codes are Modbus function codes: 15 and 5 write coils, 16 and 6 write registers, several or
// one at a time. Two rows share each address word, so only the code tells them apart.
constexpr MappingWords mappingWords[] = {
    {qelsdk::Mapping::coils, "coil=", 15},
    {qelsdk::Mapping::single_coils, "coil=", 5},
    {qelsdk::Mapping::registers, "reg=", 16},
    {qelsdk::Mapping::single_registers, "reg=", 6},
};

// Gives null for an unknown mapping, which CheckBuses tests for and Format does not.
const MappingWords* WordsOf(qelsdk::Mapping mapping)
{
    for (const MappingWords& words : mappingWords)
        if (words.mapping == mapping)
            return &words;
    return nullptr;
}

// The outputs a bus module takes: coils, or holding registers of 16 bits.
struct Span {
    bool registers;
    int first;
    int last;
};

Span SpanOf(const qelsdk::Module& m)
{
    const bool registers = qelsdk::is_register_mapping(m.mapping);
    // A register holds 16 channels, a coil one. At address 100, 20 channels take registers 100 to
    // 101 or coils 100 to 119, the last one included.
    const int count = registers ? (m.channels <= 16 ? 1 : 2) : m.channels;
    return {registers, m.address, m.address + count - 1};
}

// A digital module of 16 channels in slot 3 on bus a can come out as 3 do 16 @a unit=1 coil=0
// fc=15. Buses keep their order, because the read-back is compared index by index. Empty slots get
// no line.
std::string Format(const qelsdk::Layout& layout)
{
    std::string text;
    for (const qelsdk::BusConfig& bus : layout.buses) {
        text += "bus " + bus.name + " " + bus.where() + " timeout=" + std::to_string(bus.timeout_ms) +
                "\n";
    }
    for (int slot = 0; slot < qelsdk::slot_count; ++slot) {
        const qelsdk::Module& m = layout[slot];
        if (m.kind == qelsdk::Kind::empty)
            continue;
        text += std::to_string(slot) + (m.kind == qelsdk::Kind::digital ? " do " : " mf ") +
                std::to_string(m.channels);
        if (m.bus >= 0) {
            const MappingWords* words = WordsOf(m.mapping);
            text += " @" + layout.buses[static_cast<std::size_t>(m.bus)].name + " unit=" +
                    std::to_string(m.unit) + " " + words->address + std::to_string(m.address) +
                    " fc=" + std::to_string(words->code) + (m.verify ? " verify" : "");
        }
        text += "\n";
    }
    return text;
}

bool IsName(const std::string& name)
{
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (name.empty() || !letter(name[0]))
        return false;
    // Neither a blank nor a # gets through, so a name cannot split or cut short the line Format
    // writes it in.
    for (char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '-')
            return false;
    return true;
}

void CheckBuses(std::string_view text, const qelsdk::Layout& layout)
{
    for (std::size_t i = 0; i < layout.buses.size(); ++i) {
        const qelsdk::BusConfig& bus = layout.buses[i];
        if (!IsName(bus.name))
            Broken(text, "bus with a bad name");
        for (std::size_t j = 0; j < i; ++j)
            if (layout.buses[j].name == bus.name)
                Broken(text, "bus name twice");
        if (bus.timeout_ms < qelsdk::min_timeout_ms || bus.timeout_ms > qelsdk::max_timeout_ms)
            Broken(text, "bus timeout out of range");
        if (bus.kind == qelsdk::BusKind::tcp || bus.kind == qelsdk::BusKind::rtutcp) {
            if (bus.host.empty() || bus.port < 1 || bus.port > 65535)
                Broken(text, "tcp or rtutcp bus with a bad address");
        } else if (bus.kind == qelsdk::BusKind::rtu) {
            if (bus.device.empty() || !qelsdk::is_standard_baud(bus.baud) ||
                (bus.data_bits != 7 && bus.data_bits != 8) ||
                (bus.parity != 'N' && bus.parity != 'E' && bus.parity != 'O') ||
                (bus.stop_bits != 1 && bus.stop_bits != 2))
                Broken(text, "rtu bus with bad settings");
        } else {
            Broken(text, "bus of no known kind");
        }
    }
    for (int a = 0; a < qelsdk::slot_count; ++a) {
        const qelsdk::Module& m = layout[a];
        if (m.bus < 0)
            continue;
        // Has to come before the lookup below, which needs a bus number inside the list.
        if (m.kind == qelsdk::Kind::empty || static_cast<std::size_t>(m.bus) >= layout.buses.size())
            Broken(text, "module on no declared bus");
        // RTU framing, on a serial line or behind a device server.
        const bool rtu = layout.buses[static_cast<std::size_t>(m.bus)].kind != qelsdk::BusKind::tcp;
        // Unit 0 is the broadcast address on a serial line, so RTU framing takes 1 to 247, while
        // tcp takes the whole byte, 0 to 255.
        if (m.unit < (rtu ? 1 : 0) || m.unit > (rtu ? 247 : 255))
            Broken(text, "unit out of range for its bus");
        if (WordsOf(m.mapping) == nullptr)
            Broken(text, "module of no known mapping");
        const Span span = SpanOf(m);
        if (span.first < 0 || span.last > (span.registers ? qelsdk::max_register : qelsdk::max_coil))
            Broken(text, span.registers ? "registers out of range" : "coils out of range");
        // Looking at lower slots alone compares each pair once. A slot off a bus never matches, as
        // m.bus is not negative here. Both ends are inclusive: coils 0 to 15 clash with 15 to 22
        // but not with 16 to 23. A coil and a register of the same number do not clash.
        for (int b = 0; b < a; ++b) {
            const qelsdk::Module& n = layout[b];
            const Span other = SpanOf(n);
            if (n.bus == m.bus && n.unit == m.unit && other.registers == span.registers &&
                span.first <= other.last && other.first <= span.last)
                Broken(text, span.registers ? "two modules share a register" : "two modules share a coil");
        }
    }
}

void CheckAccepted(std::string_view text, const std::vector<std::string_view>& lines,
                   const qelsdk::Layout& layout)
{
    std::size_t modules = 0;
    for (const qelsdk::Module& m : layout) {
        switch (m.kind) {
        case qelsdk::Kind::empty:
            if (m != qelsdk::Module{})
                Broken(text, "empty slot with channels, a bus or outputs");
            break;
        case qelsdk::Kind::digital:
        case qelsdk::Kind::multi:
            if (m.channels < 1 || m.channels > qelsdk::max_channels)
                Broken(text, "module channel count out of range");
            // Off a bus there is nothing to address or read back.
            if (m.bus < 0 && (m.unit != 1 || m.mapping != qelsdk::Mapping::coils || m.address != 0 || m.verify))
                Broken(text, "simulated module with bus words");
            ++modules;
            break;
        default:
            Broken(text, "module of no known kind");
        }
    }
    CheckBuses(text, layout);
    // One module or bus per line with content: a second line for a slot,
    // or a line that was skipped, would have gone unnoticed.
    std::size_t moduleLines = 0;
    std::size_t busLines = 0;
    for (std::string_view line : lines) {
        if (HasContent(line))
            ++(IsBusLine(line) ? busLines : moduleLines);
    }
    if (modules != moduleLines || layout.buses.size() != busLines) {
        std::fprintf(stderr, "%zu modules from %zu module lines, %zu buses from %zu bus lines\n",
                     modules, moduleLines, layout.buses.size(), busLines);
        Broken(text, "accepted layout does not match its lines");
    }

    // This runs outside the caller's try block, so an exception over the rendering is not caught
    // and ends the process as well.
    const qelsdk::Layout again = qelsdk::parse_layout(Format(layout), name);
    // The sizes are compared first, or a shorter again.buses would be indexed past its end.
    // Testing same in both loops stops them at the first difference.
    bool same = again.buses.size() == layout.buses.size();
    for (std::size_t i = 0; same && i < layout.buses.size(); ++i) {
        const qelsdk::BusConfig& x = layout.buses[i];
        const qelsdk::BusConfig& y = again.buses[i];
        same = x.name == y.name && x.kind == y.kind && x.timeout_ms == y.timeout_ms &&
               x.host == y.host && x.port == y.port && x.device == y.device && x.baud == y.baud &&
               x.data_bits == y.data_bits && x.parity == y.parity && x.stop_bits == y.stop_bits;
    }
    for (int slot = 0; same && slot < qelsdk::slot_count; ++slot) {
        const qelsdk::Module& x = layout[slot];
        const qelsdk::Module& y = again[slot];
        same = x == y;
    }
    if (!same)
        Broken(text, "layout does not read back the same");
}

void CheckRejected(std::string_view text, const std::vector<std::string_view>& lines,
                   const std::string& message)
{
    // The message goes to stderr as one line: printable bytes only.
    for (unsigned char c : message) {
        if (c < 0x20 || c > 0x7e) {
            std::fprintf(stderr, "message: %s\n", message.c_str());
            Broken(text, "error message with an unprintable byte");
        }
    }
    const std::string prefix = name + ":";
    std::size_t lineNo = 0;
    std::size_t i = prefix.size();
    const bool hasPrefix = message.compare(0, prefix.size(), prefix) == 0;
    // The bound keeps the number below 1000000000, so it cannot overflow. Digits left over then
    // fail the test for the colon.
    while (hasPrefix && i < message.size() && message[i] >= '0' && message[i] <= '9' && lineNo < 100000000)
        lineNo = lineNo * 10 + static_cast<std::size_t>(message[i++] - '0');
    // For fuzz.layout:12: fault, lineNo is 12 and i stands on the second colon. An i that has not
    // moved means there was no digit.
    if (!hasPrefix || i == prefix.size() || message.compare(i, 2, ": ") != 0) {
        std::fprintf(stderr, "message: %s\n", message.c_str());
        Broken(text, "error message not of the form NAME:LINE: fault");
    }
    // The range is tested before the lookup, with lines counted from 1. An empty text has no
    // lines, so any rejection of it ends here.
    if (lineNo < 1 || lineNo > lines.size() || !HasContent(lines[lineNo - 1])) {
        std::fprintf(stderr, "message: %s (text has %zu lines)\n", message.c_str(), lines.size());
        Broken(text, "error names no module line of the text");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The views point into data and own nothing, so they hold only for this call. Zero bytes stay
    // part of the text, as its size is given.
    const std::vector<std::string_view> lines = Lines(text);
    qelsdk::Layout layout;
    try {
        layout = qelsdk::parse_layout(text, name);
    } catch (const qelsdk::Error& e) {
        CheckRejected(text, lines, e.what());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "exception: %s\n", e.what());
        Broken(text, "parse_layout threw something other than Error");
    }
    CheckAccepted(text, lines, layout);
    return 0;
}
