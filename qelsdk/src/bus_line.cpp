/*
 * Turns one bus line, already split into fields, into a BusConfig at the end of the layout being
 * read. read_bus_line checks the name, finds the kind's reader in a table and lets it take the
 * address or device fields; the index it returns tells read_bus_words where the options start. All
 * of them fill the same BusConfig, and the name and config are recorded last, so a line that
 * throws adds nothing.
 */
#include "layout_reading.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

namespace qelsdk {

namespace {

constexpr NumberWord timeout_number{"timeout", "timeout", {min_timeout_ms, max_timeout_ms}};
constexpr NumberWord port_number{"port", "port", {1, 65535}};
// The kernel takes RTS delays of up to 100 ms.
constexpr NumberWord delay_number{"delay", "delay", {0, 100}};

constexpr const char *bus_forms = "expected bus NAME tcp HOST[:PORT], bus NAME rtu DEVICE BAUD "
                                  "[FRAMING] or bus NAME rtutcp HOST:PORT";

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
    // Without a '%', zone is npos and substr(0, npos) keeps the whole text.
    std::string_view address = host.substr(0, zone);
    if (address.find(':') == std::string_view::npos)
        return false;
    bool ok = std::all_of(address.begin(), address.end(), [](char c) {
        return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
               c == '.';
    });
    // A '%' with nothing after it fails, as is_host_name wants at least one character.
    return ok && (zone == std::string_view::npos || is_host_name(host.substr(zone + 1)));
}

// Sets host, and port only when the text names one; otherwise bus.port keeps the value it came
// with. "[::1]:502" gives host ::1 and port 502.
void tcp_address(std::string_view text, BusConfig &bus, const LineSite &site)
{
    auto bad = [&] {
        return site.fail("bad address " + quoted(text) +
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
        // After the bracket comes either nothing or a colon with something behind it, so
        // "[::1]502" and "[::1]:" are both bad.
        if (!rest.empty() && (rest[0] != ':' || rest.size() == 1))
            throw bad();
        if (!rest.empty())
            port = rest.substr(1);
        if (!is_ipv6_text(host))
            throw bad();
    } else {
        // Splits at the first colon. A bare "::1" thus leaves an empty host, which the host check
        // below rejects.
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
        bus.port = static_cast<int>(ranged_number(port, port_number, site));
}

// Only checks that a port is there, then leaves the parsing to tcp_address. In brackets the
// address has colons of its own, so "]:" is looked for instead: "[::1]" has no port. "HOST:"
// passes here and fails there on its empty port.
void rtutcp_address(std::string_view text, BusConfig &bus, const LineSite &site)
{
    // A device server's raw port has no standard number.
    const bool has_port = starts_with(text, "[") ? text.find("]:") != std::string_view::npos
                                                 : text.find(':') != std::string_view::npos;
    if (!has_port)
        throw site.fail("no port in " + quoted(text) +
                        " (want HOST:PORT, the device server's raw TCP port: 10.0.0.7:4001)");
    tcp_address(text, bus, site);
}

void rtu_rate(std::string_view text, BusConfig &bus, const LineSite &site)
{
    long rate = 0;
    if (parse_decimal(text, rate) != Number::ok || !is_standard_baud(rate))
        throw site.fail("bad baud rate " + quoted(text) + " (want a standard rate, 1200 to 115200 "
                        "or a higher one the system knows)");
    bus.baud = static_cast<int>(rate);
}

void rtu_framing(std::string_view text, BusConfig &bus, const LineSite &site)
{
    // The length is tested first, which keeps the three indexes inside the text. Letters must be
    // capitals: "8e1" is refused.
    if (text.size() != 3 || (text[0] != '7' && text[0] != '8') ||
        (text[1] != 'N' && text[1] != 'E' && text[1] != 'O') ||
        (text[2] != '1' && text[2] != '2'))
        throw site.fail("bad framing " + quoted(text) +
                        " (want data bits 7 or 8, parity N, E or O, stop bits 1 or 2: 8E1)");
    bus.data_bits = text[0] - '0';
    bus.parity = text[1];
    bus.stop_bits = text[2] - '0';
}

void take_timeout(std::string_view text, BusConfig &bus, const LineSite &site)
{
    bus.timeout_ms = static_cast<int>(ranged_number(text, timeout_number, site));
}

// Has no value to read; the unnamed parameters give it the signature BusWord::take needs.
void take_rs485(std::string_view, BusConfig &bus, const LineSite &)
{
    bus.rs485 = true;
}

void take_rts(std::string_view text, BusConfig &bus, const LineSite &site)
{
    if (text != "high" && text != "low")
        throw site.fail("bad rts " + quoted(text) + " (want high or low)");
    bus.rts = text == "high" ? Rts::high : Rts::low;
}

void take_delay(std::string_view text, BusConfig &bus, const LineSite &site)
{
    bus.rts_delay_ms = static_cast<int>(ranged_number(text, delay_number, site));
}

// One option of a bus line. Matching, the list in the error text and the check for repeats all run
// over the table of these, so a new option needs just a row and its take function.
struct BusWord {
    std::string_view word; // how a field with it starts, or the whole field
    bool takes_value;      // the field goes on after the word
    const char *form;      // as the list of words shows it
    bool serial_only;      // only a serial line has RTS
    void (*take)(std::string_view value, BusConfig &bus, const LineSite &site);
};

// The words after a line's own fields, each at most once, in any order.
constexpr BusWord bus_words[] = {
    {"timeout=", true, "timeout=MS", false, take_timeout},
    {"rs485", false, "rs485", true, take_rs485},
    {"rts=", true, "rts=high|low", true, take_rts},
    {"delay=", true, "delay=MS", true, take_delay},
};

// A word with a value matches by its start, so "timeout=abc" finds its row and the bad value is
// left to take; one without must match whole, so "rs485x" finds nothing.
const BusWord *bus_word_of(std::string_view field)
{
    for (const BusWord &w : bus_words)
        if (w.takes_value ? starts_with(field, w.word) : field == w.word)
            return &w;
    return nullptr;
}

// "timeout=MS" on a TCP line, all the words on a serial one.
std::string bus_word_forms(bool serial)
{
    std::vector<const char *> forms;
    for (const BusWord &w : bus_words)
        if (serial || !w.serial_only)
            forms.push_back(w.form);
    std::string text;
    // Four forms become "timeout=MS, rs485, rts=high|low or delay=MS"; a single one gets no
    // separator.
    for (std::size_t i = 0; i < forms.size(); ++i)
        text += std::string(i == 0 ? "" : i + 1 == forms.size() ? " or " : ", ") + forms[i];
    return text;
}

void read_bus_words(const Fields &fields, std::size_t first, BusConfig &bus, const LineSite &site)
{
    // An rtutcp line counts as not serial: it leads to a TCP address and has no port of its own to
    // set RTS on.
    const bool serial = bus.kind == BusKind::rtu;
    std::array<bool, std::size(bus_words)> given{};
    for (std::size_t i = first; i < fields.size(); ++i) {
        const BusWord *w = bus_word_of(fields[i]);
        if (w == nullptr)
            throw site.fail("unknown bus option " + quoted(fields[i]) + " (want " +
                            bus_word_forms(serial) + ")");
        const std::string label(w->takes_value ? w->word : w->form);
        if (w->serial_only && !serial)
            throw site.fail(label + " on a " + kind_word(bus.kind).word +
                            " line (want an rtu line: only a serial port has RTS)");
        // w points into bus_words, so its distance from the start is the row number and picks that
        // word's flag.
        bool &seen = given[static_cast<std::size_t>(w - bus_words)];
        if (seen)
            throw site.fail(label + " given twice");
        seen = true;
        w->take(w->takes_value ? fields[i].substr(w->word.size()) : std::string_view(), bus, site);
    }
    // Tested after the loop because the words come in any order: "delay=5 rs485" is as good as
    // "rs485 delay=5". Zero is a delay too, so delay=0 also needs one of them.
    if (bus.rts_delay_ms >= 0 && !bus.rs485 && bus.rts == Rts::unset)
        throw site.fail("delay= without rs485 or rts= (want one of them: the delays are RTS's)");
}

// Each kind's own fields after NAME KIND; returns the index of the first
// field after them.
std::size_t read_tcp(const Fields &fields, BusConfig &bus, const LineSite &site)
{
    tcp_address(fields[3], bus, site);
    return 4;
}

std::size_t read_rtu(const Fields &fields, BusConfig &bus, const LineSite &site)
{
    // An option where the rate belongs means the rate was left out, so the whole form is shown
    // instead of a complaint about a bad rate.
    if (fields.size() < 5 || bus_word_of(fields[4]) != nullptr)
        throw site.fail(bus_forms);
    bus.device = std::string(fields[3]);
    rtu_rate(fields[4], bus, site);
    // A field that is no word and names no value is the framing.
    if (fields.size() > 5 && fields[5].find('=') == std::string_view::npos &&
        bus_word_of(fields[5]) == nullptr) {
        // A misspelt option without '=' ends up here as well: "rs458" right after the rate is
        // reported as bad framing.
        rtu_framing(fields[5], bus, site);
        return 6;
    }
    return 5;
}

std::size_t read_rtutcp(const Fields &fields, BusConfig &bus, const LineSite &site)
{
    rtutcp_address(fields[3], bus, site);
    return 4;
}

// read may use fields[3] without a check, as read_bus_line has already required four fields.
struct KindReader {
    BusKind kind;
    std::size_t (*read)(const Fields &fields, BusConfig &bus, const LineSite &site);
};

constexpr KindReader kind_readers[] = {
    {BusKind::tcp, read_tcp},
    {BusKind::rtu, read_rtu},
    {BusKind::rtutcp, read_rtutcp},
};

} // namespace

void read_bus_line(const Fields &fields, const LineSite &site, LayoutReading &reading)
{
    if (fields.size() < 4)
        throw site.fail(bus_forms);
    BusConfig bus;
    bus.name = std::string(fields[1]);
    check_bus_name(fields[1], site);
    if (auto seen = reading.bus_lines.find(bus.name); seen != reading.bus_lines.end())
        throw site.fail("bus " + bus.name + " declared twice (first on line " +
                        std::to_string(seen->second) + ")");

    const std::string_view kind = fields[2];
    const auto *reader = std::find_if(std::begin(kind_readers), std::end(kind_readers),
                                      [kind](const KindReader &r) { return kind_word(r.kind).word == kind; });
    if (reader == std::end(kind_readers))
        throw site.fail("unknown bus kind " + quoted(kind) + " (want tcp, rtu or rtutcp)");
    // Must be set before read_bus_words, which decides by it whether the RTS options are allowed.
    bus.kind = reader->kind;
    // The words after the kind's own, which are all options.
    const std::size_t options = reader->read(fields, bus, site);
    read_bus_words(fields, options, bus, site);
    // Comes before the move below, which may leave bus.name without its text.
    reading.bus_lines.emplace(bus.name, site.line);
    reading.layout.buses.push_back(std::move(bus));
}

} // namespace qelsdk
