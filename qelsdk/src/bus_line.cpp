#include "layout_reading.h"

#include <algorithm>

namespace qelsdk {

namespace {

constexpr NumberWord timeout_number{"timeout", "timeout", {min_timeout_ms, max_timeout_ms}};
constexpr NumberWord port_number{"port", "port", {1, 65535}};

constexpr const char *bus_forms =
    "expected bus NAME tcp HOST[:PORT] or bus NAME rtu DEVICE BAUD [FRAMING]";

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
        bus.port = static_cast<int>(ranged_number(port, port_number, site));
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
    if (text.size() != 3 || (text[0] != '7' && text[0] != '8') ||
        (text[1] != 'N' && text[1] != 'E' && text[1] != 'O') ||
        (text[2] != '1' && text[2] != '2'))
        throw site.fail("bad framing " + quoted(text) +
                        " (want data bits 7 or 8, parity N, E or O, stop bits 1 or 2: 8E1)");
    bus.data_bits = text[0] - '0';
    bus.parity = text[1];
    bus.stop_bits = text[2] - '0';
}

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

    // The words after the kind's own, which are all options.
    std::size_t options;
    if (fields[2] == "tcp") {
        bus.kind = BusKind::tcp;
        tcp_address(fields[3], bus, site);
        options = 4;
    } else if (fields[2] == "rtu") {
        bus.kind = BusKind::rtu;
        if (fields.size() < 5 || starts_with(fields[4], "timeout="))
            throw site.fail(bus_forms);
        bus.device = std::string(fields[3]);
        rtu_rate(fields[4], bus, site);
        options = 5;
        if (fields.size() > 5 && fields[5].find('=') == std::string_view::npos) {
            rtu_framing(fields[5], bus, site);
            options = 6;
        }
    } else {
        throw site.fail("unknown bus kind " + quoted(fields[2]) + " (want tcp or rtu)");
    }

    bool timeout_seen = false;
    for (std::size_t i = options; i < fields.size(); ++i) {
        if (!starts_with(fields[i], "timeout="))
            throw site.fail("unknown bus option " + quoted(fields[i]) + " (want timeout=MS)");
        if (timeout_seen)
            throw site.fail("timeout= given twice");
        timeout_seen = true;
        bus.timeout_ms = static_cast<int>(ranged_number(fields[i].substr(8), timeout_number, site));
    }
    reading.bus_lines.emplace(bus.name, site.line);
    reading.layout.buses.push_back(std::move(bus));
}

} // namespace qelsdk
