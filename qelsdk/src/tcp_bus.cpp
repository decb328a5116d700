// Modbus TCP: one connection to the host, opened on first use.
#include "modbus_bus.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <string>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <modbus/modbus.h>

namespace qelsdk {

namespace {

class TcpBus final : public ModbusBus {
public:
    explicit TcpBus(const BusConfig &config) : ModbusBus(config) {}
    ~TcpBus() override = default;

private:
    modbus_t *new_context() override
    {
        // An IPv4 address needs no resolver, which costs a press as much as
        // the write itself; the protocol-independent form takes host names
        // and IPv6.
        if (is_ipv4())
            return modbus_new_tcp(config_.host.c_str(), config_.port);
        return modbus_new_tcp_pi(config_.host.c_str(), std::to_string(config_.port).c_str());
    }

    // libmodbus reports a name it cannot resolve as a refused connection.
    std::string connect_failure(int err) const override
    {
        if (err == ECONNREFUSED && !is_ipv4()) {
            addrinfo hints{};
            hints.ai_socktype = SOCK_STREAM;
            addrinfo *found = nullptr;
            const int rc = getaddrinfo(config_.host.c_str(), nullptr, &hints, &found);
            if (rc != 0)
                return "cannot resolve " + config_.host + ": " + gai_strerror(rc);
            freeaddrinfo(found);
        }
        return ModbusBus::connect_failure(err);
    }

    bool is_ipv4() const
    {
        in_addr ignored;
        return inet_pton(AF_INET, config_.host.c_str(), &ignored) == 1;
    }
    // The server may still answer a request that timed out; a new
    // connection is the one way to be sure no such answer is read later.
    void recover_line() override { disconnect(); }
    // libmodbus gives a raw request transaction 0 and protocol 0; the length
    // counts the unit and the PDU.
    int frame_of(const std::uint8_t *request, int length, std::uint8_t *frame) const override
    {
        const std::uint8_t header[] = {0, 0, 0, 0, static_cast<std::uint8_t>(length >> 8),
                                       static_cast<std::uint8_t>(length)};
        std::copy(std::begin(header), std::end(header), frame);
        std::copy(request, request + length, frame + sizeof header);
        return static_cast<int>(sizeof header) + length;
    }
    int checksum_length() const override { return 0; }
    // A new connection carries only what the server sends after it.
    bool fresh_line_may_hold_bytes() const override { return false; }
    // A TCP reply comes from the unit's server, never from the wire itself.
    bool may_echo_requests() const override { return false; }
};

} // namespace

std::unique_ptr<Bus> make_tcp_bus(const BusConfig &config)
{
    return std::make_unique<TcpBus>(config);
}

} // namespace qelsdk
