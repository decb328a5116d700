// What every kind of bus shares: the requests for each write and read, the
// checks of each reply against its request, the reasons a call failed, and
// how long a reply may take. How a request reaches the unit is each kind's
// own.
#ifndef QELSDK_REQUEST_BUS_H
#define QELSDK_REQUEST_BUS_H

#include "bus.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace qelsdk {

class RequestBus : public Bus {
public:
    RequestBus(const RequestBus &) = delete;
    RequestBus &operator=(const RequestBus &) = delete;

    bool write_coils(int unit, int first, int count, std::uint32_t bits) final;
    bool write_coil(int unit, int address, bool on) final;
    bool write_registers(int unit, int first, int count, const std::uint16_t *values) final;
    bool write_register(int unit, int address, std::uint16_t value) final;
    bool read_coils(int unit, int first, int count, std::uint32_t &bits) final;
    bool read_registers(int unit, int first, int count, std::uint16_t *values) final;
    const std::string &failure() const final { return failure_; }
    bool refused() const final { return refused_; }
    std::string describe() const override;

protected:
    explicit RequestBus(const BusConfig &config);
    ~RequestBus() override = default;

    // Sends request (unit and PDU) and reads its whole reply into reply,
    // which has room for the largest frame; returns the reply's length,
    // header and checksum included. On a failure returns -1, having called
    // fail() or lost().
    virtual int transact(const std::uint8_t *request, int length, std::uint8_t *reply) = 0;
    // Bytes before the reply's function code, the unit's the last of them.
    virtual int header_length() const = 0;
    // Bytes after the PDU: the RTU CRC.
    virtual int checksum_length() const = 0;
    // After a failed exchange: makes sure that nothing the line may still
    // carry for it is read as the reply to a later request.
    virtual void recover_line() = 0;

    bool fail(std::string reason);
    // Fails for err, a libmodbus or errno code, and recovers the line.
    bool lost(int err);
    // As lost, for transact: returns -1.
    int failed_exchange(int err);
    // How long after its request a reply may still come, or never will.
    std::chrono::steady_clock::duration reply_window() const;
    // How long a request waits for its reply, and how long after a failed
    // one the line is listened to: its reply may come up to three waits
    // late. A shorter wait than the timeout risks only a unit missed.
    int wait_ms() const;
    std::chrono::steady_clock::duration listen_window() const;
    // The longest pause between two bytes of one reply.
    std::chrono::milliseconds byte_timeout() const;
    // How long a press waits for a line that others hold one press at a
    // time: four of the longest presses the layout has on it, each failing
    // at worst.
    std::chrono::milliseconds line_wait() const;
    // When the last request had left, at the earliest.
    std::chrono::steady_clock::time_point sent_at_{};

    const BusConfig config_;

private:
    // Runs transact and checks the reply's unit and function; on true, pdu
    // points at the reply's function code and pdu_length counts the bytes
    // from there up to the checksum.
    bool exchange(const std::uint8_t *request, int length, std::uint8_t *reply,
                  const std::uint8_t *&pdu, int &pdu_length);
    // Sends a write and checks that its reply's PDU repeats the request's
    // first five PDU bytes: function, address and quantity or value.
    bool write_confirmed(const std::uint8_t *request, int length);
    // Sends a read and checks that its reply is of that function with
    // bytes data bytes; on true, data points at them.
    bool read_answered(const std::uint8_t *request, int bytes, std::uint8_t *reply,
                       const std::uint8_t *&data);

    std::string failure_;
    bool refused_ = false;
};

// The text of a libmodbus or errno code.
std::string error_text(int err);

} // namespace qelsdk

#endif
