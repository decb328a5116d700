/*
 * An RS-485 serial port for the tests, preloaded into a press on a pty: it
 * answers the RS-485 and modem-control ioctls that a pty refuses, as a
 * UART's driver would, and appends to the file SERIAL_STANDIN_LOG what was
 * set, one line each, after the microseconds of CLOCK_MONOTONIC:
 *   T rs485 flags=0xF before=MS after=MS    TIOCSRS485 as the driver took it
 *   T rts on|off                            RTS changed
 *   T write XX XX ...                       bytes written to a terminal
 * SERIAL_STANDIN_REFUSE makes it a port that refuses: "set" fails
 * TIOCSRS485 with EINVAL, "drop" takes it but keeps the mode off.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

static struct serial_rs485 rs485;
/* A UART raises RTS and DTR when it is opened. */
static int modem_lines = TIOCM_RTS | TIOCM_DTR;

/* The next definition of name, past this one; dlsym's object pointer is
 * copied, as ISO C converts none to a function pointer. */
static void next_of(const char *name, void *function, size_t size)
{
    void *found = dlsym(RTLD_NEXT, name);
    memcpy(function, &found, size);
}

static ssize_t real_write(int fd, const void *bytes, size_t count)
{
    static ssize_t (*next)(int, const void *, size_t);
    if (next == NULL)
        next_of("write", &next, sizeof next);
    return next(fd, bytes, count);
}

static void note(const char *text)
{
    const char *path = getenv("SERIAL_STANDIN_LOG");
    if (path == NULL)
        return;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[1200];
    int length = snprintf(line, sizeof line, "%lld %s\n",
                          (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000, text);
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        real_write(fd, line, (size_t)length);
        close(fd);
    }
}

static void set_modem_lines(int lines)
{
    if ((lines & TIOCM_RTS) != (modem_lines & TIOCM_RTS))
        note((lines & TIOCM_RTS) != 0 ? "rts on" : "rts off");
    modem_lines = lines;
}

static int refusing(const char *how)
{
    const char *refuse = getenv("SERIAL_STANDIN_REFUSE");
    return refuse != NULL && strcmp(refuse, how) == 0;
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    int *lines = argument;
    switch (request) {
    case TIOCGRS485:
        memcpy(argument, &rs485, sizeof rs485);
        return 0;
    case TIOCSRS485: {
        if (refusing("set")) {
            errno = EINVAL;
            return -1;
        }
        memcpy(&rs485, argument, sizeof rs485);
        if (refusing("drop"))
            rs485.flags &= ~(__u32)SER_RS485_ENABLED;
        char text[80];
        snprintf(text, sizeof text, "rs485 flags=0x%x before=%u after=%u", rs485.flags,
                 rs485.delay_rts_before_send, rs485.delay_rts_after_send);
        note(text);
        return 0;
    }
    case TIOCMGET:
        *lines = modem_lines;
        return 0;
    case TIOCMSET:
        set_modem_lines(*lines);
        return 0;
    case TIOCMBIS:
        set_modem_lines(modem_lines | *lines);
        return 0;
    case TIOCMBIC:
        set_modem_lines(modem_lines & ~*lines);
        return 0;
    default: {
        static int (*next)(int, unsigned long, ...);
        if (next == NULL)
            next_of("ioctl", &next, sizeof next);
        return next(fd, request, argument);
    }
    }
}

ssize_t write(int fd, const void *bytes, size_t count)
{
    const int saved = errno;
    if (isatty(fd)) {
        char text[1100] = "write";
        const unsigned char *byte = bytes;
        for (size_t i = 0; i < count && 5 + 3 * i + 4 < sizeof text; ++i)
            snprintf(text + 5 + 3 * i, 4, " %02x", byte[i]);
        note(text);
    }
    errno = saved;
    return real_write(fd, bytes, count);
}
