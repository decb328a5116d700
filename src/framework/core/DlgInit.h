// Dialog initialisation data: records of control id (16 bits), message
// (16 bits), data length (32 bits) and data, little-endian, ending with a
// 16-bit zero.
#pragma once

#include <cstddef>
#include <cstdint>

struct DlgInitRecord {
    int controlId;
    unsigned message;
    const unsigned char* data;
    std::size_t length;
};

// Calls apply for each record in order. Returns false, never reading past
// size, when the data are truncated or lack the terminator, and false as soon
// as apply does.
template <typename Apply>
bool ForEachDlgInitRecord(const unsigned char* data, std::size_t size, Apply apply);

// The same, with a plain callback, for use without templates.
bool ParseDlgInit(const unsigned char* data, std::size_t size,
                  bool (*apply)(const DlgInitRecord& record, void* context), void* context);

template <typename Apply>
bool ForEachDlgInitRecord(const unsigned char* data, std::size_t size, Apply apply)
{
    return ParseDlgInit(
        data, size,
        [](const DlgInitRecord& record, void* context) { return (*static_cast<Apply*>(context))(record); },
        &apply);
}
