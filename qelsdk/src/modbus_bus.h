// What the TCP and the RTU bus share: one libmodbus context, connected on
// first use, and requests whose replies are checked in full by us.
#ifndef QELSDK_MODBUS_BUS_H
#define QELSDK_MODBUS_BUS_H

#include "bus.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <sys/types.h>

struct _modbus;

namespace qelsdk {

class ModbusBus : public Bus {
public:
    ~ModbusBus() override;
    ModbusBus(const ModbusBus &) = delete;
    ModbusBus &operator=(const ModbusBus &) = delete;

    bool write_coils(int unit, int first, int count, std::uint32_t bits) override;
    bool write_coil(int unit, int address, bool on) override;
    bool write_registers(int unit, int first, int count, const std::uint16_t *values) override;
    bool write_register(int unit, int address, std::uint16_t value) override;
    bool read_coils(int unit, int first, int count, std::uint32_t &bits) override;
    bool read_registers(int unit, int first, int count, std::uint16_t *values) override;
    const std::string &failure() const override { return failure_; }
    bool refused() const override { return refused_; }
    std::string describe() const override;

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
    // After a failed exchange: makes sure that nothing the line may still
    // carry for it is read as the reply to a later request.
    virtual void recover_line() = 0;
    // Runs before a request connects the line, and before each request goes
    // out on the connected line.
    virtual void before_connecting(const std::uint8_t *request) { static_cast<void>(request); }
    virtual void before_request(const std::uint8_t *request) { static_cast<void>(request); }
    // The frame on the wire for request (unit and PDU) as libmodbus sends it
    // raw, for the frame trace; returns its length. frame has room for
    // length + 8 bytes.
    virtual int frame_of(const std::uint8_t *request, int length, std::uint8_t *frame) const = 0;
    // Bytes after the PDU: the RTU CRC.
    virtual int checksum_length() const = 0;
    // Whether a line just connected may already hold bytes: a serial line
    // can, a new TCP connection cannot.
    virtual bool fresh_line_may_hold_bytes() const { return true; }

    bool fail(std::string reason);
    // Closes the context, if connected; the next call connects again.
    void disconnect();
    // Reads and drops whatever the line brings until deadline.
    void drain_until(std::chrono::steady_clock::time_point deadline);
    // How long after its request a reply may still come, or never will.
    std::chrono::steady_clock::duration reply_window() const;
    // How long a request waits for its reply, and how long after a failed
    // one the line is listened to: its reply may come up to three waits
    // late. A shorter wait than the timeout risks only a unit missed.
    int wait_ms() const;
    std::chrono::steady_clock::duration listen_window() const;
    // The longest pause between two bytes of one reply.
    std::chrono::milliseconds byte_timeout() const;
    // When the last request went out.
    std::chrono::steady_clock::time_point sent_at_{};

    const BusConfig config_;

private:
    bool connect();
    // Sends request (unit and PDU) raw and reads the whole reply; on true,
    // pdu points at the reply's function code and pdu_length counts the
    // bytes from there up to the checksum.
    bool exchange(const std::uint8_t *request, int length, std::uint8_t *reply,
                  const std::uint8_t *&pdu, int &pdu_length);
    bool lost(int err);
    // Sends a write and checks that its reply's PDU repeats the request's
    // first five PDU bytes: function, address and quantity or value.
    bool write_confirmed(const std::uint8_t *request, int length);
    // Sends a read and checks that its reply is of that function with
    // bytes data bytes; on true, data points at them.
    bool read_answered(const std::uint8_t *request, int bytes, std::uint8_t *reply,
                       const std::uint8_t *&data);

    _modbus *ctx_ = nullptr;
    pid_t owner_ = 0; // the process that connected
    std::string failure_;
    bool refused_ = false;
};

// The two kinds of bus.
std::unique_ptr<Bus> make_tcp_bus(const BusConfig &config);
std::unique_ptr<Bus> make_rtu_bus(const BusConfig &config);

} // namespace qelsdk

#endif
