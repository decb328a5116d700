// ParseDlgInit on arbitrary bytes: every record it hands out must lie inside
// the input, and it must agree with a plain walk of the same records.
#include "DlgInit.h"
#include "FuzzCheck.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Gives the same bytes to ParseDlgInit and to ReferenceWalk and traps if they differ in result,
// record count or a field of a record. ParseDlgInit hands its records to Apply, which checks each
// pointer against the input before storing it as an offset in a Walk, so that the two lists
// compare as plain numbers. A last pass has the callback of ForEachDlgInitRecord say false partway
// and counts the calls.
struct Seen {
    int controlId;
    unsigned message;
    std::size_t offset;
    std::size_t length;
};

struct Walk {
    const unsigned char* data;
    std::size_t size;
    std::vector<Seen> records;
};

// Little-endian: the bytes 34 12 in hex give 0x1234. The caller checks that the bytes are there,
// and more than 4 would not fit the result.
unsigned Read(const unsigned char* p, int bytes)
{
    unsigned value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<unsigned>(p[i]) << (8 * i);
    return value;
}

// The records written out one by one, with offsets kept in 64 bits so that a
// huge length cannot wrap.
bool ReferenceWalk(const unsigned char* data, std::size_t size, std::vector<Seen>& out)
{
    std::uint64_t offset = 0;
    for (;;) {
        // Input that ends before a zero id gives false, empty input included. Records found until
        // then stay in out and are compared too.
        if (offset + 2 > size)
            return false;
        const unsigned controlId = Read(data + offset, 2);
        offset += 2;
        if (controlId == 0)
            return true;
        if (offset + 6 > size)
            return false;
        const unsigned message = Read(data + offset, 2);
        const std::uint64_t length = Read(data + offset + 2, 4);
        offset += 6;
        // A length of 0xffffffff at offset 8 sums to 0x100000007 and is refused; in 32 bits the
        // sum would wrap to 7.
        if (offset + length > size)
            return false;
        out.push_back({static_cast<int>(controlId), message, static_cast<std::size_t>(offset),
                       static_cast<std::size_t>(length)});
        offset += length;
    }
}

[[noreturn]] void Mismatch(const unsigned char* data, std::size_t size, const char* what)
{
    PrintBytes("dlginit", data, size);
    Fail(what);
}

bool Apply(const DlgInitRecord& record, void* context)
{
    auto& walk = *static_cast<Walk*>(context);
    // The length is held against the size first, so the subtraction cannot go below zero. With 10
    // bytes of input and a length of 4, the data may start at offset 6 at most.
    if (record.data < walk.data || record.length > walk.size ||
        record.data - walk.data > static_cast<std::ptrdiff_t>(walk.size - record.length))
        Mismatch(walk.data, walk.size, "record data outside the input");
    if (record.controlId == 0)
        Mismatch(walk.data, walk.size, "record with control id 0 before the terminator");
    // Reads every byte, so that AddressSanitizer sees any stray pointer.
    volatile unsigned char sink = 0;
    // sink is volatile, so the compiler has to keep these reads.
    for (std::size_t i = 0; i < record.length; ++i)
        sink = sink ^ record.data[i];
    walk.records.push_back({record.controlId, record.message,
                            static_cast<std::size_t>(record.data - walk.data), record.length});
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<Seen> expected;
    const bool expectedOk = ReferenceWalk(data, size, expected);

    Walk walk{data, size, {}};
    const bool ok = ParseDlgInit(data, size, Apply, &walk);
    if (ok != expectedOk) {
        std::fprintf(stderr, "ParseDlgInit = %d, walk = %d\n", ok, expectedOk);
        Mismatch(data, size, "differential mismatch in the result");
    }
    if (walk.records.size() != expected.size()) {
        std::fprintf(stderr, "ParseDlgInit gave %zu records, walk %zu\n", walk.records.size(),
                     expected.size());
        Mismatch(data, size, "differential mismatch in the record count");
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Seen& a = walk.records[i];
        const Seen& b = expected[i];
        if (a.controlId != b.controlId || a.message != b.message || a.offset != b.offset ||
            a.length != b.length) {
            std::fprintf(stderr, "record %zu: got id %d msg 0x%x at %zu+%zu, want id %d msg 0x%x at %zu+%zu\n",
                         i, a.controlId, a.message, a.offset, a.length, b.controlId, b.message,
                         b.offset, b.length);
            Mismatch(data, size, "differential mismatch in a record");
        }
    }

    // A callback saying false must stop the walk at once, through the
    // template as well.
    if (!expected.empty()) {
        // stop lies between 1 and the record count, so the walk reaches it: 32 bytes with 3
        // records give 1 + 2 = 3.
        const std::size_t stop = 1 + size % expected.size();
        std::size_t calls = 0;
        const bool stopped = ForEachDlgInitRecord(data, size, [&](const DlgInitRecord&) {
            return ++calls != stop;
        });
        if (stopped || calls != stop) {
            std::fprintf(stderr, "stop at %zu: result %d after %zu calls\n", stop, stopped, calls);
            Mismatch(data, size, "walk went on after the callback said false");
        }
    }
    return 0;
}
