// The I/O library as the failure box benchmark needs it: the port opens,
// every write fails and notes when it returned.
#include "FailingIo.h"

#include "qelsdk.h"

#include <ctime>

namespace {

long long lastWrite = 0;
long long lastWriteCpu = 0;

long long Now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

}  // namespace

long long LastFailedWriteNs()
{
    return lastWrite;
}

long long LastFailedWriteCpuNs()
{
    return lastWriteCpu;
}

long long ThreadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

long long MonotonicNs()
{
    return Now();
}

extern "C" QEL_HANDLE uart_Open(const char*)
{
    return 1;
}

extern "C" void uart_Close(QEL_HANDLE) {}

extern "C" int32_t qel_WriteDO(QEL_HANDLE, int32_t, int32_t, uint32_t)
{
    lastWriteCpu = ThreadCpuNs();
    lastWrite = Now();
    return 0;
}

extern "C" int32_t qel_WriteDO_MF(QEL_HANDLE, int32_t, int32_t, uint32_t)
{
    lastWriteCpu = ThreadCpuNs();
    lastWrite = Now();
    return 0;
}
