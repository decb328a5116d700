/* Both public headers compile as C, and the four calls work from C. */
#define _POSIX_C_SOURCE 200809L

#include "qelsdk.h"
#include "qelsim.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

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
    char base[] = "/tmp/qelsdk-c-XXXXXX";
    char dir[64];
    char file[80];
    QEL_HANDLE port;
    qelsim_view *view;
    int32_t channels = 0;

    if (mkdtemp(base) == NULL) {
        perror("mkdtemp");
        return 1;
    }
    snprintf(dir, sizeof dir, "%s/state", base);
    snprintf(file, sizeof file, "%s/state", dir);
    setenv("QELSDK_STATE_DIR", dir, 1);
    unsetenv("QELSDK_BACKPLANE");
    unsetenv("QELSDK_TRACE");

    port = uart_Open(NULL);
    CHECK(port != QEL_INVALID_HANDLE);
    CHECK(qel_WriteDO(port, 1, 16, 0x1ffffu) == 1);
    CHECK(qel_WriteDO_MF(port, 4, 4, 0x3u) == 1);
    CHECK(qel_WriteDO(port, 4, 4, 0x3u) == 0);
    CHECK(qel_WriteDO_MF(port, 1, 16, 0x3u) == 0);

    view = qelsim_open();
    CHECK(view != NULL);
    CHECK(qelsim_value(view, 1) == 0xffffu);
    CHECK(qelsim_value(view, 4) == 0x3u);
    CHECK(qelsim_module(view, 2, &channels) == QELSIM_DO && channels == 32);
    CHECK(qelsim_module(view, 5, NULL) == QELSIM_MF);
    CHECK(qelsim_generation(view) == 2u);
    qelsim_close(view);

    uart_Close(port);
    CHECK(qel_WriteDO(port, 1, 16, 1u) == 0);

    unlink(file);
    rmdir(dir);
    rmdir(base);
    return failures == 0 ? 0 : 1;
}
