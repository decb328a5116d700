/*
 * Replaces nothrow array new so that a counter set by FailNext makes it return null, while the
 * size is noted first, failed or not.
 */
#include "FailingAllocator.h"

#include <new>

namespace {

int failuresLeft = 0;
std::size_t lastRequestedSize = 0;

}  // namespace

void FailingAllocator::FailNext(int count)
{
    failuresLeft = count;
}

void FailingAllocator::Reset()
{
    failuresLeft = 0;
}

std::size_t FailingAllocator::LastRequestedSize()
{
    return lastRequestedSize;
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    lastRequestedSize = size;
    if (failuresLeft > 0) {
        --failuresLeft;
        return nullptr;
    }
    try {
        // Memory comes from the throwing form, so its matching delete[] can free it.
        return ::operator new[](size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete[](void* pointer, const std::nothrow_t&) noexcept
{
    ::operator delete[](pointer);
}
