// Stalls at an exact point of a press, as a busy machine, a debugger or
// SIGSTOP would: this test program's own write(), which the library's
// serial writes resolve to, can pause before each write to a terminal, and
// kill the process right after it. Armed in a forked child only.
#ifndef QELSDK_TEST_STALLED_WRITES_H
#define QELSDK_TEST_STALLED_WRITES_H

#include <chrono>

namespace qelsdk_test {

// Every later write to a terminal first sleeps for stall; with
// kill_after, the process is killed once the first such write returns.
void stall_terminal_writes(std::chrono::milliseconds stall, bool kill_after = false);

} // namespace qelsdk_test

#endif
