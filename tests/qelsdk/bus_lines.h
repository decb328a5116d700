// What the tests of modules on a bus share: a test Modbus server on either
// kind of line, the layout line that names it, and one press as the program
// makes it.
#ifndef QELSDK_TEST_BUS_LINES_H
#define QELSDK_TEST_BUS_LINES_H

#include "qelsdk.h"

#include "ModbusPeer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace qelsdk_test {

using WriteFn = int32_t (*)(QEL_HANDLE, int32_t, int32_t, uint32_t);

// Modbus TCP, RTU on a pty, and RTU frames over TCP as a device server's
// raw port carries them.
enum class Line { tcp, rtu, rtutcp };

// Whether replies on the line name no request, as RTU frames do.
bool rtu_frames(Line line);

std::unique_ptr<ModbusPeer> start_peer(Line line, ModbusPeerOptions options = {});

// "bus NAME tcp 127.0.0.1:PORT timeout=MS\n", the rtu line of the pty, or
// the rtutcp line of the port.
// A pty pair takes a parity setting only on its first open, so the tests'
// lines run without one; the frames are the same.
std::string bus_line(const ModbusPeer &peer, Line line, const std::string &name, int timeout_ms);

// "NAME (tcp 127.0.0.1:PORT)", as the library's stderr lines name the bus.
std::string describe(const ModbusPeer &peer, Line line, const std::string &name);

// One press as the program makes it: open, one write, close.
int32_t press(WriteFn write, int32_t slot, int32_t channels, uint32_t value,
              QEL_HANDLE *opened = nullptr);

// "tcp", "rtu" or "rtutcp", as the layout names the kind.
std::string line_word(Line line);

// "tcp", "rtu" or "rtutcp", for test names.
std::string line_name(const ::testing::TestParamInfo<Line> &info);

} // namespace qelsdk_test

#endif
