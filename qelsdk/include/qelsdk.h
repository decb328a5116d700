/*
 * qelsdk.h - the controller's I/O library: module port and digital outputs.
 *
 * The library drives 16 slots (0 to 15). Each slot is empty or holds one
 * module of a family:
 *   - digital-only modules, written with qel_WriteDO;
 *   - multi-function modules (analogue or counter modules that also carry
 *     digital channels), written with qel_WriteDO_MF.
 * A module sits on a simulated backplane, or on a Modbus bus (RTU on a
 * serial line, TCP, or RTU frames over TCP to a serial device server),
 * where its digital outputs are coils or the bits of holding registers.
 *
 * Layout: the built-in default is
 *   slot 1: digital-only, 16 channels    slot 4: multi-function, 4 channels
 *   slot 2: digital-only, 32 channels    slot 5: multi-function, 8 channels
 *   slot 3: digital-only,  8 channels    every other slot: empty
 * all on the simulated backplane. uart_Open takes the first of these
 * layout files that is there, else the default:
 *   - the file QELSDK_BACKPLANE names, when set and not empty (it must be
 *     there: a missing one fails);
 *   - $XDG_CONFIG_HOME/qelsdk/backplane.layout, or with XDG_CONFIG_HOME
 *     unset, empty or relative, $HOME/.config/qelsdk/backplane.layout;
 *   - /etc/qelsdk/backplane.layout, which the package ships holding the
 *     default.
 * A file that is there but cannot be read or is malformed fails; it is
 * never passed over for the next. Blank lines and '#' comments are
 * allowed; the other lines are modules and buses:
 *
 *   SLOT KIND CHANNELS [@BUS [unit=U] [coil=A | reg=A] [fc=F] [verify]]
 *       A module: KIND "do" or "mf", CHANNELS 1 to 32. Without @BUS it is on
 *       the simulated backplane, and takes none of the other words. With
 *       @BUS it is on that bus (declared before or after), as Modbus unit U
 *       (default 1; 1 to 247 on RTU and rtutcp, 0 to 255 on TCP). The words after
 *       CHANNELS come in any order, each at most once:
 *       coil=A   channel i on coil A + i (the default, A = 0), written with
 *                fc=15, one Write Multiple Coils (the default), or fc=5,
 *                one Write Single Coil a channel, channel 0 first;
 *       reg=A    channel i on bit i mod 16 of holding register A + i div 16
 *                (1 to 16 channels take one register, 17 to 32 two; bits
 *                past the channels are written 0), written with fc=16, one
 *                Write Multiple Registers (the default), or fc=6, one Write
 *                Single Register a register;
 *       verify   after each confirmed write, the outputs are read back (Read
 *                Coils or Read Holding Registers); other channels than
 *                were written fail the write. On RTU, fc=5 and fc=6
 *                writes are read back without it too: their reply is the
 *                request byte for byte, which an echoing adapter returns.
 *       A is the protocol address, 0-based as on the wire; master tools
 *       often number from 1, so their coil 1 is coil=0 here. Two modules on
 *       one bus and unit may not share a coil, nor a register; coils and
 *       registers are apart.
 *   bus NAME tcp HOST[:PORT] [timeout=MS]
 *       Modbus TCP; PORT defaults to 502; HOST may be a name; an IPv6
 *       address goes in brackets: [::1]:1502.
 *   bus NAME rtu DEVICE BAUD [FRAMING] [timeout=MS] [rs485] [rts=high|low] [delay=D]
 *       Modbus RTU on a serial device. BAUD is a standard rate, 1200 to
 *       115200 or a higher one the system knows; FRAMING is data bits (7 or
 *       8), parity (N, E or O) and stop bits (1 or 2), 8E1 by default. The
 *       words after it, in any order, each at most once, say how the
 *       transceiver's direction follows RTS; without them the line is set
 *       up as a USB adapter with automatic direction control needs:
 *       rs485        the kernel's RS-485 mode (TIOCSRS485), for a UART
 *                    whose driver switches RTS itself: RTS high while
 *                    sending, low after, unless rts=low turns it round;
 *       rts=high|low without rs485: the library raises (high) or drops
 *                    (low) RTS before each frame and turns it back once
 *                    the frame has gone, for a port whose driver cannot;
 *       delay=D      with either, D ms (0 to 100) between RTS and the frame,
 *                    before and after it; without it, none for the
 *                    kernel's mode and one character's time for rts=.
 *       A port that refuses the mode or RTS fails every write, naming the
 *       device and the reason; nothing is sent on it:
 *         qelsdk: bus line (rtu /dev/ttyS1 19200 8E1): RS-485 mode not supported by /dev/ttyS1: Inappropriate ioctl for device
 *       These words are refused on any other line.
 *   bus NAME rtutcp HOST:PORT [timeout=MS]
 *       Modbus RTU frames, CRC included, over TCP with no MBAP header: the
 *       raw TCP port of a serial device server or Ethernet gateway in "TCP
 *       server" mode, which hands the frames on to its RS-485 line as they
 *       are. PORT has no default, as device servers differ. HOST is as for
 *       tcp. Units are 1 to 247 as on RTU, and every reply is checked as on
 *       a serial line: CRC, unit, function and the whole echo.
 *   NAME is a letter, then letters, digits, '_' or '-', each name once.
 *   MS is the response timeout, 10 to 10000, 500 by default; it also bounds
 *   the TCP connect.
 *
 * Example:
 *   bus plc  tcp 127.0.0.1:1502 timeout=300
 *   bus line rtu /dev/ttyUSB0 19200 8E1
 *   1 do 16 @plc unit=1 coil=0
 *   2 do 32 @plc unit=2 coil=100
 *   5 do 8  @plc unit=3 reg=40 fc=6 verify
 *   4 mf 4  @line unit=7
 *   3 do 8            # on the simulated backplane
 *
 * A malformed file makes uart_Open fail and prints one line on stderr:
 * file, line and the fault.
 *
 * Buses: uart_Open connects nothing. A port connects to a bus on its first
 * write to a module there and stays connected until uart_Close; while an
 * RTU port is connected it holds an exclusive lock (flock) on the device,
 * which another process waits for as long as four of the line's longest
 * writes may hold it. For the longest write of N requests that a module of
 * the layout takes on the line (its read-back included) one such hold is
 * N + 6 timeouts (an earlier reply's window, N replies, listening out a
 * failure) and N + 2 byte timeouts (the timeout, at most 50 ms). A reply is
 * taken to come at most 3 timeouts after its request has left, or never.
 * An RTU reply names no request, so a request goes out on a line only once
 * no reply to an earlier request that would look like its answer can still
 * come, and after a failed exchange the line is listened to until the
 * failed request's reply can no longer come. The line's record of its
 * requests is one file in /run/lock for every user who may open the
 * device: each request is noted in flight before it is sent and with the
 * end of its window once its last byte has left, so a process paused or
 * killed at any point never shortens the window another sees; an entry
 * still in flight, or a record not written whole, counts as a whole window
 * from when it is read, and no entry counts for longer. The same holds on
 * an rtutcp line, whose device server hands a late reply to whichever
 * connection is open: its record, on which a port holds a lock while it is
 * connected (as on RTU, and waited for as long), is a file in /run/lock
 * for HOST and PORT as the layout writes them, open to every user, and a
 * port has one connection, opened on its first write, as on TCP. Waiting
 * ports get a line in the order they asked for it. A write that
 * the layout refuses (wrong family or channel count) sends nothing.
 * Otherwise it writes exactly the module's coils or registers with the
 * value's low CHANNELS bits, as its layout line says, and succeeds only when
 * the module's reply to each request confirms exactly that request (the
 * echo of a single write equals the request; the reply to a multiple write
 * names its address and quantity) and, with verify, the read-back holds
 * the value. A refused connection, a timeout, an exception or a reply to
 * anything else fails the write with one line on stderr naming the bus;
 * a write of one request a channel or register says where it stopped:
 *   qelsdk: bus plc (tcp 127.0.0.1:1502): Connection refused
 *   qelsdk: bus plc (tcp 127.0.0.1:1502): exception 2 (illegal data address) at coil 11, 2 of 4 channels written
 *   qelsdk: bus plc (tcp 127.0.0.1:1502): module holds 0x0 after 0x5 was written
 * A failed write of one request returns within 2 timeouts on TCP (the
 * connect and the reply), plus at most 0.25 s; on RTU within 7 timeouts
 * and 2 byte timeouts (an earlier reply's window, the reply and its own
 * window) and the line's wait above, on rtutcp within that and the
 * connect, plus at most 0.25 s. Each further request of the write (a
 * channel, a register, the read-back) adds at most 1 timeout and 0.1 s on
 * TCP, 4 timeouts and 0.15 s on RTU and rtutcp. Bus modules keep no local
 * state: what the module holds is the truth.
 *
 * State: the latched outputs of simulated modules are shared by every
 * process of the same user. They live in a state file under
 * QELSDK_STATE_DIR, by default
 * $XDG_RUNTIME_DIR/qelsdk, else /tmp/qelsdk-UID. The directory is created
 * with mode 0700; one that is a symlink or owned by another user is refused
 * (uart_Open fails, with one line on stderr). Each write is one atomic store,
 * so concurrent writers lose no update and a killed writer leaves no torn
 * state. A port whose layout has no simulated module opens no state.
 *
 * Trace: when QELSDK_TRACE names a file, each call appends one line to it,
 * with a single write in append mode:
 *   4242 uart_Open "" -> 0x00000001
 *   4242 qel_WriteDO 0x00000001 1 16 0x000000ff -> 1
 *   4242 uart_Close 0x00000001
 *
 * Frame trace: when QELSDK_BUS_TRACE names a file, each Modbus frame a bus
 * sends or receives appends one line to it, the same way: the process id,
 * the wall-clock time in seconds with microseconds, the bus name, ">" for
 * sent or "<" for received, and the whole frame as hex bytes, with its MBAP
 * header on TCP and its CRC on RTU and rtutcp. A reply that does not come within the
 * bus's timeout appends "timeout MS ms" instead:
 *   4242 1766244130.123456 line > 01 0f 00 00 00 08 01 ff be d5
 *   4242 1766244130.141002 line < 01 0f 00 00 00 08 54 0d
 *   4242 1766244131.204118 plc > 00 00 00 00 00 08 01 0f 00 00 00 08 01 0f
 *   4242 1766244131.704562 plc timeout 500 ms
 * A reply that libmodbus rejects (bad CRC, another unit's) is not traced;
 * on rtutcp, whose frames are the library's own, every reply's bytes are
 * traced as they came, a garbled or partial one too.
 * A trace file that cannot be opened or written loses its lines and changes
 * nothing else.
 *
 * All functions may be called from several threads.
 */
#ifndef QELSDK_H
#define QELSDK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An opaque port handle. */
typedef uint32_t QEL_HANDLE;

/* The handle of a port that did not open; every write refuses it. */
#define QEL_INVALID_HANDLE ((QEL_HANDLE)0)

/*
 * Opens the module port. The text argument is ignored (NULL is taken as "").
 * Returns a new handle, or QEL_INVALID_HANDLE when the layout or the state
 * cannot be loaded; the reason then goes to stderr. Connects to no bus.
 */
QEL_HANDLE uart_Open(const char *port);

/*
 * Closes a port, with its bus connections and serial line locks. Unknown or
 * already closed handles are ignored.
 */
void uart_Close(QEL_HANDLE port);

/*
 * Latches value on the digital outputs of the digital-only module in slot.
 * Succeeds only when port is open, slot holds a digital-only module,
 * total_channels equals its channel count and, for a module on a bus, the
 * module confirms the write; the module keeps the value masked to its
 * channels. Returns 1 on success and 0 otherwise, having changed nothing
 * when the layout refused the write.
 */
int32_t qel_WriteDO(QEL_HANDLE port, int32_t slot, int32_t total_channels,
                    uint32_t value);

/* As qel_WriteDO, for the multi-function module in slot. */
int32_t qel_WriteDO_MF(QEL_HANDLE port, int32_t slot, int32_t total_channels,
                       uint32_t value);

#ifdef __cplusplus
}
#endif

#endif /* QELSDK_H */
