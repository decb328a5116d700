// What the TCP and the RTU bus share: one libmodbus context, connected on
// first use, that carries the requests whose replies are checked in full
// by us.
#ifndef QELSDK_MODBUS_BUS_H
#define QELSDK_MODBUS_BUS_H

#include "request_bus.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <sys/types.h>

struct _modbus;

namespace qelsdk {

class ModbusBus : public RequestBus {
public:
    ~ModbusBus() override;

protected:
    explicit ModbusBus(const BusConfig &config);

    // A fresh context for this bus, or nullptr with errno set.
    virtual _modbus *new_context() = 0;
    // Runs before the context connects; false with failure_ set.
    virtual bool before_connect() { return true; }
    // Runs once the context has connected, before anything is sent on it;
    // false with failure_ set, and the context is closed again.
    virtual bool after_connect(_modbus *ctx)
    {
        static_cast<void>(ctx);
        return true;
    }
    // Why a connect failed with err, when the bus knows better than errno.
    virtual std::string connect_failure(int err) const;
    // Runs after the context has been closed.
    virtual void after_close() {}
    // Runs before a request connects the line, and before each request goes
    // out on the connected line.
    virtual void before_connecting(const std::uint8_t *request) { static_cast<void>(request); }
    virtual void before_request(const std::uint8_t *request) { static_cast<void>(request); }
    // Runs once request has been handed to the line, or failed to be.
    virtual void after_request(const std::uint8_t *request) { static_cast<void>(request); }
    // The frame on the wire for request (unit and PDU) as libmodbus sends it
    // raw, for the frame trace; returns its length. frame has room for
    // length + 8 bytes.
    virtual int frame_of(const std::uint8_t *request, int length, std::uint8_t *frame) const = 0;
    // Whether a line just connected may already hold bytes: a serial line
    // can, a new TCP connection cannot.
    virtual bool fresh_line_may_hold_bytes() const { return true; }

    // Closes the context, if connected; the next call connects again.
    void disconnect();
    // The connected line's descriptor, or -1.
    int line_fd() const;
    // Reads and drops whatever the line brings until deadline.
    void drain_until(std::chrono::steady_clock::time_point deadline);

private:
    int transact(const std::uint8_t *request, int length, std::uint8_t *reply) override;
    int header_length() const override;
    bool connect();

    _modbus *ctx_ = nullptr;
    pid_t owner_ = 0; // the process that connected
};

// The kinds of bus.
std::unique_ptr<Bus> make_tcp_bus(const BusConfig &config);
std::unique_ptr<Bus> make_rtu_bus(const BusConfig &config);
std::unique_ptr<Bus> make_rtutcp_bus(const BusConfig &config);

} // namespace qelsdk

#endif
