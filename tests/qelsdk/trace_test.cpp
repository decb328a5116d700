// The call trace: its exact lines, its file, and that it never gets in the way.
#include "fixture.h"

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace qelsdk_test {
namespace {

using Trace = QelsdkTest;

// The text is "0x" and eight digits, ten characters, so the buffer of 11 just holds it with its
// terminator.
std::string hex(uint32_t value)
{
    char text[11];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

TEST_F(Trace, AppendsOneExactLinePerCall)
{
    const fs::path trace = use_trace();
    // A line already in the file shows that the trace appends and does not truncate.
    write_text(trace, "earlier line\n");
    const std::string pid = std::to_string(getpid()) + " ";

    std::vector<std::string> expected = {"earlier line"};
    QEL_HANDLE first = uart_Open(nullptr);
    // A null name is traced as an empty string in quotes.
    expected.push_back(pid + "uart_Open \"\" -> " + hex(first));
    // Covers the escaping: a quote and a backslash get a backslash, while newline, 0x7f and the
    // bytes above it become \x and two digits. The space and ~ (0x7e) stay as they are.
    QEL_HANDLE second = uart_Open("COM1 \"q\" \\ \n\x7f\xc3\xa9~");
    expected.push_back(pid + "uart_Open \"COM1 \\\"q\\\" \\\\ \\x0a\\x7f\\xc3\\xa9~\" -> " +
                       hex(second));
    ASSERT_EQ(qel_WriteDO(first, 1, 16, 0xff), 1);
    expected.push_back(pid + "qel_WriteDO " + hex(first) + " 1 16 0x000000ff -> 1");
    ASSERT_EQ(qel_WriteDO(first, -1, 16, 0xdeadbeef), 0);
    expected.push_back(pid + "qel_WriteDO " + hex(first) + " -1 16 0xdeadbeef -> 0");
    ASSERT_EQ(qel_WriteDO_MF(second, 4, 4, 0xf), 1);
    expected.push_back(pid + "qel_WriteDO_MF " + hex(second) + " 4 4 0x0000000f -> 1");
    ASSERT_EQ(qel_WriteDO_MF(QEL_INVALID_HANDLE, 5, -8, 0), 0);
    expected.push_back(pid + "qel_WriteDO_MF 0x00000000 5 -8 0x00000000 -> 0");
    uart_Close(first);
    expected.push_back(pid + "uart_Close " + hex(first));
    // A second close of the same handle still adds its line.
    uart_Close(first);
    expected.push_back(pid + "uart_Close " + hex(first));
    uart_Close(second);
    expected.push_back(pid + "uart_Close " + hex(second));

    // This layout makes the next open fail, so the line of a failed open is covered too; the
    // capture keeps its error message out of the test output.
    use_layout("99 do 8\n");
    {
        StderrCapture quiet;
        ASSERT_EQ(uart_Open("x"), QEL_INVALID_HANDLE);
    }
    expected.push_back(pid + "uart_Open \"x\" -> 0x00000000");

    // Compares the whole file, so an extra, missing or misplaced line fails.
    EXPECT_EQ(split_lines(read_text(trace)), expected);
}

TEST_F(Trace, CreatesTheFilePrivate)
{
    const fs::path trace = use_trace();
    // Even a close of the invalid handle is traced, so no port is needed to create the file.
    uart_Close(QEL_INVALID_HANDLE);
    struct stat st;
    ASSERT_EQ(stat(trace.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Trace, UnwritableTraceChangesNothing)
{
    // The parent directories do not exist, so the trace file cannot be created, even by root.
    setenv("QELSDK_TRACE", (base_ / "no" / "such" / "trace").c_str(), 1);
    StderrCapture captured;
    QEL_HANDLE port = uart_Open("");
    EXPECT_NE(port, QEL_INVALID_HANDLE);
    EXPECT_EQ(qel_WriteDO(port, 1, 16, 3), 1);
    uart_Close(port);
    EXPECT_EQ(captured.Finish(), "");
}

} // namespace
} // namespace qelsdk_test
