// Layout files: what they may hold, and how a broken one is reported.
#include "fixture.h"
#include "layout.h"
#include "support.h"

#include <cerrno>
#include <cstring>

namespace qelsdk_test {
namespace {

using namespace std::string_literals;

// Runs layout texts through the SDK and compares what comes out with tables of literal
// expectations. Broken layouts must make uart_Open fail with an exact line on stderr. Good ones
// are opened as a port, looked at through the qelsim viewer, or parsed directly, and the modules
// found are folded into a short string such as "7:do12" to compare with the row. Each table feeds
// one parameterized test, whose cases take their names from the rows. Where a layout file is used,
// it has to be put in place before the port is opened.
struct LayoutError {
    // Becomes the last part of the gtest case name, so it must be unique within the table and hold
    // just letters, digits and underscores.
    const char *name;
    // A std::string and not a char pointer, because the kind_with_nul row has a zero byte inside
    // its text. That row needs the s suffix on its literal as well, or the text would end at "1
    // d".
    std::string text;
    int line;
    // Just the part after "PATH:LINE: ". The test adds the prefix and the newline, so a row must
    // hold neither.
    std::string fault;
};

// Shared by the rows whose bus line lacks a required field. A word standing where the rate belongs
// counts as a missing rate: "timeout=100" or "rs485" after the device gives this message, not a
// bad baud rate.
const char *const bus_forms = "expected bus NAME tcp HOST[:PORT], bus NAME rtu DEVICE BAUD [FRAMING] or "
                              "bus NAME rtutcp HOST:PORT";

std::string bad_address(const std::string &text)
{
    return "bad address \"" + text +
           "\" (want HOST or HOST:PORT, an IPv6 address in brackets: [::1]:502)";
}

// The same message covers a rate below 1200, a number that is no standard rate such as 19201, and
// 2000000, which the row's own note explains.
std::string bad_rate(const std::string &text)
{
    return "bad baud rate \"" + text +
           "\" (want a standard rate, 1200 to 115200 or a higher one the system knows)";
}

// One message serves a fault in any of the three characters: 6E1, 8X1 and 8N3 each expect it.
// Letters must be upper case, so 8e1 is refused too.
std::string bad_framing(const std::string &text)
{
    return "bad framing \"" + text +
           "\" (want data bits 7 or 8, parity N, E or O, stop bits 1 or 2: 8E1)";
}

// The word is printed as passed, so callers give "rs485" bare but "rts=" and "delay=" with their
// equals sign and without the value. The kind is tcp or rtutcp, the two that have no serial port
// on this side.
std::string serial_word_on(const std::string &word, const std::string &kind)
{
    return word + " on a " + kind + " line (want an rtu line: only a serial port has RTS)";
}

// The options listed for an rtu bus. On tcp and rtutcp buses an unknown option is answered with
// timeout=MS alone, which is why those rows spell the list out themselves.
const char *const serial_words = "timeout=MS, rs485, rts=high|low or delay=MS";

// Quotes the complete word, value included. That lets verify=1 and verifyx be told from the plain
// verify, which takes no value.
std::string unknown_word(const std::string &text)
{
    return "unknown word \"" + text +
           "\" after SLOT KIND CHANNELS (want @BUS, unit=U, coil=A, reg=A, fc=N or verify)";
}

const LayoutError layout_errors[] = {
    {"slot_junk", "3x do 8\n", 1, "bad slot number \"3x\""},
    {"slot_plus_alone", "+ do 8\n", 1, "bad slot number \"+\""},
    {"slot_plus_sign", "+1 do 8\n", 1, "bad slot number \"+1\""},
    {"slot_negative", "-1 do 8\n", 1, "bad slot number \"-1\""},
    {"slot_hex", "0x1 do 8\n", 1, "bad slot number \"0x1\""},
    {"slot_16", "16 do 8\n", 1, "slot 16 out of range (0 to 15)"},
    {"slot_overflow", "99999999999999999999 do 8\n", 1,
     "slot 99999999999999999999 out of range (0 to 15)"},
    {"kind_unknown", "1 ai 8\n", 1, "unknown module kind \"ai\" (want do or mf)"},
    {"kind_upper_case", "1 DO 8\n", 1, "unknown module kind \"DO\" (want do or mf)"},
    {"kind_with_nul", "1 d\0o 8\n"s, 1, "unknown module kind \"d\\x00o\" (want do or mf)"},
    {"channels_junk", "1 do 8x\n", 1, "bad channel count \"8x\""},
    {"channels_zero", "1 do 0\n", 1, "channel count 0 out of range (1 to 32)"},
    {"channels_33", "1 do 33\n", 1, "channel count 33 out of range (1 to 32)"},
    {"channels_wrap", "1 do 4294967304\n", 1, "channel count 4294967304 out of range (1 to 32)"},
    {"one_field", "1\n", 1, "expected SLOT KIND CHANNELS, got 1 field"},
    {"two_fields", "1 do\n", 1, "expected SLOT KIND CHANNELS, got 2 fields"},
    {"fourth_field_unknown", "1 do 8 9\n", 1, unknown_word("9")},
    {"slot_twice", "4 mf 4\n# again:\n04 do 8\n", 3, "slot 4 appears twice (first on line 1)"},
    {"counts_comment_and_blank_lines", "# header\n\n1 do 8\n \t\n  # note\n2 do 9 # ok\n3 xx 1",
     7, "unknown module kind \"xx\" (want do or mf)"},
    // Bus lines.
    {"bus_too_few_fields", "bus plc tcp\n", 1, bus_forms},
    {"bus_kind_unknown", "bus plc udp 127.0.0.1\n", 1, "unknown bus kind \"udp\" (want tcp, rtu or rtutcp)"},
    {"bus_name_digit_first", "bus 1plc tcp 127.0.0.1\n", 1,
     "bad bus name \"1plc\" (want a letter, then letters, digits, _ or -)"},
    {"bus_name_dot", "bus p.lc tcp 127.0.0.1\n", 1,
     "bad bus name \"p.lc\" (want a letter, then letters, digits, _ or -)"},
    {"bus_name_twice", "bus plc tcp 127.0.0.1\n\nbus plc rtu /dev/ttyS0 9600\n", 3,
     "bus plc declared twice (first on line 1)"},
    {"tcp_port_zero", "bus plc tcp 127.0.0.1:0\n", 1, "port 0 out of range (1 to 65535)"},
    {"tcp_port_too_big", "bus plc tcp 127.0.0.1:65536\n", 1, "port 65536 out of range (1 to 65535)"},
    {"tcp_port_junk", "bus plc tcp 127.0.0.1:50x\n", 1, "bad port \"50x\""},
    {"tcp_port_empty", "bus plc tcp 127.0.0.1:\n", 1, bad_address("127.0.0.1:")},
    {"tcp_ipv6_without_brackets", "bus plc tcp ::1\n", 1, bad_address("::1")},
    {"tcp_ipv6_unclosed", "bus plc tcp [::1:1502\n", 1, bad_address("[::1:1502")},
    {"tcp_ipv6_not_hex", "bus plc tcp [::g]:1502\n", 1, bad_address("[::g]:1502")},
    {"tcp_host_odd_byte", "bus plc tcp plc/1\n", 1, bad_address("plc/1")},
    {"rtu_rate_odd", "bus line rtu /dev/ttyS0 19201\n", 1, bad_rate("19201")},
    {"rtu_rate_below_1200", "bus line rtu /dev/ttyS0 600\n", 1, bad_rate("600")},
    // A rate the system has, but one libmodbus would replace by 9600.
    {"rtu_rate_libmodbus_lacks", "bus line rtu /dev/ttyS0 2000000\n", 1, bad_rate("2000000")},
    {"rtu_rate_missing", "bus line rtu /dev/ttyS0 timeout=100\n", 1, bus_forms},
    {"rtu_framing_parity", "bus line rtu /dev/ttyS0 9600 8X1\n", 1, bad_framing("8X1")},
    {"rtu_framing_data_bits", "bus line rtu /dev/ttyS0 9600 6E1\n", 1, bad_framing("6E1")},
    {"rtu_framing_stop_bits", "bus line rtu /dev/ttyS0 9600 8N3\n", 1, bad_framing("8N3")},
    {"rtu_framing_lower_case", "bus line rtu /dev/ttyS0 9600 8e1\n", 1, bad_framing("8e1")},
    {"timeout_below_10", "bus plc tcp 127.0.0.1 timeout=9\n", 1, "timeout 9 out of range (10 to 10000)"},
    {"timeout_above_10000", "bus line rtu /dev/ttyS0 9600 8N1 timeout=10001\n", 1,
     "timeout 10001 out of range (10 to 10000)"},
    {"timeout_junk", "bus plc tcp 127.0.0.1 timeout=1s\n", 1, "bad timeout \"1s\""},
    {"timeout_twice", "bus plc tcp 127.0.0.1 timeout=100 timeout=200\n", 1, "timeout= given twice"},
    {"bus_option_unknown", "bus plc tcp 127.0.0.1 retries=3\n", 1,
     "unknown bus option \"retries=3\" (want timeout=MS)"},
    // How a serial line's transceiver is switched.
    {"rs485_on_tcp", "bus plc tcp 127.0.0.1 rs485\n", 1, serial_word_on("rs485", "tcp")},
    {"rts_on_tcp", "bus plc tcp 127.0.0.1 timeout=100 rts=high\n", 1, serial_word_on("rts=", "tcp")},
    {"delay_on_tcp", "bus plc tcp 127.0.0.1 delay=2\n", 1, serial_word_on("delay=", "tcp")},
    {"framing_after_a_direction_word", "bus line rtu /dev/ttyS1 9600 rs485 8N1\n", 1,
     "unknown bus option \"8N1\" (want "s + serial_words + ")"},
    {"rs485_given_twice", "bus line rtu /dev/ttyS1 9600 rs485 rts=low rs485\n", 1, "rs485 given twice"},
    {"rts_twice", "bus line rtu /dev/ttyS1 9600 rts=low rts=high\n", 1, "rts= given twice"},
    {"rts_neither_high_nor_low", "bus line rtu /dev/ttyS1 9600 rts=up\n", 1, "bad rts \"up\" (want high or low)"},
    {"rts_upper_case", "bus line rtu /dev/ttyS1 9600 rts=HIGH\n", 1, "bad rts \"HIGH\" (want high or low)"},
    {"rts_empty", "bus line rtu /dev/ttyS1 9600 8N1 rts=\n", 1, "bad rts \"\" (want high or low)"},
    {"delay_without_rts", "bus line rtu /dev/ttyS1 9600 8N1 delay=2\n", 1,
     "delay= without rs485 or rts= (want one of them: the delays are RTS's)"},
    {"delay_above_100", "bus line rtu /dev/ttyS1 9600 rs485 delay=101\n", 1, "delay 101 out of range (0 to 100)"},
    {"delay_junk", "bus line rtu /dev/ttyS1 9600 delay=2ms rts=low\n", 1, "bad delay \"2ms\""},
    {"delay_twice", "bus line rtu /dev/ttyS1 9600 rs485 delay=1 delay=1\n", 1, "delay= given twice"},
    {"rs485_with_value", "bus line rtu /dev/ttyS1 9600 rs485=1\n", 1,
     "unknown bus option \"rs485=1\" (want "s + serial_words + ")"},
    {"rs485_in_place_of_the_rate", "bus line rtu /dev/ttyS1 rs485\n", 1, bus_forms},
    // RTU frames over a device server's raw TCP port.
    {"rtutcp_without_port", "bus gw rtutcp 10.0.0.7\n", 1,
     "no port in \"10.0.0.7\" (want HOST:PORT, the device server's raw TCP port: 10.0.0.7:4001)"},
    {"rtutcp_ipv6_without_port", "bus gw rtutcp [::1]\n", 1,
     "no port in \"[::1]\" (want HOST:PORT, the device server's raw TCP port: 10.0.0.7:4001)"},
    {"rtutcp_port_empty", "bus gw rtutcp 10.0.0.7:\n", 1, bad_address("10.0.0.7:")},
    {"rtutcp_port_zero", "bus gw rtutcp 10.0.0.7:0\n", 1, "port 0 out of range (1 to 65535)"},
    {"rtutcp_host_odd_byte", "bus gw rtutcp gw/1:4001\n", 1, bad_address("gw/1:4001")},
    {"rtutcp_too_few_fields", "bus gw rtutcp\n", 1, bus_forms},
    {"rtutcp_takes_no_rate", "bus gw rtutcp 10.0.0.7:4001 19200\n", 1,
     "unknown bus option \"19200\" (want timeout=MS)"},
    {"rs485_on_rtutcp", "bus gw rtutcp 10.0.0.7:4001 rs485\n", 1, serial_word_on("rs485", "rtutcp")},
    {"rtutcp_timeout_out_of_range", "bus gw rtutcp 10.0.0.7:4001 timeout=9\n", 1,
     "timeout 9 out of range (10 to 10000)"},
    {"unit_rtutcp_broadcast", "bus gw rtutcp 10.0.0.7:4001\n1 do 8 @gw unit=0\n", 2,
     "unit 0 out of range on rtutcp bus gw (1 to 247)"},
    {"unit_rtutcp_above_247", "bus gw rtutcp 10.0.0.7:4001\n1 do 8 @gw unit=248\n", 2,
     "unit 248 out of range on rtutcp bus gw (1 to 247)"},
    // Modules on buses.
    {"module_bus_unknown", "bus plc tcp 127.0.0.1\n1 do 8 @plx\n", 2, "unknown bus \"plx\""},
    {"module_bus_name_empty", "1 do 8 @\n", 1,
     "bad bus name \"\" (want a letter, then letters, digits, _ or -)"},
    {"module_unit_without_bus", "1 do 8 unit=2\n", 1, "unit= without a bus (want @BUS before it)"},
    {"module_coil_without_bus", "1 do 8 coil=2\n", 1, "coil= without a bus (want @BUS before it)"},
    {"module_bus_twice", "1 do 8 @a @b\n", 1, "@BUS given twice"},
    {"module_unit_twice", "1 do 8 @a unit=1 unit=2\n", 1, "unit= given twice"},
    {"unit_junk", "1 do 8 @a unit=x\n", 1, "bad unit \"x\""},
    {"unit_tcp_above_255", "bus plc tcp 127.0.0.1\n1 do 8 @plc unit=256\n", 2,
     "unit 256 out of range (0 to 255)"},
    {"unit_rtu_broadcast", "bus line rtu /dev/ttyS0 9600\n1 do 8 @line unit=0\n", 2,
     "unit 0 out of range on rtu bus line (1 to 247)"},
    {"unit_rtu_above_247_bus_declared_after", "1 do 8 @line unit=248\nbus line rtu /dev/ttyS0 9600\n", 1,
     "unit 248 out of range on rtu bus line (1 to 247)"},
    {"coil_negative", "1 do 8 @a coil=-1\n", 1, "bad coil \"-1\""},
    {"coil_above_65535", "1 do 8 @a coil=65536\n", 1, "coil 65536 out of range (0 to 65535)"},
    {"coils_run_past_65535", "1 do 8 @a coil=65530\n", 1, "coils 65530 to 65537 run past 65535"},
    {"overlap_coil_forgotten", "bus plc tcp 127.0.0.1\n1 do 16 @plc\n2 do 8 @plc\n", 3,
     "coils 0 to 7 of slot 2 overlap coils 0 to 15 of slot 1 (line 2) on bus plc unit 1"},
    {"overlap_by_one_coil", "2 do 8 @plc coil=115\nbus plc tcp 127.0.0.1\n1 do 16 @plc coil=100\n", 3,
     "coils 100 to 115 of slot 1 overlap coils 115 to 122 of slot 2 (line 1) on bus plc unit 1"},
    {"overlap_reported_at_earliest_line",
     "bus plc tcp 127.0.0.1\n1 do 8 @plc unit=3\n2 do 8 @plc unit=4\n3 do 8 @plc unit=4 coil=7\n"
     "4 do 8 @plc unit=3 coil=4\n",
     4, "coils 7 to 14 of slot 3 overlap coils 0 to 7 of slot 2 (line 3) on bus plc unit 4"},
    // How a bus module takes its outputs.
    {"verify_with_value", "1 do 8 @a verify=1\n", 1, unknown_word("verify=1")},
    {"verify_run_on", "1 do 8 @a verifyx\n", 1, unknown_word("verifyx")},
    {"coil_twice", "1 do 8 @a coil=1 coil=1\n", 1, "coil= given twice"},
    {"reg_twice", "1 do 8 @a reg=1 reg=2\n", 1, "reg= given twice"},
    {"fc_twice", "1 do 8 @a fc=5 fc=5\n", 1, "fc= given twice"},
    {"verify_twice", "1 do 8 @a verify verify\n", 1, "verify given twice"},
    {"reg_with_coil", "1 do 8 @a reg=2 coil=1\n", 1, "coil= with reg= (want one of them)"},
    {"fc_junk", "1 do 8 @a fc=+5\n", 1, "bad fc \"+5\""},
    {"fc_empty", "1 do 8 @a fc=\n", 1, "bad fc \"\""},
    {"fc_of_registers_on_coils", "1 do 8 @a fc=16\n", 1, "fc=16 does not fit coils (want 15 or 5)"},
    {"fc_far_too_big", "1 do 8 @a fc=99999999999\n", 1,
     "fc=99999999999 does not fit coils (want 15 or 5)"},
    {"fc_of_coils_before_reg", "1 do 8 @a fc=5 reg=4\n", 1, "fc=5 does not fit registers (want 16 or 6)"},
    {"fc_as_written", "1 do 8 @a reg=4 fc=015\n", 1, "fc=015 does not fit registers (want 16 or 6)"},
    {"reg_negative", "1 do 8 @a reg=-1\n", 1, "bad register \"-1\""},
    {"reg_above_65535", "1 do 8 @a reg=65536\n", 1, "register 65536 out of range (0 to 65535)"},
    {"registers_run_past_65535", "1 do 17 @a reg=65535\n", 1, "registers 65535 to 65536 run past 65535"},
    {"module_reg_without_bus", "1 do 8 reg=2\n", 1, "reg= without a bus (want @BUS before it)"},
    {"module_fc_without_bus", "1 do 8 fc=5\n", 1, "fc= without a bus (want @BUS before it)"},
    {"module_verify_without_bus", "1 do 8 verify\n", 1, "verify without a bus (want @BUS before it)"},
    {"overlap_register", "bus plc tcp 127.0.0.1\n2 do 8 @plc reg=11\n3 do 17 @plc reg=10\n", 3,
     "registers 10 to 11 of slot 3 overlap registers 11 to 11 of slot 2 (line 2) on bus plc unit 1"},
    // One request or one for each, the outputs taken are the same.
    {"overlap_single_and_multiple_coils", "bus plc tcp 127.0.0.1\n1 do 8 @plc coil=8 fc=5\n2 do 8 @plc coil=15\n",
     3, "coils 15 to 22 of slot 2 overlap coils 8 to 15 of slot 1 (line 2) on bus plc unit 1"},
    {"overlap_single_and_multiple_registers",
     "bus plc tcp 127.0.0.1\n1 do 8 @plc coil=0\n2 do 8 @plc reg=0 fc=6\n3 do 16 @plc reg=0\n", 4,
     "registers 0 to 0 of slot 3 overlap registers 0 to 0 of slot 2 (line 3) on bus plc unit 1"},
    // Which fault a line with several is reported by.
    {"unknown_before_twice", "1 do 8 @a verify verify=1 verify\n", 1, unknown_word("verify=1")},
    {"twice_before_without_bus", "1 do 8 fc=1 verify fc=2\n", 1, "fc= given twice"},
    {"without_bus_names_first_word", "1 do 8 verify fc=5 unit=2\n", 1,
     "verify without a bus (want @BUS before it)"},
    {"without_bus_before_clash", "1 do 8 reg=1 coil=2\n", 1, "reg= without a bus (want @BUS before it)"},
    {"clash_before_bad_values", "1 do 8 @a coil=x reg=y fc=z\n", 1, "coil= with reg= (want one of them)"},
    {"bad_register_before_bad_fc", "1 do 8 @a fc=z reg=y\n", 1, "bad register \"y\""},
    {"bad_fc_before_run_past", "1 do 17 @a reg=65535 fc=1\n", 1, "fc=1 does not fit registers (want 16 or 6)"},
};

// gtest names a case by this instead of dumping its bytes.
void PrintTo(const LayoutError &c, std::ostream *out)
{
    *out << c.name;
}

// Joins the environment helpers of QelsdkTest with a row of layout_errors as the parameter, so
// each row runs as a separate test with its own setup.
class LayoutFileError : public QelsdkTest, public ::testing::WithParamInterface<LayoutError> {};

// Goes through the public uart_Open and not the parser, so it covers the way from the file to
// stderr: an invalid handle for the caller and a message for the user.
TEST_P(LayoutFileError, FailsOpenWithOneLineNamingFileAndLine)
{
    const LayoutError &c = GetParam();
    // The returned path is kept because the message must name the file exactly as the SDK was
    // given it.
    const fs::path layout = use_layout(c.text);
    // Must start before uart_Open, since the message is written during that call.
    StderrCapture captured;
    EXPECT_EQ(uart_Open(""), QEL_INVALID_HANDLE);
    EXPECT_EQ(captured.Finish(), "qelsdk: " + layout.string() + ":" + std::to_string(c.line) +
                                     ": " + c.fault + "\n");
}

// Without the name function gtest would number the cases, and a failure or a filter could not
// point to a row by its name.
INSTANTIATE_TEST_SUITE_P(Cases, LayoutFileError, ::testing::ValuesIn(layout_errors),
                         [](const auto &info) { return std::string(info.param.name); });

using LayoutFile = QelsdkTest;

// Covers faults that come before there is any line to blame, so the message has the path and the
// system's reason but no line number.
TEST_F(LayoutFile, UnreadableFileFailsOpen)
{
    // A missing path fails with ENOENT. The directory itself exists and can be opened for reading
    // on Linux, where only the read fails with EISDIR, so the second pair checks that read errors
    // are noticed and not taken for an empty layout, which would be valid.
    const std::pair<fs::path, int> unreadable[] = {{base_ / "missing", ENOENT}, {base_, EISDIR}};
    for (const auto &[path, err] : unreadable) {
        // Set directly, as use_layout takes the text of a file and here there must be none. The
        // last argument makes the second round replace the first round's value.
        setenv("QELSDK_BACKPLANE", path.c_str(), 1);
        // A new capture for each path keeps the first message out of the second comparison.
        StderrCapture captured;
        EXPECT_EQ(uart_Open(""), QEL_INVALID_HANDLE);
        EXPECT_EQ(captured.Finish(),
                  "qelsdk: " + path.string() + ": cannot read: " + std::strerror(err) + "\n");
    }
}

// A row for layouts that must load. The text is a plain C string, so null can stand for "no file",
// which is a different case from "": no file gives the default modules, an empty file gives none.
struct LayoutOk {
    const char *name;
    const char *text; // nullptr: no layout file, the default
    // SLOT:KINDCHANNELS in rising slot order with single spaces between, whatever the order of
    // lines in the file. An empty string means that no slot holds a module.
    const char *modules;
};

// Numbers are read as decimal despite leading zeros: "007 do 012" is slot 7 with 12 channels, not
// the 10 that octal would give. The rows also allow tabs, a carriage return before the newline, a
// last line without a newline, and a comment that starts right after a word.
const LayoutOk good_layouts[] = {
    {"default", nullptr, "1:do16 2:do32 3:do8 4:mf4 5:mf8"},
    {"empty_file", "", ""},
    {"only_comments", "# nothing\n\n   # here\n", ""},
    {"comments_blanks_tabs", "# header\n\n  0\tmf 32  # trailing\n15 do 1\n", "0:mf32 15:do1"},
    {"comment_without_space", "7 do 8#x\n", "7:do8"},
    {"crlf_no_final_newline", "1 do 8\r\n2 mf 3", "1:do8 2:mf3"},
    {"leading_zeros", "007 do 012\n", "7:do12"},
};

// gtest names a case by this instead of dumping its bytes.
void PrintTo(const LayoutOk &c, std::ostream *out)
{
    *out << c.name;
}

// Needs QelsdkTest because the rows reach the SDK through its environment, as a program's layout
// would.
class GoodLayout : public QelsdkTest, public ::testing::WithParamInterface<LayoutOk> {};

// Checks a layout from both ends: the viewer must list the expected modules, and writes through
// the port must reach them and be refused on the empty slots.
TEST_P(GoodLayout, OpensAndWritesFollowIt)
{
    const LayoutOk &c = GetParam();
    // Skipped for the default row, leaving the fixture's setup as it is. An empty text still
    // creates a file.
    if (c.text != nullptr)
        use_layout(c.text);
    // Both this and the view are asserted, not merely expected, since the loop below uses them for
    // each slot.
    QEL_HANDLE port = uart_Open("");
    ASSERT_NE(port, QEL_INVALID_HANDLE);
    qelsim_view *view = qelsim_open();
    ASSERT_NE(view, nullptr);

    std::string modules;
    // Walks the full range of slots, not just those in the row, so a module that turns up where
    // none was declared shows in the string.
    for (int32_t slot = 0; slot < QELSIM_SLOTS; ++slot) {
        // Starts at a value no module can have, so the check for 0 on an empty slot proves that
        // qelsim_module stored a count.
        int32_t channels = -1;
        qelsim_kind kind = qelsim_module(view, slot, &channels);
        if (kind == QELSIM_EMPTY) {
            // The count must be 0 here, and the writes below must report 0 for not done, since the
            // slot has nothing to take them.
            EXPECT_EQ(channels, 0);
            // An empty slot takes no write of either family.
            EXPECT_EQ(qel_WriteDO(port, slot, 16, 1), 0) << "slot " << slot;
            EXPECT_EQ(qel_WriteDO_MF(port, slot, 16, 1), 0) << "slot " << slot;
            continue;
        }
        // The separator goes before each module but the first, which leaves no trailing space to
        // upset the comparison.
        if (!modules.empty())
            modules += ' ';
        modules += std::to_string(slot);
        modules += kind == QELSIM_DO ? ":do" : ":mf";
        modules += std::to_string(channels);
        // The two write functions are separate families, and a module takes only its own. Picking
        // by the kind the viewer reports makes the write below also confirm that port and viewer
        // agree on the kind.
        auto write = kind == QELSIM_DO ? qel_WriteDO : qel_WriteDO_MF;
        // Sends 32 set bits whatever the width, to show that bits beyond the module's channels are
        // dropped and do not make the write fail.
        EXPECT_EQ(write(port, slot, channels, 0xffffffff), 1) << "slot " << slot;
        // Shifting a 32-bit value by 32 is undefined in C++, so the full width has a branch of its
        // own. For 12 channels the other branch gives 4096 - 1 = 0xfff, and for 1 channel it gives
        // 1.
        uint32_t all = channels == 32 ? 0xffffffffu : (1u << channels) - 1u;
        EXPECT_EQ(qelsim_value(view, slot), all) << "slot " << slot;
    }
    // Compared after the loop, so a wrong or missing module is shown beside the complete list.
    EXPECT_EQ(modules, c.modules);
    qelsim_close(view);
    uart_Close(port);
}

INSTANTIATE_TEST_SUITE_P(Cases, GoodLayout, ::testing::ValuesIn(good_layouts),
                         [](const auto &info) { return std::string(info.param.name); });

// A row for layouts with buses. Buses and modules have separate expectations because a bus may be
// declared without any module on it, like buses a and b in rtu_direction_words.
struct BusLayoutOk {
    const char *name;
    const char *text;
    const char *buses;   // as the viewer describes them, one a line
    // BUS is the index in order of declaration, from 0, even when the buses are declared after
    // their modules. The last number is the start address, which for a module with reg= is a
    // register: "@b unit=1 reg=3" on the second bus gives 1/1/3.
    const char *modules; // SLOT:BUS/UNIT/COIL, or SLOT:sim
};

// Besides valid forms, the rows fix the defaults: port 502 for tcp, 500 ms, framing 8E1, unit 1
// and address 0. They also touch the limits: unit 0 and 255 on tcp but 1 and 247 on serial kinds,
// timeouts 10 and 10000, and coil 65528, whose 8 channels end exactly on 65535. Descriptions are
// in a fixed order, so "rts=low rs485 delay=2" comes back as "rs485 rts=low delay=2".
const BusLayoutOk good_bus_layouts[] = {
    {"tcp_defaults", "bus plc tcp 127.0.0.1\n1 do 16 @plc\n",
     "plc (tcp 127.0.0.1:502), timeout 500 ms\n", "1:0/1/0"},
    {"tcp_port_timeout_unit_coil", "bus plc tcp 127.0.0.1:1502 timeout=300\n2 do 32 @plc unit=2 coil=100\n",
     "plc (tcp 127.0.0.1:1502), timeout 300 ms\n", "2:0/2/100"},
    {"tcp_ipv6_and_name", "bus a tcp [::1]:1502 timeout=10\nbus b-2_x tcp localhost timeout=10000\n"
     "1 do 8 @b-2_x unit=0\n2 do 8 @a unit=255 coil=65528\n",
     "a (tcp [::1]:1502), timeout 10 ms\nb-2_x (tcp localhost:502), timeout 10000 ms\n", "1:1/0/0 2:0/255/65528"},
    {"rtu_default_framing", "bus line rtu /dev/ttyUSB0 19200\n4 mf 4 @line unit=7\n",
     "line (rtu /dev/ttyUSB0 19200 8E1), timeout 500 ms\n", "4:0/7/0"},
    {"rtutcp_lines", "bus gw rtutcp 10.0.0.7:4001 timeout=250\nbus b rtutcp [::1]:950\nbus c rtutcp serial-gw:4002\n"
     "1 do 8 @gw unit=247\n2 do 8 @b unit=1 reg=3\n",
     "gw (rtutcp 10.0.0.7:4001), timeout 250 ms\nb (rtutcp [::1]:950), timeout 500 ms\n"
     "c (rtutcp serial-gw:4002), timeout 500 ms\n",
     "1:0/247/0 2:1/1/3"},
    // A direction word may stand where the framing would.
    {"rtu_direction_words",
     "bus a rtu /dev/ttyS1 19200 rs485\nbus b rtu /dev/ttyS2 9600 8N1 timeout=100 rts=low rs485 delay=2\n"
     "bus c rtu /dev/ttyS3 9600 delay=0 rts=high\n1 do 8 @c\n",
     "a (rtu /dev/ttyS1 19200 8E1), timeout 500 ms, rs485\n"
     "b (rtu /dev/ttyS2 9600 8N1), timeout 100 ms, rs485 rts=low delay=2\n"
     "c (rtu /dev/ttyS3 9600 8E1), timeout 500 ms, rts=high delay=0\n",
     "1:2/1/0"},
    {"rtu_framings_and_rates", "bus a rtu /dev/ttyS0 1200 7E1\nbus b rtu /dev/ttyS1 115200 8N2 timeout=50\n"
     "bus c rtu /dev/ttyS2 4000000 8O1\n1 do 8 @a unit=1\n2 do 8 @b unit=247\n3 do 8 @c\n",
     "a (rtu /dev/ttyS0 1200 7E1), timeout 500 ms\nb (rtu /dev/ttyS1 115200 8N2), timeout 50 ms\n"
     "c (rtu /dev/ttyS2 4000000 8O1), timeout 500 ms\n",
     "1:0/1/0 2:1/247/0 3:2/1/0"},
    // Coils may touch, and the same coils may sit on another unit or bus.
    {"neighbours_do_not_overlap", "1 do 16 @p coil=0\n2 do 16 @p coil=16\n3 do 16 @p unit=2\n"
     "4 do 16 @q\n5 do 8\nbus q tcp 127.0.0.1:1503\nbus p tcp 127.0.0.1:1502 # after its modules\n",
     "q (tcp 127.0.0.1:1503), timeout 500 ms\np (tcp 127.0.0.1:1502), timeout 500 ms\n",
     "1:1/1/0 2:1/1/16 3:1/2/0 4:0/1/0 5:sim"},
    {"words_in_any_order", "bus plc tcp 127.0.0.1\n1 do 8 coil=3 unit=4 @plc\n",
     "plc (tcp 127.0.0.1:502), timeout 500 ms\n", "1:0/4/3"},
};

// gtest finds this through the namespace of its argument, so it has to stay in the same namespace
// as the struct.
void PrintTo(const BusLayoutOk &c, std::ostream *out)
{
    *out << c.name;
}

// Uses QelsdkTest for use_layout, which the port opened at the end of the test depends on.
class GoodBusLayout : public QelsdkTest, public ::testing::WithParamInterface<BusLayoutOk> {};

// Reads the layout through the viewer first and then opens a port on the same file. The hosts and
// devices named in the rows need not exist, as no write is made.
TEST_P(GoodBusLayout, ViewerSeesEachBusAndWhereEachModuleSits)
{
    const BusLayoutOk &c = GetParam();
    const fs::path layout = use_layout(c.text);
    // Opened by path, while the port further down finds the same file through the environment.
    qelsim_view *view = qelsim_open_layout(layout.c_str());
    ASSERT_NE(view, nullptr);
    std::string buses;
    for (int32_t i = 0; i < qelsim_bus_count(view); ++i) {
        char text[200];
        // Asserted, because the buffer starts uninitialized and would be read as text if the call
        // had stored nothing.
        ASSERT_EQ(qelsim_bus(view, i, text, sizeof text), 1);
        buses += text;
        buses += '\n';
    }
    EXPECT_EQ(buses, c.buses);
    std::string modules;
    for (int32_t slot = 0; slot < QELSIM_SLOTS; ++slot) {
        // The channel count does not matter in this test, so no place is given for it.
        if (qelsim_module(view, slot, nullptr) == QELSIM_EMPTY)
            continue;
        int32_t unit = -1, coil = -1;
        // A negative result marks a module that sits on no bus. It is printed as "sim", and unit
        // and address are left out: "5 do 8" gives "5:sim", while "@plc unit=2 coil=100" in slot 2
        // gives "2:0/2/100".
        const int32_t bus = qelsim_module_bus(view, slot, &unit, &coil);
        modules += (modules.empty() ? "" : " ") + std::to_string(slot) + ":" +
                   (bus < 0 ? "sim"
                            : std::to_string(bus) + "/" + std::to_string(unit) + "/" +
                                  std::to_string(coil));
    }
    EXPECT_EQ(modules, c.modules);
    qelsim_close(view);
    // A port opens on it without connecting to anything.
    StderrCapture captured;
    QEL_HANDLE port = uart_Open("");
    EXPECT_NE(port, QEL_INVALID_HANDLE);
    uart_Close(port);
    // Taken after uart_Close, so a complaint made while closing counts too. An attempt to reach a
    // bus that is not there would be likely to show up here.
    EXPECT_EQ(captured.Finish(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, GoodBusLayout, ::testing::ValuesIn(good_bus_layouts),
                         [](const auto &info) { return std::string(info.param.name); });

// A row for how a module's outputs are carried: by coils or registers, in one request or singly,
// and whether they are verified. The viewer strings above do not show the function code, hence a
// separate table.
struct OutputsOk {
    const char *name;
    const char *text;
    const char *modules; // SLOT:UNIT/fcCODE/ADDRESS[/verify], UNIT sim off a bus
};

// The function follows from the words: nothing or coil= gives 15, reg= gives 16, and fc= picks the
// single form, 5 or 6. Slots sharing a unit are laid out so that their ranges just miss each
// other, as coils 4 to 19 and 20 to 27 in coils_either_function.
const OutputsOk good_outputs[] = {
    {"coils_by_default", "bus p tcp h\n1 do 16 @p\n", "1:1/fc15/0"},
    {"coils_either_function", "bus p tcp h\n1 do 16 @p coil=4 fc=5\n2 do 8 @p fc=15 coil=20\n",
     "1:1/fc5/4 2:1/fc15/20"},
    {"registers_by_default_function", "bus p tcp h\n1 do 16 @p reg=7\n", "1:1/fc16/7"},
    {"single_registers_fc_first", "bus p tcp h\n3 mf 8 @p fc=6 reg=0\n", "3:1/fc6/0"},
    {"verify_among_words_in_any_order",
     "bus p tcp h\n1 do 32 verify unit=3 fc=16 @p reg=2\n2 do 8 @p verify coil=9\n",
     "1:3/fc16/2/verify 2:1/fc15/9/verify"},
    // 16 channels take one register, 17 two: each ends on the last register.
    {"register_counts_at_the_end", "bus p tcp h\n1 do 16 @p reg=65535\n2 do 17 @p reg=65534 unit=2\n",
     "1:1/fc16/65535 2:2/fc16/65534"},
    // 17 channels take registers 0 and 1, so 2 is free; a unit's coils are
    // apart from its registers.
    {"registers_apart_from_coils",
     "bus p tcp h\n1 do 17 @p reg=0\n2 do 8 @p reg=2 fc=6\n3 do 32 @p coil=0\n4 mf 8 @p fc=5 coil=32\n",
     "1:1/fc16/0 2:1/fc6/2 3:1/fc15/0 4:1/fc5/32"},
    {"simulated_module_keeps_the_defaults", "5 do 8\n", "5:sim/fc15/0"},
};

void PrintTo(const OutputsOk &c, std::ostream *out)
{
    *out << c.name;
}

// The function code each mapping writes with.
const std::pair<qelsdk::Mapping, int> function_codes[] = {
    {qelsdk::Mapping::coils, 15},
    {qelsdk::Mapping::single_coils, 5},
    {qelsdk::Mapping::registers, 16},
    {qelsdk::Mapping::single_registers, 6},
};

// Folds a parsed layout into the form used by the rows, in rising slot order and with empty slots
// left out. A module in slot 1 with verify, unit 3 and registers from 2 becomes
// "1:3/fc16/2/verify".
std::string outputs_of(const qelsdk::Layout &layout)
{
    std::string modules;
    for (int slot = 0; slot < qelsdk::slot_count; ++slot) {
        const qelsdk::Module &m = layout[static_cast<std::size_t>(slot)];
        if (m.kind == qelsdk::Kind::empty)
            continue;
        // Stays 0 if the mapping is not in function_codes, so a mapping added without an entry
        // there shows as "fc0" and fails the comparison.
        int code = 0;
        for (const auto &[mapping, fc] : function_codes)
            if (mapping == m.mapping)
                code = fc;
        // Only the unit gives way to "sim" off a bus. Code and address are still printed, which
        // lets the last row check that such a module keeps 15 and 0.
        modules += (modules.empty() ? "" : " ") + std::to_string(slot) + ":" +
                   (m.bus < 0 ? "sim" : std::to_string(m.unit)) + "/fc" + std::to_string(code) +
                   "/" + std::to_string(m.address) + (m.verify ? "/verify" : "");
    }
    return modules;
}

// Derives from the plain gtest class, as the text goes straight to parse_layout with no file,
// environment or port.
class GoodLayoutOutputs : public ::testing::TestWithParam<OutputsOk> {};

// Calls the parser itself because mapping and verify are read from the Module fields, which the
// viewer calls used in this file do not give.
TEST_P(GoodLayoutOutputs, EachModuleTakesItsOutputsAsItsWordsSay)
{
    const OutputsOk &c = GetParam();
    // Declared outside the try block so that it can still be read once parsing has succeeded.
    qelsdk::Layout layout;
    try {
        layout = qelsdk::parse_layout(c.text, "outputs");
    } catch (const qelsdk::Error &e) {
        // Shows the parser's message as the reason for the failure. FAIL also returns from the
        // test, so the empty layout is not compared.
        FAIL() << e.what();
    }
    EXPECT_EQ(outputs_of(layout), c.modules);
}

INSTANTIATE_TEST_SUITE_P(Cases, GoodLayoutOutputs, ::testing::ValuesIn(good_outputs),
                         [](const auto &info) { return std::string(info.param.name); });

// Two ports are open at once under different layouts. Slot 1 is a do module of 16 channels in the
// default and an mf module of 16 in the file, so the kind of write a port accepts tells which
// layout it holds.
TEST_F(LayoutFile, PortKeepsTheLayoutItOpenedWith)
{
    // Has to come before use_layout, since the point is that a later change of layout leaves an
    // open port alone.
    QEL_HANDLE with_default = uart_Open("");
    use_layout("1 mf 16\n");
    QEL_HANDLE with_file = uart_Open("");
    ASSERT_NE(with_default, QEL_INVALID_HANDLE);
    ASSERT_NE(with_file, QEL_INVALID_HANDLE);
    // Made only after both ports are open. If the layout were shared or read again for each write,
    // this one would be refused, because the file now makes slot 1 an mf module.
    EXPECT_EQ(qel_WriteDO(with_default, 1, 16, 1), 1);
    EXPECT_EQ(qel_WriteDO(with_file, 1, 16, 1), 0);
    EXPECT_EQ(qel_WriteDO_MF(with_file, 1, 16, 1), 1);
    // The counterpart on the older port: the mf write must not start to work there just because a
    // newer port has such a module in slot 1.
    EXPECT_EQ(qel_WriteDO_MF(with_default, 1, 16, 1), 0);
    uart_Close(with_default);
    uart_Close(with_file);
}

} // namespace
} // namespace qelsdk_test
