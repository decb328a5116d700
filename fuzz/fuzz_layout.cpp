// parse_layout on arbitrary text: a layout it accepts must be well formed and
// account for every module line; a rejection must name a real line.
#include "FuzzCheck.h"
#include "layout.h"
#include "support.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

const std::string name = "fuzz.layout";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The text's lines as the file format counts them: a last line needs no
// newline, and an empty text has none.
std::vector<std::string_view> Lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

// Whether a line holds anything besides blanks and a comment.
bool HasContent(std::string_view line)
{
    for (char c : line) {
        if (c == '#')
            return false;
        if (!IsBlank(c))
            return true;
    }
    return false;
}

[[noreturn]] void Broken(std::string_view text, const char* what)
{
    PrintBytes("layout", reinterpret_cast<const unsigned char*>(text.data()), text.size());
    Fail(what);
}

std::string Format(const qelsdk::Layout& layout)
{
    std::string text;
    for (int slot = 0; slot < qelsdk::slot_count; ++slot) {
        const qelsdk::Module& m = layout[slot];
        if (m.kind == qelsdk::Kind::empty)
            continue;
        text += std::to_string(slot) + (m.kind == qelsdk::Kind::digital ? " do " : " mf ") +
                std::to_string(m.channels) + "\n";
    }
    return text;
}

void CheckAccepted(std::string_view text, const std::vector<std::string_view>& lines,
                   const qelsdk::Layout& layout)
{
    std::size_t modules = 0;
    for (const qelsdk::Module& m : layout) {
        switch (m.kind) {
        case qelsdk::Kind::empty:
            if (m.channels != 0)
                Broken(text, "empty slot with channels");
            break;
        case qelsdk::Kind::digital:
        case qelsdk::Kind::multi:
            if (m.channels < 1 || m.channels > qelsdk::max_channels)
                Broken(text, "module channel count out of range");
            ++modules;
            break;
        default:
            Broken(text, "module of no known kind");
        }
    }
    // One module per line with content: a second line for a slot, or a line
    // that was skipped, would have gone unnoticed.
    std::size_t contentLines = 0;
    for (std::string_view line : lines)
        contentLines += HasContent(line) ? 1 : 0;
    if (modules != contentLines) {
        std::fprintf(stderr, "%zu modules from %zu module lines\n", modules, contentLines);
        Broken(text, "accepted layout does not match its lines");
    }

    const qelsdk::Layout again = qelsdk::parse_layout(Format(layout), name);
    for (int slot = 0; slot < qelsdk::slot_count; ++slot) {
        if (again[slot].kind != layout[slot].kind || again[slot].channels != layout[slot].channels)
            Broken(text, "layout does not read back the same");
    }
}

void CheckRejected(std::string_view text, const std::vector<std::string_view>& lines,
                   const std::string& message)
{
    // The message goes to stderr as one line: printable bytes only.
    for (unsigned char c : message) {
        if (c < 0x20 || c > 0x7e) {
            std::fprintf(stderr, "message: %s\n", message.c_str());
            Broken(text, "error message with an unprintable byte");
        }
    }
    const std::string prefix = name + ":";
    std::size_t lineNo = 0;
    std::size_t i = prefix.size();
    const bool hasPrefix = message.compare(0, prefix.size(), prefix) == 0;
    while (hasPrefix && i < message.size() && message[i] >= '0' && message[i] <= '9' && lineNo < 100000000)
        lineNo = lineNo * 10 + static_cast<std::size_t>(message[i++] - '0');
    if (!hasPrefix || i == prefix.size() || message.compare(i, 2, ": ") != 0) {
        std::fprintf(stderr, "message: %s\n", message.c_str());
        Broken(text, "error message not of the form NAME:LINE: fault");
    }
    if (lineNo < 1 || lineNo > lines.size() || !HasContent(lines[lineNo - 1])) {
        std::fprintf(stderr, "message: %s (text has %zu lines)\n", message.c_str(), lines.size());
        Broken(text, "error names no module line of the text");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string_view> lines = Lines(text);
    qelsdk::Layout layout;
    try {
        layout = qelsdk::parse_layout(text, name);
    } catch (const qelsdk::Error& e) {
        CheckRejected(text, lines, e.what());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "exception: %s\n", e.what());
        Broken(text, "parse_layout threw something other than Error");
    }
    CheckAccepted(text, lines, layout);
    return 0;
}
