#include "RecordingIo.h"

#include "CallLog.h"
#include "qelsdk.h"

#include <cstdio>
#include <string>

namespace {

QEL_HANDLE openHandle = 0x2a;
std::int32_t writeResult = 1;

// Both write doubles come through here with their own name; value is logged whole, not masked to
// totalChannels.
std::int32_t RecordWrite(const char* function, QEL_HANDLE port, std::int32_t slot,
                         std::int32_t totalChannels, std::uint32_t value)
{
    char line[128];
    std::snprintf(line, sizeof line, "%s 0x%08x %d %d 0x%08x -> %d", function, port, slot,
                  totalChannels, value, writeResult);
    CallLog::Add(line);
    return writeResult;
}

}  // namespace

void RecordingIo::Reset()
{
    openHandle = 0x2a;
    writeResult = 1;
}

void RecordingIo::SetOpenHandle(std::uint32_t handle)
{
    openHandle = handle;
}

void RecordingIo::SetWriteResult(std::int32_t result)
{
    writeResult = result;
}

extern "C" QEL_HANDLE uart_Open(const char* port)
{
    char line[64];
    // Null is swapped for text because %s must not be given a null pointer.
    std::snprintf(line, sizeof line, "uart_Open \"%s\" -> 0x%08x", port ? port : "(null)", openHandle);
    CallLog::Add(line);
    return openHandle;
}

extern "C" void uart_Close(QEL_HANDLE port)
{
    char line[64];
    std::snprintf(line, sizeof line, "uart_Close 0x%08x", port);
    CallLog::Add(line);
}

extern "C" std::int32_t qel_WriteDO(QEL_HANDLE port, std::int32_t slot, std::int32_t totalChannels,
                                    std::uint32_t value)
{
    return RecordWrite("qel_WriteDO", port, slot, totalChannels, value);
}

extern "C" std::int32_t qel_WriteDO_MF(QEL_HANDLE port, std::int32_t slot, std::int32_t totalChannels,
                                       std::uint32_t value)
{
    return RecordWrite("qel_WriteDO_MF", port, slot, totalChannels, value);
}
