/*
 * Walks the records from front to back, handing each to apply until a zero id ends them or
 * something fails.
 */
#include "DlgInit.h"

namespace {

std::uint32_t ReadLittleEndian(const unsigned char* p, int bytes)
{
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

}  // namespace

bool ParseDlgInit(const unsigned char* data, std::size_t size,
                  bool (*apply)(const DlgInitRecord& record, void* context), void* context)
{
    if (data == nullptr)
        return false;
    std::size_t offset = 0;
    for (;;) {
        // Since offset never exceeds size, this subtraction cannot wrap, whereas a sum with a huge
        // length might.
        if (size - offset < 2)
            return false;
        const auto controlId = static_cast<int>(ReadLittleEndian(data + offset, 2));
        offset += 2;
        if (controlId == 0)
            return true;
        if (size - offset < 6)
            return false;
        const unsigned message = ReadLittleEndian(data + offset, 2);
        const std::uint32_t length = ReadLittleEndian(data + offset + 2, 4);
        offset += 6;
        if (length > size - offset)
            return false;
        // The record points into data instead of copying it. Records applied before a later
        // failure are not undone here.
        if (!apply(DlgInitRecord{controlId, message, data + offset, length}, context))
            return false;
        offset += length;
    }
}
