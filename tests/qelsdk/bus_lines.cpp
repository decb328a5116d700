#include "bus_lines.h"

namespace qelsdk_test {

std::unique_ptr<ModbusPeer> start_peer(Line line, ModbusPeerOptions options)
{
    return line == Line::tcp ? ModbusPeer::tcp(options) : ModbusPeer::rtu(options);
}

std::string bus_line(const ModbusPeer &peer, Line line, const std::string &name, int timeout_ms)
{
    std::string text = line == Line::tcp ? "bus " + name + " tcp " + peer.where()
                                         : "bus " + name + " rtu " + peer.where() + " 19200 8N1";
    return text + " timeout=" + std::to_string(timeout_ms) + "\n";
}

std::string describe(const ModbusPeer &peer, Line line, const std::string &name)
{
    return name + (line == Line::tcp ? " (tcp " + peer.where() + ")"
                                     : " (rtu " + peer.where() + " 19200 8N1)");
}

int32_t press(WriteFn write, int32_t slot, int32_t channels, uint32_t value, QEL_HANDLE *opened)
{
    QEL_HANDLE port = uart_Open("");
    if (opened != nullptr)
        *opened = port;
    int32_t result = write(port, slot, channels, value);
    uart_Close(port);
    return result;
}

std::string line_name(const ::testing::TestParamInfo<Line> &info)
{
    return info.param == Line::tcp ? "tcp" : "rtu";
}

} // namespace qelsdk_test
