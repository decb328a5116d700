/*
 * qelsim.h - a look at the simulated backplane of libqelsdk, for the qelsim
 * viewer and for tests. Not part of the controller's I/O interface.
 *
 * A view reads the layout and maps the shared state exactly as uart_Open
 * does, from the same environment (QELSDK_BACKPLANE, QELSDK_STATE_DIR), but
 * it is not a port: it cannot write single modules and it is not traced.
 *
 * All functions may be called from several threads; a view itself must not
 * be closed while another thread uses it.
 */
#ifndef QELSIM_H
#define QELSIM_H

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
 * channels. Returns 0 for a slot out of range or a NULL view.
 */
uint32_t qelsim_value(const qelsim_view *view, int32_t slot);

/*
 * A counter bumped by every successful write and every reset, from any
 * process. Poll it to see whether anything changed. 0 for a NULL view.
 */
uint64_t qelsim_generation(const qelsim_view *view);

/* Sets every slot's latched value to 0, whatever the layout. */
void qelsim_reset(qelsim_view *view);

#ifdef __cplusplus
}
#endif

#endif /* QELSIM_H */
