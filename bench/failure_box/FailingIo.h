// The failing I/O library double's clock.
#pragma once

// CLOCK_MONOTONIC in nanoseconds.
long long MonotonicNs();
// When the last write returned its failure.
long long LastFailedWriteNs();
// The calling thread's CPU time, and what it was at the last failed write.
long long ThreadCpuNs();
long long LastFailedWriteCpuNs();
