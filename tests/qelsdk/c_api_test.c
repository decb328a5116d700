/* Both public headers compile as C, and the four calls work from C. */
#define _POSIX_C_SOURCE 200809L

#include "qelsdk.h"
#include "qelsim.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Failed checks are only counted, so one run reports them all; main turns the count into the exit
   status. */
static int failures;

#define CHECK(condition)                                                    \
    do {                                                                    \
        if (!(condition)) {                                                 \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__,      \
                    #condition);                                            \
            ++failures;                                                     \
        }                                                                   \
    } while (0)

int main(void)
{
    /* mkdtemp fills in the X's in place, so this must be a writable array and not a pointer to a
       literal. */
    char base[] = "/tmp/qelsdk-c-XXXXXX";
    char dir[64];
    char file[80];
    QEL_HANDLE port;
    qelsim_view *view;
    int32_t channels = 0;
    char name[4096];

    if (mkdtemp(base) == NULL) {
        perror("mkdtemp");
        return 1;
    }
    snprintf(dir, sizeof dir, "%s/state", base);
    snprintf(file, sizeof file, "%s/state", dir);
    setenv("QELSDK_STATE_DIR", dir, 1);
    /* The built-in layout, whatever this machine's own layout files hold. */
    setenv("QELSDK_BACKPLANE", QELSDK_SHIPPED_LAYOUT, 1);
    unsetenv("QELSDK_TRACE");

    port = uart_Open(NULL);
    CHECK(port != QEL_INVALID_HANDLE);
    /* Bit 16 lies beyond the 16 channels: 0x1ffff is accepted and reads back below as 0xffff. */
    CHECK(qel_WriteDO(port, 1, 16, 0x1ffffu) == 1);
    CHECK(qel_WriteDO_MF(port, 4, 4, 0x3u) == 1);
    /* Each call refuses the other's kind of module, slot 4 being MF and slot 1 DO. The generation
       of 2 below shows that only the two accepted writes counted. */
    CHECK(qel_WriteDO(port, 4, 4, 0x3u) == 0);
    CHECK(qel_WriteDO_MF(port, 1, 16, 0x3u) == 0);

    view = qelsim_open();
    CHECK(view != NULL);
    CHECK(qelsim_value(view, 1) == 0xffffu);
    CHECK(qelsim_value(view, 4) == 0x3u);
    CHECK(qelsim_module(view, 2, &channels) == QELSIM_DO && channels == 32);
    CHECK(qelsim_module(view, 5, NULL) == QELSIM_MF);
    CHECK(qelsim_generation(view) == 2u);
    CHECK(qelsim_layout_file(view, name, sizeof name) == strlen(QELSDK_SHIPPED_LAYOUT));
    CHECK(strcmp(name, QELSDK_SHIPPED_LAYOUT) == 0);
    /* Cut to fit, and ended. */
    CHECK(qelsim_layout_file(view, name, 5) == strlen(QELSDK_SHIPPED_LAYOUT));
    /* Five bytes hold four characters and the terminator, while the result is still the full
       length, so a caller can tell that the name was cut. */
    CHECK(strncmp(name, QELSDK_SHIPPED_LAYOUT, 4) == 0 && name[4] == '\0');
    CHECK(qelsim_layout_file(NULL, name, sizeof name) == 0 && name[0] == '\0');
    qelsim_close(view);

    uart_Close(port);
    /* A closed handle must be refused. */
    CHECK(qel_WriteDO(port, 1, 16, 1u) == 0);

    /* rmdir removes only empty directories, so the order is innermost first. */
    unlink(file);
    rmdir(dir);
    rmdir(base);
    return failures == 0 ? 0 : 1;
}
