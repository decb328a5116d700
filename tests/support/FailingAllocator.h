// A test-only allocator: replaces the nothrow array new that the framework's
// string allocates with, so a test can make the next allocations fail.
#pragma once

#include <cstddef>

namespace FailingAllocator {

// The next count nothrow array allocations return null.
void FailNext(int count);
// Back to allocating normally.
void Reset();
// The size of the last nothrow array allocation asked for, failed or not.
std::size_t LastRequestedSize();

}  // namespace FailingAllocator
