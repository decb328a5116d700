/*
 * qelsdk.h - the controller's I/O library: module port and digital outputs.
 *
 * This build of the library simulates a backplane of 16 slots (0 to 15).
 * Each slot is empty or holds one module of a family:
 *   - digital-only modules, written with qel_WriteDO;
 *   - multi-function modules (analogue or counter modules that also carry
 *     digital channels), written with qel_WriteDO_MF.
 *
 * Layout: the built-in default is
 *   slot 1: digital-only, 16 channels    slot 4: multi-function, 4 channels
 *   slot 2: digital-only, 32 channels    slot 5: multi-function, 8 channels
 *   slot 3: digital-only,  8 channels    every other slot: empty
 * When QELSDK_BACKPLANE names a file, that file replaces the default. One
 * module a line, "SLOT KIND CHANNELS", KIND "do" or "mf", CHANNELS 1 to 32;
 * blank lines and '#' comments are allowed. A malformed file makes
 * uart_Open fail and prints one line on stderr: file, line and the fault.
 *
 * State: the latched outputs are shared by every process of the same user.
 * They live in a state file under QELSDK_STATE_DIR, by default
 * $XDG_RUNTIME_DIR/qelsdk, else /tmp/qelsdk-UID. The directory is created
 * with mode 0700; one that is a symlink or owned by another user is refused
 * (uart_Open fails, with one line on stderr). Each write is one atomic store,
 * so concurrent writers lose no update and a killed writer leaves no torn
 * state.
 *
 * Trace: when QELSDK_TRACE names a file, each call appends one line to it,
 * with a single write in append mode:
 *   4242 uart_Open "" -> 0x00000001
 *   4242 qel_WriteDO 0x00000001 1 16 0x000000ff -> 1
 *   4242 uart_Close 0x00000001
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
 * cannot be loaded; the reason then goes to stderr.
 */
QEL_HANDLE uart_Open(const char *port);

/* Closes a port. Unknown or already closed handles are ignored. */
void uart_Close(QEL_HANDLE port);

/*
 * Latches value on the digital outputs of the digital-only module in slot.
 * Succeeds only when port is open, slot holds a digital-only module and
 * total_channels equals its channel count; the module keeps the value masked
 * to its channels. Returns 1 on success and 0, changing nothing, otherwise.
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
