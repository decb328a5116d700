/*
 * Starts test Modbus peers and writes the text that names them, both in the layout and in expected
 * stderr lines. One table holds what differs between kinds of line, and the helpers taking a Line
 * look their answer up there. Separately, press makes one whole open, write and close through the
 * library.
 */
#include "bus_lines.h"

#include <algorithm>
#include <iterator>

namespace qelsdk_test {

namespace {

struct LineKind {
    Line line;
    const char *word; // as the layout names the kind
    std::unique_ptr<ModbusPeer> (*start)(ModbusPeerOptions);
    // Carries its own leading space, so an empty one leaves no gap before what follows.
    const char *framing; // after the peer's place on the line
    bool rtu_frames;
};

const LineKind line_kinds[] = {
    {Line::tcp, "tcp", &ModbusPeer::tcp, "", false},
    {Line::rtu, "rtu", &ModbusPeer::rtu, " 19200 8N1", true},
    {Line::rtutcp, "rtutcp", &ModbusPeer::rtutcp, "", true},
};

// Each Line value needs a row in line_kinds, as the search result is dereferenced unchecked.
const LineKind &kind_of(Line line)
{
    return *std::find_if(std::begin(line_kinds), std::end(line_kinds),
                         [line](const LineKind &k) { return k.line == line; });
}

} // namespace

bool rtu_frames(Line line)
{
    return kind_of(line).rtu_frames;
}

std::string line_word(Line line)
{
    return kind_of(line).word;
}

std::unique_ptr<ModbusPeer> start_peer(Line line, ModbusPeerOptions options)
{
    return kind_of(line).start(options);
}

std::string bus_line(const ModbusPeer &peer, Line line, const std::string &name, int timeout_ms)
{
    const LineKind &kind = kind_of(line);
    // Ends in a newline so that callers can append module lines directly.
    return "bus " + name + " " + kind.word + " " + peer.where() + kind.framing + " timeout=" +
           std::to_string(timeout_ms) + "\n";
}

std::string describe(const ModbusPeer &peer, Line line, const std::string &name)
{
    const LineKind &kind = kind_of(line);
    return name + " (" + kind.word + " " + peer.where() + kind.framing + ")";
}

int32_t press(WriteFn write, int32_t slot, int32_t channels, uint32_t value, QEL_HANDLE *opened)
{
    QEL_HANDLE port = uart_Open("");
    // Stored before the write, so the caller has the handle even when the write fails.
    if (opened != nullptr)
        *opened = port;
    int32_t result = write(port, slot, channels, value);
    uart_Close(port);
    return result;
}

std::string line_name(const ::testing::TestParamInfo<Line> &info)
{
    return kind_of(info.param).word;
}

} // namespace qelsdk_test
