#include "layout.h"

#include "support.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelsdk {

namespace {

// A layout file is a few lines; anything this big is the wrong file.
constexpr std::size_t max_layout_bytes = 1 << 20;

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::vector<std::string_view> split_fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_blank(line[i]))
            ++i;
        std::size_t start = i;
        while (i < line.size() && !is_blank(line[i]))
            ++i;
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

enum class Number { ok, junk, too_big };

// Plain decimal digits only: no sign, no base prefix, no trailing junk.
Number parse_decimal(std::string_view text, long &value)
{
    if (text.empty())
        return Number::junk;
    bool too_big = false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return Number::junk;
        if (!too_big) {
            value = value * 10 + (c - '0');
            // Anything past this is out of every range we check, and it stays
            // far from overflow even where long has 32 bits.
            too_big = value > 100000000;
        }
    }
    return too_big ? Number::too_big : Number::ok;
}

std::string quoted(std::string_view field)
{
    return "\"" + escaped(field) + "\"";
}

// Whether nothing is at path: no file, no link, no directory on the way.
bool nothing_at(const char *path)
{
    struct stat st {};
    return lstat(path, &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// The text of the file at path; nullopt when missing_ok and nothing_at(path).
std::optional<std::string> read_layout_file(const char *path, bool missing_ok)
{
    auto fail = [path](int err) {
        return Error(std::string(path) + ": cannot read: " + errno_text(err));
    };
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        if (missing_ok && nothing_at(path))
            return std::nullopt;
        throw fail(err);
    }
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int err = errno;
            close(fd);
            throw fail(err);
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() > max_layout_bytes) {
            close(fd);
            throw fail(EFBIG);
        }
    }
    close(fd);
    return text;
}

std::optional<Layout> layout_at(const char *path, bool missing_ok)
{
    std::optional<std::string> text = read_layout_file(path, missing_ok);
    if (!text)
        return std::nullopt;
    Layout layout = parse_layout(*text, path);
    layout.file = path;
    return layout;
}

// The rates libmodbus sets on a serial line; it takes 9600 for any other
// without a word, so the layout refuses them.
constexpr long standard_bauds[] = {1200,    2400,    4800,    9600,    19200,   38400,
                                   57600,   115200,  230400,  460800,  500000,  576000,
                                   921600,  1000000, 1152000, 1500000, 2500000, 3000000,
                                   3500000, 4000000};

struct Range {
    long low;
    long high;
};

constexpr Range unit_range_tcp{0, 255};
// 0 is the broadcast address: no module answers it, so no write to it could
// ever be confirmed.
constexpr Range unit_range_rtu{1, 247};
constexpr Range coil_range{0, max_coil};
constexpr Range timeout_range{min_timeout_ms, max_timeout_ms};
constexpr Range port_range{1, 65535};

bool starts_with(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool is_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_bus_name(std::string_view name)
{
    if (name.empty() || !is_letter(name[0]))
        return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return is_letter(c) || is_digit(c) || c == '_' || c == '-'; });
}

bool is_host_name(std::string_view host)
{
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return is_letter(c) || is_digit(c) || c == '.' || c == '-' || c == '_';
    });
}

bool is_ipv6_text(std::string_view host)
{
    // Hex groups, ':' and dots, with an optional "%zone" naming an interface.
    std::size_t zone = host.find('%');
    std::string_view address = host.substr(0, zone);
    if (address.find(':') == std::string_view::npos)
        return false;
    bool ok = std::all_of(address.begin(), address.end(), [](char c) {
        return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
               c == '.';
    });
    return ok && (zone == std::string_view::npos || is_host_name(host.substr(zone + 1)));
}

// A module's bus words, checked once every bus line has been read.
struct BusUse {
    int slot;
    int line;
    std::string bus;
};

class LayoutParser {
public:
    explicit LayoutParser(const std::string &name) : name_(name) {}

    void line(int line_no, const std::vector<std::string_view> &fields)
    {
        line_no_ = line_no;
        if (fields.empty())
            return;
        if (fields[0] == "bus")
            bus_line(fields);
        else
            module_line(fields);
    }

    Layout finish()
    {
        for (const BusUse &use : uses_)
            place(use);
        check_overlaps();
        return std::move(layout_);
    }

private:
    Error fail(const std::string &what) const
    {
        return Error(name_ + ":" + std::to_string(line_no_) + ": " + what);
    }

    // A decimal field in range; what names it in the message.
    long number(std::string_view text, const char *what, Range range) const
    {
        long value = 0;
        switch (parse_decimal(text, value)) {
        case Number::junk:
            throw fail(std::string("bad ") + what + " " + quoted(text));
        case Number::too_big:
            value = range.high + 1;
            break;
        case Number::ok:
            break;
        }
        if (value < range.low || value > range.high)
            throw fail(std::string(what) + " " + std::string(text) + " out of range (" +
                       std::to_string(range.low) + " to " + std::to_string(range.high) + ")");
        return value;
    }

    void bus_line(const std::vector<std::string_view> &fields)
    {
        constexpr const char *forms =
            "expected bus NAME tcp HOST[:PORT] or bus NAME rtu DEVICE BAUD [FRAMING]";
        if (fields.size() < 4)
            throw fail(forms);
        BusConfig bus;
        bus.name = std::string(fields[1]);
        if (!is_bus_name(fields[1]))
            throw fail("bad bus name " + quoted(fields[1]) +
                       " (want a letter, then letters, digits, _ or -)");
        if (auto seen = bus_lines_.find(bus.name); seen != bus_lines_.end())
            throw fail("bus " + bus.name + " declared twice (first on line " +
                       std::to_string(seen->second) + ")");

        // The words after the kind's own, which are all options.
        std::size_t options;
        if (fields[2] == "tcp") {
            bus.kind = BusKind::tcp;
            tcp_address(fields[3], bus);
            options = 4;
        } else if (fields[2] == "rtu") {
            bus.kind = BusKind::rtu;
            if (fields.size() < 5 || starts_with(fields[4], "timeout="))
                throw fail(forms);
            bus.device = std::string(fields[3]);
            rtu_rate(fields[4], bus);
            options = 5;
            if (fields.size() > 5 && fields[5].find('=') == std::string_view::npos) {
                rtu_framing(fields[5], bus);
                options = 6;
            }
        } else {
            throw fail("unknown bus kind " + quoted(fields[2]) + " (want tcp or rtu)");
        }

        bool timeout_seen = false;
        for (std::size_t i = options; i < fields.size(); ++i) {
            if (!starts_with(fields[i], "timeout="))
                throw fail("unknown bus option " + quoted(fields[i]) + " (want timeout=MS)");
            if (timeout_seen)
                throw fail("timeout= given twice");
            timeout_seen = true;
            bus.timeout_ms = static_cast<int>(number(fields[i].substr(8), "timeout", timeout_range));
        }
        bus_lines_.emplace(bus.name, line_no_);
        layout_.buses.push_back(std::move(bus));
    }

    void tcp_address(std::string_view text, BusConfig &bus) const
    {
        auto bad = [&] {
            return fail("bad address " + quoted(text) +
                        " (want HOST or HOST:PORT, an IPv6 address in brackets: [::1]:502)");
        };
        std::string_view host = text;
        std::string_view port;
        if (starts_with(text, "[")) {
            std::size_t close = text.find(']');
            if (close == std::string_view::npos)
                throw bad();
            host = text.substr(1, close - 1);
            std::string_view rest = text.substr(close + 1);
            if (!rest.empty() && (rest[0] != ':' || rest.size() == 1))
                throw bad();
            if (!rest.empty())
                port = rest.substr(1);
            if (!is_ipv6_text(host))
                throw bad();
        } else {
            std::size_t colon = text.find(':');
            if (colon != std::string_view::npos) {
                host = text.substr(0, colon);
                port = text.substr(colon + 1);
                if (port.empty())
                    throw bad();
            }
            if (!is_host_name(host))
                throw bad();
        }
        bus.host = std::string(host);
        if (!port.empty())
            bus.port = static_cast<int>(number(port, "port", port_range));
    }

    void rtu_rate(std::string_view text, BusConfig &bus) const
    {
        long rate = 0;
        if (parse_decimal(text, rate) != Number::ok || !is_standard_baud(rate))
            throw fail("bad baud rate " + quoted(text) + " (want a standard rate, 1200 to 115200 "
                       "or a higher one the system knows)");
        bus.baud = static_cast<int>(rate);
    }

    void rtu_framing(std::string_view text, BusConfig &bus) const
    {
        if (text.size() != 3 || (text[0] != '7' && text[0] != '8') ||
            (text[1] != 'N' && text[1] != 'E' && text[1] != 'O') ||
            (text[2] != '1' && text[2] != '2'))
            throw fail("bad framing " + quoted(text) +
                       " (want data bits 7 or 8, parity N, E or O, stop bits 1 or 2: 8E1)");
        bus.data_bits = text[0] - '0';
        bus.parity = text[1];
        bus.stop_bits = text[2] - '0';
    }

    void module_line(const std::vector<std::string_view> &fields)
    {
        if (fields.size() < 3)
            throw fail("expected SLOT KIND CHANNELS, got " + std::to_string(fields.size()) +
                       (fields.size() == 1 ? " field" : " fields"));

        long slot = 0;
        switch (parse_decimal(fields[0], slot)) {
        case Number::junk:
            throw fail("bad slot number " + quoted(fields[0]));
        case Number::too_big:
            slot = slot_count;
            break;
        case Number::ok:
            break;
        }
        if (slot >= slot_count)
            throw fail("slot " + std::string(fields[0]) + " out of range (0 to " +
                       std::to_string(slot_count - 1) + ")");

        Module module;
        if (fields[1] == "do")
            module.kind = Kind::digital;
        else if (fields[1] == "mf")
            module.kind = Kind::multi;
        else
            throw fail("unknown module kind " + quoted(fields[1]) + " (want do or mf)");

        long channels = 0;
        switch (parse_decimal(fields[2], channels)) {
        case Number::junk:
            throw fail("bad channel count " + quoted(fields[2]));
        case Number::too_big:
            channels = max_channels + 1;
            break;
        case Number::ok:
            break;
        }
        if (channels < 1 || channels > max_channels)
            throw fail("channel count " + std::string(fields[2]) + " out of range (1 to " +
                       std::to_string(max_channels) + ")");
        module.channels = static_cast<int>(channels);

        std::string_view bus, unit, coil;
        for (std::size_t i = 3; i < fields.size(); ++i) {
            std::string_view field = fields[i];
            std::string_view *word;
            const char *label;
            if (starts_with(field, "@")) {
                word = &bus;
                label = "@BUS";
                field.remove_prefix(1);
            } else if (starts_with(field, "unit=")) {
                word = &unit;
                label = "unit=";
                field.remove_prefix(5);
            } else if (starts_with(field, "coil=")) {
                word = &coil;
                label = "coil=";
                field.remove_prefix(5);
            } else {
                throw fail("unknown word " + quoted(fields[i]) +
                           " after SLOT KIND CHANNELS (want @BUS, unit=U or coil=A)");
            }
            if (word->data() != nullptr)
                throw fail(std::string(label) + " given twice");
            *word = field;
        }
        if (bus.data() == nullptr && (unit.data() != nullptr || coil.data() != nullptr))
            throw fail(std::string(unit.data() != nullptr ? "unit=" : "coil=") +
                       " without a bus (want @BUS before it)");
        if (bus.data() != nullptr) {
            if (!is_bus_name(bus))
                throw fail("bad bus name " + quoted(bus) +
                           " (want a letter, then letters, digits, _ or -)");
            if (unit.data() != nullptr)
                module.unit = static_cast<int>(number(unit, "unit", unit_range_tcp));
            if (coil.data() != nullptr)
                module.address = static_cast<int>(number(coil, "coil", coil_range));
            if (module.address + module.channels - 1 > max_coil)
                throw fail("coils " + coil_span(module) + " run past " + std::to_string(max_coil));
            uses_.push_back({static_cast<int>(slot), line_no_, std::string(bus)});
        }

        if (first_line_[slot] != 0)
            throw fail("slot " + std::to_string(slot) + " appears twice (first on line " +
                       std::to_string(first_line_[slot]) + ")");
        first_line_[slot] = line_no_;
        layout_[static_cast<std::size_t>(slot)] = module;
    }

    // Ties a module to its bus, now that every bus is known.
    void place(const BusUse &use)
    {
        line_no_ = use.line;
        auto found = std::find_if(layout_.buses.begin(), layout_.buses.end(),
                                  [&](const BusConfig &b) { return b.name == use.bus; });
        if (found == layout_.buses.end())
            throw fail("unknown bus " + quoted(use.bus));
        Module &module = layout_[static_cast<std::size_t>(use.slot)];
        if (found->kind == BusKind::rtu &&
            (module.unit < unit_range_rtu.low || module.unit > unit_range_rtu.high))
            throw fail("unit " + std::to_string(module.unit) + " out of range on rtu bus " +
                       found->name + " (1 to 247)");
        module.bus = static_cast<int>(found - layout_.buses.begin());
    }

    // Two modules on one bus and unit may not share a coil: a write to one
    // would change the other.
    void check_overlaps()
    {
        // Reported on the later line of a pair, the earliest such line first.
        for (std::size_t b = 1; b < uses_.size(); ++b) {
            for (std::size_t a = 0; a < b; ++a) {
                const Module &m = layout_[static_cast<std::size_t>(uses_[a].slot)];
                const Module &n = layout_[static_cast<std::size_t>(uses_[b].slot)];
                if (m.bus != n.bus || m.unit != n.unit ||
                    m.address + m.channels <= n.address ||
                    n.address + n.channels <= m.address)
                    continue;
                line_no_ = uses_[b].line;
                throw fail("coils " + coil_span(n) + " of slot " + std::to_string(uses_[b].slot) +
                           " overlap coils " + coil_span(m) + " of slot " +
                           std::to_string(uses_[a].slot) + " (line " +
                           std::to_string(uses_[a].line) + ") on bus " + uses_[a].bus +
                           " unit " + std::to_string(m.unit));
            }
        }
    }

    static std::string coil_span(const Module &m)
    {
        return std::to_string(m.address) + " to " +
               std::to_string(m.address + m.channels - 1);
    }

    const std::string &name_;
    int line_no_ = 0;
    Layout layout_{};
    std::array<int, slot_count> first_line_{}; // 0: slot not seen yet
    std::map<std::string, int> bus_lines_;     // name -> its line
    std::vector<BusUse> uses_;                 // in line order
};

} // namespace

Layout default_layout()
{
    Layout layout{};
    layout[1] = {Kind::digital, 16};
    layout[2] = {Kind::digital, 32};
    layout[3] = {Kind::digital, 8};
    layout[4] = {Kind::multi, 4};
    layout[5] = {Kind::multi, 8};
    return layout;
}

std::string BusConfig::where() const
{
    if (kind == BusKind::rtu)
        return "rtu " + device + " " + std::to_string(baud) + " " + std::to_string(data_bits) +
               parity + std::to_string(stop_bits);
    const bool v6 = host.find(':') != std::string::npos;
    return "tcp " + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool is_standard_baud(long rate)
{
    return std::find(std::begin(standard_bauds), std::end(standard_bauds), rate) !=
           std::end(standard_bauds);
}

Layout parse_layout(std::string_view text, const std::string &name)
{
    LayoutParser parser(name);
    int line_no = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        ++line_no;
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (std::size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        parser.line(line_no, split_fields(line));
    }
    return parser.finish();
}

Layout layout_from_file(const char *path)
{
    return *layout_at(path, false);
}

std::optional<Layout> layout_from_file_if_any(const char *path)
{
    return layout_at(path, true);
}

} // namespace qelsdk
