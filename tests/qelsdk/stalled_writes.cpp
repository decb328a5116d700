/*
 * Holds the stall length and the kill flag in two atomics that the replacement write() reads, so
 * writes go straight to the next definition until a positive stall is set.
 */
#include "stalled_writes.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

#include <dlfcn.h>
#include <unistd.h>

namespace qelsdk_test {

namespace {

std::atomic<long long> stall_ms{0};
std::atomic<bool> kill_after_write{false};

} // namespace

void stall_terminal_writes(std::chrono::milliseconds stall, bool kill_after)
{
    stall_ms = stall.count();
    kill_after_write = kill_after;
}

} // namespace qelsdk_test

// Found before the C library's by every shared library of the process.
extern "C" ssize_t write(int fd, const void *data, size_t length)
{
    using real_write = ssize_t (*)(int, const void *, size_t);
    static const auto next = reinterpret_cast<real_write>(dlsym(RTLD_NEXT, "write"));
    const long long stall = qelsdk_test::stall_ms.load();
    const int saved_errno = errno;
    // A stall of zero leaves this false, so kill_after has no effect without a positive stall.
    const bool terminal = stall > 0 && isatty(fd) != 0;
    // isatty sets errno on a file or pipe, which the caller must not see.
    errno = saved_errno;
    if (terminal)
        std::this_thread::sleep_for(std::chrono::milliseconds(stall));
    const ssize_t written = next(fd, data, length);
    if (terminal && qelsdk_test::kill_after_write)
        raise(SIGKILL);
    return written;
}
