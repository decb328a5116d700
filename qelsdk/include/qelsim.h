/*
 * qelsim.h - a look at the backplane of libqelsdk, for the qelsim viewer and
 * for tests. Not part of the controller's I/O interface.
 *
 * A view reads the layout and maps the shared state exactly as uart_Open
 * does, from the same places (the layout in effect, QELSDK_STATE_DIR), but
 * it is not a port: it cannot write single modules and it is not traced.
 * Modules on a Modbus bus keep nothing locally: a view reads them back from
 * the modules themselves with qelsim_poll.
 *
 * All functions may be called from several threads, except qelsim_poll and
 * qelsim_reset, which change what the view holds; a view itself must not be
 * closed while another thread uses it.
 */
#ifndef QELSIM_H
#define QELSIM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Slots are numbered 0 to QELSIM_SLOTS - 1. */
#define QELSIM_SLOTS 16

/* What a slot holds. */
typedef enum qelsim_kind {
    QELSIM_EMPTY = 0, /* no module */
    QELSIM_DO = 1,    /* digital-only module, written with qel_WriteDO */
    QELSIM_MF = 2     /* multi-function module, written with qel_WriteDO_MF */
} qelsim_kind;

typedef struct qelsim_view qelsim_view;

/*
 * Opens a view of the backplane. Returns NULL when the layout or the state
 * cannot be loaded; the reason then goes to stderr, as for uart_Open.
 */
qelsim_view *qelsim_open(void);

/*
 * Opens a view of a layout file alone, for checking it: file, or when NULL
 * the layout uart_Open would load. It maps no state and connects nothing;
 * values read 0 and qelsim_poll and qelsim_reset do nothing on it. Returns
 * NULL with the one-line reason on stderr when the layout is malformed.
 */
qelsim_view *qelsim_open_layout(const char *file);

/*
 * Writes the path of the layout file the view was read from into text, cut
 * to fit size bytes and always ended with a 0 when size > 0. Returns the
 * path's length (so a result >= size means it was cut), or 0 with text
 * empty when the view has the layout built into the library or is NULL.
 */
size_t qelsim_layout_file(const qelsim_view *view, char *text, size_t size);

/* Releases a view; NULL is ignored. */
void qelsim_close(qelsim_view *view);

/*
 * The kind of module in slot, per this view's layout. When channels is not
 * NULL it receives the module's channel count (0 for an empty slot). A slot
 * out of range, or a NULL view, reads as empty.
 */
qelsim_kind qelsim_module(const qelsim_view *view, int32_t slot, int32_t *channels);

/*
 * The value latched for slot, as stored in the shared state. A process with
 * another layout may have stored more bits than this view's module has
 * channels. For a module on a bus: its outputs as the last qelsim_poll read
 * them back (0 before that, or when they could not be read). Returns 0 for a
 * slot out of range or a NULL view.
 */
uint32_t qelsim_value(const qelsim_view *view, int32_t slot);

/* The number of buses the layout declares, in the order of its lines. */
int32_t qelsim_bus_count(const qelsim_view *view);

/*
 * Writes a description of bus index (0 to qelsim_bus_count - 1) into text,
 * e.g. "plc (tcp 127.0.0.1:1502), timeout 300 ms", with a serial line's
 * direction words after it ("line (rtu /dev/ttyS1 19200 8E1), timeout 500
 * ms, rs485 rts=low delay=2"), cut to fit size bytes
 * and always ended with a 0 when size > 0. Returns 1, or 0 for no such bus.
 */
int32_t qelsim_bus(const qelsim_view *view, int32_t index, char *text, size_t size);

/*
 * The index of the bus the module in slot is on, or -1 when it is on the
 * simulated backplane (or the slot is empty or out of range). When it is on
 * a bus, unit and address (when not NULL) receive its Modbus unit id and
 * the address of its first coil, or of its first holding register for a
 * module whose outputs are register bits, 0-based as on the wire.
 */
int32_t qelsim_module_bus(const qelsim_view *view, int32_t slot, int32_t *unit, int32_t *address);

/*
 * Writes how the module in slot sits on its bus into text, as the layout
 * file's words would say it: "@plc unit=1 coil=0", "@plc unit=2 coil=8 fc=5",
 * "@plc unit=3 reg=40 fc=6 verify". The text is cut to fit size bytes and
 * always ended with a 0 when size > 0. Returns 1, or 0 with text empty for
 * a module on the simulated backplane, an empty slot or a NULL view.
 */
int32_t qelsim_module_words(const qelsim_view *view, int32_t slot, char *text, size_t size);

/*
 * Reads back the outputs of every module on a bus: one Read Coils of its
 * channel count from its first coil, or one Read Holding Registers of its
 * registers, one connection to each bus, held only
 * for this call (a serial line's device lock too). Each read waits at most
 * the bus's timeout. Returns how many modules could not be read.
 */
int32_t qelsim_poll(qelsim_view *view);

/* What qelsim_probe learnt of a unit. */
typedef enum qelsim_answer {
    QELSIM_NO_ANSWER = 0, /* nothing came, or the bus could not be reached */
    QELSIM_DATA = 1,      /* the unit answered with the coil */
    QELSIM_EXCEPTION = 2  /* the unit answered with an exception: it is there */
} qelsim_answer;

/*
 * Asks unit (1 to 247) of bus index for coil 0 with one Read Coils, waiting
 * at most timeout_ms (10 to 10000) for the reply instead of the bus's own
 * timeout. The bus is connected for this call alone (a serial line's device
 * lock too) and writes nothing; on a serial line the request waits out an
 * earlier alike request's reply window and, when it fails, listens out its
 * own, three timeouts each. It returns 5 ms after letting go of the line, so
 * that a write waiting for it gets it before the next probe. Writes the reason (the exception, or why nothing
 * came) into reason as for qelsim_bus. Returns -1 for no such bus, unit or
 * timeout, else a qelsim_answer. Works on any view, also one of a layout
 * alone.
 */
int32_t qelsim_probe(const qelsim_view *view, int32_t index, int32_t unit, int32_t timeout_ms,
                     char *reason, size_t size);

/*
 * Whether the module in slot answered the last qelsim_poll or
 * qelsim_reset: 1 when it did (and for every simulated module), else 0 with
 * the reason written into reason as for qelsim_bus, e.g.
 * "Connection refused".
 */
int32_t qelsim_reachable(const qelsim_view *view, int32_t slot, char *reason, size_t size);

/*
 * A counter bumped by every successful write and every reset, from any
 * process. Poll it to see whether anything changed. 0 for a NULL view.
 */
uint64_t qelsim_generation(const qelsim_view *view);

/*
 * Sets every output to 0: every slot's latched value in the shared state,
 * whatever the layout, and the outputs of every module on a bus, each the
 * way its writes go (and read back, when its layout line says verify). Returns how many bus modules it could not write
 * (qelsim_reachable says why).
 */
int32_t qelsim_reset(qelsim_view *view);

#ifdef __cplusplus
}
#endif

#endif /* QELSIM_H */
