// Layout files: what they may hold, and how a broken one is reported.
#include "fixture.h"

#include <cerrno>
#include <cstring>

namespace qelsdk_test {
namespace {

using namespace std::string_literals;

struct LayoutError {
    const char *name;
    std::string text;
    int line;
    const char *fault;
};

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
    {"four_fields", "1 do 8 9\n", 1, "expected SLOT KIND CHANNELS, got 4 fields"},
    {"slot_twice", "4 mf 4\n# again:\n04 do 8\n", 3, "slot 4 appears twice (first on line 1)"},
    {"counts_comment_and_blank_lines", "# header\n\n1 do 8\n \t\n  # note\n2 do 9 # ok\n3 xx 1",
     7, "unknown module kind \"xx\" (want do or mf)"},
};

// gtest names a case by this instead of dumping its bytes.
void PrintTo(const LayoutError &c, std::ostream *out)
{
    *out << c.name;
}

class LayoutFileError : public QelsdkTest, public ::testing::WithParamInterface<LayoutError> {};

TEST_P(LayoutFileError, FailsOpenWithOneLineNamingFileAndLine)
{
    const LayoutError &c = GetParam();
    const fs::path layout = use_layout(c.text);
    StderrCapture captured;
    EXPECT_EQ(uart_Open(""), QEL_INVALID_HANDLE);
    EXPECT_EQ(captured.Finish(), "qelsdk: " + layout.string() + ":" + std::to_string(c.line) +
                                     ": " + c.fault + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutFileError, ::testing::ValuesIn(layout_errors),
                         [](const auto &info) { return std::string(info.param.name); });

using LayoutFile = QelsdkTest;

TEST_F(LayoutFile, UnreadableFileFailsOpen)
{
    const std::pair<fs::path, int> unreadable[] = {{base_ / "missing", ENOENT}, {base_, EISDIR}};
    for (const auto &[path, err] : unreadable) {
        setenv("QELSDK_BACKPLANE", path.c_str(), 1);
        StderrCapture captured;
        EXPECT_EQ(uart_Open(""), QEL_INVALID_HANDLE);
        EXPECT_EQ(captured.Finish(),
                  "qelsdk: " + path.string() + ": cannot read: " + std::strerror(err) + "\n");
    }
}

struct LayoutOk {
    const char *name;
    const char *text; // nullptr: no layout file, the default
    const char *modules;
};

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

class GoodLayout : public QelsdkTest, public ::testing::WithParamInterface<LayoutOk> {};

TEST_P(GoodLayout, OpensAndWritesFollowIt)
{
    const LayoutOk &c = GetParam();
    if (c.text != nullptr)
        use_layout(c.text);
    QEL_HANDLE port = uart_Open("");
    ASSERT_NE(port, QEL_INVALID_HANDLE);
    qelsim_view *view = qelsim_open();
    ASSERT_NE(view, nullptr);

    std::string modules;
    for (int32_t slot = 0; slot < QELSIM_SLOTS; ++slot) {
        int32_t channels = -1;
        qelsim_kind kind = qelsim_module(view, slot, &channels);
        if (kind == QELSIM_EMPTY) {
            EXPECT_EQ(channels, 0);
            // An empty slot takes no write of either family.
            EXPECT_EQ(qel_WriteDO(port, slot, 16, 1), 0) << "slot " << slot;
            EXPECT_EQ(qel_WriteDO_MF(port, slot, 16, 1), 0) << "slot " << slot;
            continue;
        }
        if (!modules.empty())
            modules += ' ';
        modules += std::to_string(slot);
        modules += kind == QELSIM_DO ? ":do" : ":mf";
        modules += std::to_string(channels);
        auto write = kind == QELSIM_DO ? qel_WriteDO : qel_WriteDO_MF;
        EXPECT_EQ(write(port, slot, channels, 0xffffffff), 1) << "slot " << slot;
        uint32_t all = channels == 32 ? 0xffffffffu : (1u << channels) - 1u;
        EXPECT_EQ(qelsim_value(view, slot), all) << "slot " << slot;
    }
    EXPECT_EQ(modules, c.modules);
    qelsim_close(view);
    uart_Close(port);
}

INSTANTIATE_TEST_SUITE_P(Cases, GoodLayout, ::testing::ValuesIn(good_layouts),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LayoutFile, PortKeepsTheLayoutItOpenedWith)
{
    QEL_HANDLE with_default = uart_Open("");
    use_layout("1 mf 16\n");
    QEL_HANDLE with_file = uart_Open("");
    ASSERT_NE(with_default, QEL_INVALID_HANDLE);
    ASSERT_NE(with_file, QEL_INVALID_HANDLE);
    EXPECT_EQ(qel_WriteDO(with_default, 1, 16, 1), 1);
    EXPECT_EQ(qel_WriteDO(with_file, 1, 16, 1), 0);
    EXPECT_EQ(qel_WriteDO_MF(with_file, 1, 16, 1), 1);
    EXPECT_EQ(qel_WriteDO_MF(with_default, 1, 16, 1), 0);
    uart_Close(with_default);
    uart_Close(with_file);
}

} // namespace
} // namespace qelsdk_test
