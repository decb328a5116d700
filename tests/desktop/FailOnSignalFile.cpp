// Linked into a test copy of the program: the first nothrow array
// allocation after the file named by KOVRA_FAIL_ALLOCATION appears fails,
// and the file is removed, so that a test can make one command run out of
// memory from outside the process. The nothrow array delete stays the
// library's, which frees through the plain one.
#include <cstdlib>
#include <new>

#include <unistd.h>

namespace {

const char* SignalFile()
{
    static const char* path = std::getenv("KOVRA_FAIL_ALLOCATION");
    return path;
}

}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    const char* path = SignalFile();
    if (path != nullptr && unlink(path) == 0)
        return nullptr;
    try {
        return ::operator new[](size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
