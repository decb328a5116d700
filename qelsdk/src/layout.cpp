/*
 * Turns layout text into a Layout, and writes a bus's settings back as words. parse_layout takes
 * one line at a time, and the bus and module readers gather what the lines give in a single
 * LayoutReading. Checks across lines run once the loop is done. A fault leaves as an exception, so
 * a caller never gets a half-read layout.
 */
#include "layout.h"

#include "layout_reading.h"

#include <algorithm>
#include <iterator>

namespace qelsdk {

namespace {

// The rates libmodbus sets on a serial line; it takes 9600 for any other
// without a word, so the layout refuses them.
constexpr long standard_bauds[] = {1200,    2400,    4800,    9600,    19200,   38400,
                                   57600,   115200,  230400,  460800,  500000,  576000,
                                   921600,  1000000, 1152000, 1500000, 2500000, 3000000,
                                   3500000, 4000000};

} // namespace

Layout default_layout()
{
    Layout layout{};
    // Slots not set here, slot 0 among them, stay Kind::empty with no channels.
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
    // Only an IPv6 host holds a colon; without brackets, "::1" and port 502 would run together as
    // "::1:502".
    const bool v6 = host.find(':') != std::string::npos;
    return std::string(kind_word(kind).word) + " " + (v6 ? "[" + host + "]" : host) + ":" +
           std::to_string(port);
}

std::string BusConfig::direction() const
{
    std::string words = rs485 ? "rs485" : "";
    auto add = [&words](const std::string &word) { words += (words.empty() ? "" : " ") + word; };
    if (rts != Rts::unset)
        add(rts == Rts::high ? "rts=high" : "rts=low");
    // 0 is a delay that was given; only a negative value means none was.
    if (rts_delay_ms >= 0)
        add("delay=" + std::to_string(rts_delay_ms));
    return words;
}

bool is_standard_baud(long rate)
{
    return std::find(std::begin(standard_bauds), std::end(standard_bauds), rate) !=
           std::end(standard_bauds);
}

Layout parse_layout(std::string_view text, const std::string &name)
{
    LayoutReading reading;
    int line_no = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Counted before blank lines are skipped, so errors name the line as an editor shows it.
        ++line_no;
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // A # ends the line even in the middle of a word.
        if (std::size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        const Fields fields = split_fields(line);
        if (fields.empty())
            continue;
        const LineSite site{name, line_no};
        if (fields[0] == "bus")
            read_bus_line(fields, site, reading);
        else
            read_module_line(fields, site, reading);
    }
    // Must follow the loop: a module may name a bus whose line comes later.
    check_layout(name, reading);
    return std::move(reading.layout);
}

} // namespace qelsdk
