#include "serial_direction.h"

#include "support.h"

#include <cerrno>

#include <linux/serial.h>
#include <sys/ioctl.h>

#include <modbus/modbus.h>

namespace qelsdk {

namespace {

// The last RTS change that the port refused, in the thread that set it up:
// libmodbus drops the result of its own RTS calls.
thread_local int rts_error = 0;

// Sets or clears RTS alone, in one call that cannot race another change of
// the modem lines.
void set_rts(modbus_t *ctx, int on)
{
    int rts = TIOCM_RTS;
    if (ioctl(modbus_get_socket(ctx), on != 0 ? TIOCMBIS : TIOCMBIC, &rts) != 0)
        rts_error = errno;
}

bool refuse(std::string &failure, std::string reason)
{
    failure = std::move(reason);
    return false;
}

std::string unsupported(const BusConfig &config, const std::string &reason)
{
    return "RS-485 mode not supported by " + config.device + ": " + reason;
}

// The kernel switches RTS itself. Its level and delays are set before the
// mode, so that the line never sends with the driver's old level.
bool kernel_mode(modbus_t *ctx, const BusConfig &config, std::string &failure)
{
    const int fd = modbus_get_socket(ctx);
    serial_rs485 settings{};
    if (ioctl(fd, TIOCGRS485, &settings) != 0)
        return refuse(failure, unsupported(config, errno_text(errno)));
    const bool low = config.rts == Rts::low;
    settings.flags &= ~static_cast<__u32>(SER_RS485_RTS_ON_SEND | SER_RS485_RTS_AFTER_SEND);
    settings.flags |= low ? SER_RS485_RTS_AFTER_SEND : SER_RS485_RTS_ON_SEND;
    const auto delay = static_cast<__u32>(config.rts_delay_ms > 0 ? config.rts_delay_ms : 0);
    settings.delay_rts_before_send = delay;
    settings.delay_rts_after_send = delay;
    if (ioctl(fd, TIOCSRS485, &settings) != 0 || modbus_rtu_set_serial_mode(ctx, MODBUS_RTU_RS485) != 0)
        return refuse(failure, unsupported(config, errno_text(errno)));
    // A driver may take the call and keep the mode off.
    if (ioctl(fd, TIOCGRS485, &settings) != 0 || (settings.flags & SER_RS485_ENABLED) == 0)
        return refuse(failure, unsupported(config, "the driver keeps it off"));
    return true;
}

// libmodbus raises RTS before each frame and drops it once the frame has
// gone, or the other way round; its first call sets the idle level.
bool toggled_rts(modbus_t *ctx, const BusConfig &config, std::string &failure)
{
    rts_error = 0;
    const int mode = config.rts == Rts::high ? MODBUS_RTU_RTS_UP : MODBUS_RTU_RTS_DOWN;
    int err = 0;
    if (modbus_rtu_set_custom_rts(ctx, set_rts) != 0 || modbus_rtu_set_rts(ctx, mode) != 0)
        err = errno;
    else if (config.rts_delay_ms >= 0 && modbus_rtu_set_rts_delay(ctx, 1000 * config.rts_delay_ms) != 0)
        err = errno;
    else
        err = rts_error;
    if (err != 0)
        return refuse(failure, "RTS cannot be set on " + config.device + ": " + errno_text(err));
    return true;
}

} // namespace

bool set_direction(modbus_t *ctx, const BusConfig &config, std::string &failure)
{
    if (config.rs485)
        return kernel_mode(ctx, config, failure);
    if (config.rts != Rts::unset)
        return toggled_rts(ctx, config, failure);
    return true;
}

} // namespace qelsdk
