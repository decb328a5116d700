#include "modbus_bus.h"

#include "frame_trace.h"
#include "support.h"

#include <algorithm>
#include <cerrno>

#include <poll.h>
#include <unistd.h>

#include <modbus/modbus.h>

namespace qelsdk {

namespace {

void set_timeout(modbus_t *ctx, int (*set)(modbus_t *, std::uint32_t, std::uint32_t), int ms)
{
    set(ctx, static_cast<std::uint32_t>(ms / 1000), static_cast<std::uint32_t>(ms % 1000) * 1000);
}

} // namespace

ModbusBus::ModbusBus(const BusConfig &config) : RequestBus(config) {}

ModbusBus::~ModbusBus()
{
    disconnect();
}

bool ModbusBus::connect()
{
    if (ctx_ != nullptr)
        return true;
    modbus_t *ctx = new_context();
    if (ctx == nullptr)
        return fail(error_text(errno));
    // The library's own recovery may retry forever; a failure is reported
    // to the caller instead.
    modbus_set_error_recovery(ctx, MODBUS_ERROR_RECOVERY_NONE);
    // The response timeout also bounds the TCP connect.
    set_timeout(ctx, modbus_set_response_timeout, wait_ms());
    set_timeout(ctx, modbus_set_byte_timeout, static_cast<int>(byte_timeout().count()));
    if (!before_connect()) {
        modbus_free(ctx);
        return false;
    }
    if (modbus_connect(ctx) != 0) {
        int err = errno;
        modbus_free(ctx);
        after_close();
        return fail(connect_failure(err));
    }
    if (!after_connect(ctx)) {
        modbus_close(ctx);
        modbus_free(ctx);
        after_close();
        return false;
    }
    // Whatever the line held before is no reply of ours.
    if (fresh_line_may_hold_bytes())
        modbus_flush(ctx);
    ctx_ = ctx;
    owner_ = current_process();
    return true;
}

std::string ModbusBus::connect_failure(int err) const
{
    // A TCP connect that runs out of time reports EINPROGRESS.
    if (err == EINPROGRESS || err == ETIMEDOUT)
        return "no connection within " + std::to_string(wait_ms()) + " ms";
    return error_text(err);
}

void ModbusBus::disconnect()
{
    if (ctx_ == nullptr)
        return;
    if (owner_ == current_process()) {
        modbus_close(ctx_);
    } else {
        // A forked child drops its copy only: closing the context would shut
        // down the parent's connection or reset its line.
        close(modbus_get_socket(ctx_));
    }
    modbus_free(ctx_);
    ctx_ = nullptr;
    after_close();
}

int ModbusBus::line_fd() const
{
    return ctx_ != nullptr ? modbus_get_socket(ctx_) : -1;
}

void ModbusBus::drain_until(std::chrono::steady_clock::time_point deadline)
{
    if (ctx_ == nullptr)
        return;
    const int fd = modbus_get_socket(ctx_);
    for (;;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            break;
        pollfd ready{fd, POLLIN, 0};
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        if (poll(&ready, 1, static_cast<int>(ms)) < 0 && errno != EINTR)
            break;
        if ((ready.revents & POLLIN) != 0) {
            std::uint8_t dropped[256];
            if (read(fd, dropped, sizeof dropped) <= 0)
                break;
        } else if ((ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            break;
        }
    }
    modbus_flush(ctx_);
}

int ModbusBus::transact(const std::uint8_t *request, int length, std::uint8_t *reply)
{
    const bool fresh = ctx_ == nullptr;
    if (fresh)
        before_connecting(request);
    if (!connect())
        return -1;
    // A reply that came too late for an earlier request is no answer to
    // this one; a line connected just now carried no earlier request.
    if (!fresh || fresh_line_may_hold_bytes())
        modbus_flush(ctx_);
    // The unit is checked here: libmodbus drops an RTU reply from any other
    // unit than the context's, and a unit it refuses would spoil the context.
    // TCP units above 247 need no context unit, as the raw request carries it.
    if (request[0] <= 247 && modbus_set_slave(ctx_, request[0]) != 0)
        return failed_exchange(errno);
    before_request(request);
    const bool handed = modbus_send_raw_request(ctx_, request, length) >= 0;
    const int err = errno;
    if (handed) {
        std::uint8_t sent[MODBUS_MAX_ADU_LENGTH];
        trace_frame(config_.name, true, sent, frame_of(request, length, sent));
    }
    // Some of a request that failed to go out may have left all the same.
    after_request(request);
    sent_at_ = std::chrono::steady_clock::now();
    if (!handed)
        return failed_exchange(err);
    const int n = modbus_receive_confirmation(ctx_, reply);
    if (n < 0)
        return failed_exchange(errno);
    // The reply as it came, header and checksum included.
    if (n > 0)
        trace_frame(config_.name, false, reply, n);
    return n;
}

int ModbusBus::header_length() const
{
    return modbus_get_header_length(ctx_);
}

} // namespace qelsdk
