// One press as the program makes it, in a process of its own, so that a
// test can start it with a stand-in preloaded: line_press SLOT CHANNELS VALUE
// writes VALUE (hex) with qel_WriteDO and exits 0 when the write was done.
#include "qelsdk.h"

#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    QEL_HANDLE port = uart_Open("");
    const int32_t done = qel_WriteDO(port, std::atoi(argv[1]), std::atoi(argv[2]),
                                     static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 16)));
    uart_Close(port);
    return done == 1 ? 0 : 1;
}
