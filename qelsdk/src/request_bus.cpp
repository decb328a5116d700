#include "request_bus.h"

#include "frame_trace.h"
#include "support.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>

#include <modbus/modbus.h>

namespace qelsdk {

namespace {

constexpr std::uint8_t read_coils_function = 0x01;
constexpr std::uint8_t read_registers_function = 0x03;
constexpr std::uint8_t write_coil_function = 0x05;
constexpr std::uint8_t write_register_function = 0x06;
constexpr std::uint8_t write_coils_function = 0x0f;
constexpr std::uint8_t write_registers_function = 0x10;
constexpr std::uint8_t exception_flag = 0x80;

struct Text {
    int code;
    const char *text;
};

// libmodbus's own error codes; its modbus_strerror is not thread-safe.
const Text library_errors[] = {
    {EMBBADCRC, "reply with a bad CRC"},
    {EMBBADDATA, "reply with bad data"},
    {EMBBADEXC, "reply with a bad exception code"},
    {EMBMDATA, "reply too long"},
    {EMBBADSLAVE, "reply from another unit"},
    {EMBUNKEXC, "reply with an unknown exception"},
};

const Text exception_names[] = {
    {1, "illegal function"},
    {2, "illegal data address"},
    {3, "illegal data value"},
    {4, "server device failure"},
    {5, "acknowledge"},
    {6, "server device busy"},
    {8, "memory parity error"},
    {10, "gateway path unavailable"},
    {11, "gateway target device failed to respond"},
};

const char *find_text(const Text *begin, const Text *end, int code)
{
    const Text *found = std::find_if(begin, end, [code](const Text &t) { return t.code == code; });
    return found != end ? found->text : nullptr;
}

std::string exception_text(int code)
{
    const char *name = find_text(std::begin(exception_names), std::end(exception_names), code);
    return "exception " + std::to_string(code) + " (" + (name ? name : "unknown") + ")";
}

void put16(std::uint8_t *at, int value)
{
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

int get16(const std::uint8_t *at)
{
    return at[0] << 8 | at[1];
}

// Unit, function and two 16-bit fields: the form of every request here but
// the multiple writes.
void short_request(std::uint8_t (&request)[6], int unit, std::uint8_t function, int first, int second)
{
    request[0] = static_cast<std::uint8_t>(unit);
    request[1] = function;
    put16(request + 2, first);
    put16(request + 4, second);
}

// What a write's echo names, for a reply that is not the one asked for.
struct EchoFields {
    std::uint8_t function;
    const char *table; // "coil" or "register"
    bool single;       // its last field is the value written, not a count
};

const EchoFields echo_fields[] = {
    {write_coils_function, "coil", false},
    {write_coil_function, "coil", true},
    {write_registers_function, "register", false},
    {write_register_function, "register", true},
};

// "function 15, coil 8, count 4" or "function 6, register 40, value 0x0005".
std::string echo_text(const std::uint8_t *pdu)
{
    const auto *fields = std::find_if(std::begin(echo_fields), std::end(echo_fields),
                                      [pdu](const EchoFields &f) { return f.function == pdu[0]; });
    const bool known = fields != std::end(echo_fields);
    const bool value = known && fields->single;
    char last[8];
    std::snprintf(last, sizeof last, value ? "0x%04x" : "%d", get16(pdu + 3));
    return "function " + std::to_string(pdu[0]) + ", " + (known ? fields->table : "address") + " " +
           std::to_string(get16(pdu + 1)) + (value ? ", value " : ", count ") + last;
}

} // namespace

std::string error_text(int err)
{
    if (const char *text = find_text(std::begin(library_errors), std::end(library_errors), err))
        return text;
    return errno_text(err);
}

RequestBus::RequestBus(const BusConfig &config) : config_(config) {}

std::string RequestBus::describe() const
{
    return config_.name + " (" + config_.where() + ")";
}

bool RequestBus::fail(std::string reason)
{
    refused_ = false;
    failure_ = std::move(reason);
    return false;
}

std::chrono::steady_clock::duration RequestBus::reply_window() const
{
    // A reply comes within three timeouts of its request, or not at all;
    // its bytes may then still be on their way for one byte timeout.
    return 3 * std::chrono::milliseconds(config_.timeout_ms) +
           std::chrono::milliseconds(std::min(config_.timeout_ms, 50));
}

std::chrono::milliseconds RequestBus::byte_timeout() const
{
    // Between the bytes of one reply, which come back to back on a working
    // line: even at 1200 baud a byte takes under 10 ms.
    return std::chrono::milliseconds(std::min(wait_ms(), 50));
}

int RequestBus::wait_ms() const
{
    return config_.wait_ms > 0 ? config_.wait_ms : config_.timeout_ms;
}

std::chrono::steady_clock::duration RequestBus::listen_window() const
{
    return 3 * std::chrono::milliseconds(wait_ms()) + byte_timeout();
}

std::chrono::milliseconds RequestBus::line_wait() const
{
    // One press holds the line for the window of an earlier reply like one
    // of its requests, which were all sent before it took the line; each
    // request's reply, with a byte timeout for its bytes; and listening a
    // failure out after the last.
    const auto request = std::chrono::milliseconds(wait_ms()) + byte_timeout();
    const auto hold = reply_window() + std::max(config_.longest_write, 1) * request + listen_window();
    return 4 * std::chrono::ceil<std::chrono::milliseconds>(hold);
}

bool RequestBus::lost(int err)
{
    if (err == ETIMEDOUT) {
        trace_timeout(config_.name, wait_ms());
        fail("no reply within " + std::to_string(wait_ms()) + " ms");
    } else {
        fail(error_text(err));
    }
    recover_line();
    return false;
}

int RequestBus::failed_exchange(int err)
{
    lost(err);
    return -1;
}

bool RequestBus::exchange(const std::uint8_t *request, int length, std::uint8_t *reply,
                         const std::uint8_t *&pdu, int &pdu_length)
{
    const int n = transact(request, length, reply);
    if (n < 0)
        return false;
    const int header = header_length();
    // libmodbus drops an RTU reply from another unit and returns 0.
    if (n == 0 || (n >= header && reply[header - 1] != request[0]))
        return lost(EMBBADSLAVE);
    pdu = reply + header;
    pdu_length = n - header - checksum_length();
    if (pdu_length < 1)
        return lost(EMBBADDATA);
    if (pdu[0] == (request[1] | exception_flag)) {
        // An exception is an answer: the line is in step, keep it.
        fail(pdu_length >= 2 ? exception_text(pdu[1]) : error_text(EMBBADEXC));
        refused_ = true;
        return false;
    }
    return true;
}

bool RequestBus::write_confirmed(const std::uint8_t *request, int length)
{
    std::uint8_t reply[MODBUS_MAX_ADU_LENGTH];
    const std::uint8_t *pdu;
    int pdu_length;
    if (!exchange(request, length, reply, pdu, pdu_length))
        return false;
    // libmodbus compares only the quantity of such a reply; a late echo of
    // another write would pass that.
    if (pdu_length == 5 && std::equal(pdu, pdu + 5, request + 1))
        return true;
    const std::string what = pdu_length == 5 ? echo_text(pdu)
                                             : std::to_string(pdu_length) + " bytes, function " +
                                                   std::to_string(pdu[0]);
    lost(EMBBADDATA);
    return fail("reply to another request (" + what + ")");
}

bool RequestBus::read_answered(const std::uint8_t *request, int bytes, std::uint8_t *reply,
                              const std::uint8_t *&data)
{
    const std::uint8_t *pdu;
    int length;
    if (!exchange(request, 6, reply, pdu, length))
        return false;
    if (pdu[0] != request[1] || length != 2 + bytes || pdu[1] != bytes) {
        lost(EMBBADDATA);
        return fail("reply to another request (" + std::to_string(length) + " bytes, function " +
                    std::to_string(pdu[0]) + ")");
    }
    data = pdu + 2;
    return true;
}

bool RequestBus::write_coils(int unit, int first, int count, std::uint32_t bits)
{
    // Unit, function, address, quantity, byte count and up to 4 data bytes.
    std::uint8_t request[11];
    const int bytes = (count + 7) / 8;
    request[0] = static_cast<std::uint8_t>(unit);
    request[1] = write_coils_function;
    put16(request + 2, first);
    put16(request + 4, count);
    request[6] = static_cast<std::uint8_t>(bytes);
    for (int i = 0; i < bytes; ++i)
        request[7 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    // Coils past count in the last byte must be 0.
    if (count % 8 != 0)
        request[6 + bytes] &= static_cast<std::uint8_t>((1u << (count % 8)) - 1u);
    return write_confirmed(request, 7 + bytes);
}

bool RequestBus::write_coil(int unit, int address, bool on)
{
    std::uint8_t request[6];
    short_request(request, unit, write_coil_function, address, on ? 0xff00 : 0);
    return write_confirmed(request, 6);
}

bool RequestBus::write_registers(int unit, int first, int count, const std::uint16_t *values)
{
    // Unit, function, address, quantity, byte count and up to 2 registers.
    std::uint8_t request[11];
    if (count < 1 || count > 2)
        return fail("cannot write " + std::to_string(count) + " registers at once");
    request[0] = static_cast<std::uint8_t>(unit);
    request[1] = write_registers_function;
    put16(request + 2, first);
    put16(request + 4, count);
    request[6] = static_cast<std::uint8_t>(2 * count);
    for (int i = 0; i < count; ++i)
        put16(request + 7 + 2 * i, values[i]);
    return write_confirmed(request, 7 + 2 * count);
}

bool RequestBus::write_register(int unit, int address, std::uint16_t value)
{
    std::uint8_t request[6];
    short_request(request, unit, write_register_function, address, value);
    return write_confirmed(request, 6);
}

bool RequestBus::read_coils(int unit, int first, int count, std::uint32_t &bits)
{
    std::uint8_t request[6];
    short_request(request, unit, read_coils_function, first, count);

    std::uint8_t reply[MODBUS_MAX_ADU_LENGTH];
    const std::uint8_t *data;
    const int bytes = (count + 7) / 8;
    if (!read_answered(request, bytes, reply, data))
        return false;
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= std::uint32_t{data[i]} << (8 * i);
    bits = value & channel_mask(count);
    return true;
}

bool RequestBus::read_registers(int unit, int first, int count, std::uint16_t *values)
{
    std::uint8_t request[6];
    short_request(request, unit, read_registers_function, first, count);

    std::uint8_t reply[MODBUS_MAX_ADU_LENGTH];
    const std::uint8_t *data;
    if (!read_answered(request, 2 * count, reply, data))
        return false;
    for (int i = 0; i < count; ++i)
        values[i] = static_cast<std::uint16_t>(get16(data + 2 * i));
    return true;
}

} // namespace qelsdk
