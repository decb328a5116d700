#include "layout.h"

#include "support.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace qelsdk {

namespace {

// A layout file is a few lines; anything this big is the wrong file.
constexpr std::size_t max_layout_bytes = 1 << 20;

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::vector<std::string_view> split_fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_blank(line[i]))
            ++i;
        std::size_t start = i;
        while (i < line.size() && !is_blank(line[i]))
            ++i;
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

enum class Number { ok, junk, too_big };

// Plain decimal digits only: no sign, no base prefix, no trailing junk.
Number parse_decimal(std::string_view text, long &value)
{
    if (text.empty())
        return Number::junk;
    bool too_big = false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return Number::junk;
        if (!too_big) {
            value = value * 10 + (c - '0');
            // Anything past this is out of every range we check.
            too_big = value > 1000000;
        }
    }
    return too_big ? Number::too_big : Number::ok;
}

std::string quoted(std::string_view field)
{
    return "\"" + escaped(field) + "\"";
}

std::string read_layout_file(const char *path)
{
    auto fail = [path](int err) {
        return Error(std::string(path) + ": cannot read: " + errno_text(err));
    };
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw fail(errno);
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int err = errno;
            close(fd);
            throw fail(err);
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() > max_layout_bytes) {
            close(fd);
            throw fail(EFBIG);
        }
    }
    close(fd);
    return text;
}

} // namespace

Layout default_layout()
{
    Layout layout{};
    layout[1] = {Kind::digital, 16};
    layout[2] = {Kind::digital, 32};
    layout[3] = {Kind::digital, 8};
    layout[4] = {Kind::multi, 4};
    layout[5] = {Kind::multi, 8};
    return layout;
}

Layout parse_layout(std::string_view text, const std::string &name)
{
    Layout layout{};
    std::array<int, slot_count> first_line{}; // 0: slot not seen yet
    int line_no = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        ++line_no;
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (std::size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);

        auto fail = [&](const std::string &what) {
            return Error(name + ":" + std::to_string(line_no) + ": " + what);
        };
        std::vector<std::string_view> fields = split_fields(line);
        if (fields.empty())
            continue;
        if (fields.size() != 3)
            throw fail("expected SLOT KIND CHANNELS, got " + std::to_string(fields.size()) +
                       (fields.size() == 1 ? " field" : " fields"));

        long slot = 0;
        switch (parse_decimal(fields[0], slot)) {
        case Number::junk:
            throw fail("bad slot number " + quoted(fields[0]));
        case Number::too_big:
            slot = slot_count;
            break;
        case Number::ok:
            break;
        }
        if (slot >= slot_count)
            throw fail("slot " + std::string(fields[0]) + " out of range (0 to " +
                       std::to_string(slot_count - 1) + ")");

        Kind kind;
        if (fields[1] == "do")
            kind = Kind::digital;
        else if (fields[1] == "mf")
            kind = Kind::multi;
        else
            throw fail("unknown module kind " + quoted(fields[1]) + " (want do or mf)");

        long channels = 0;
        switch (parse_decimal(fields[2], channels)) {
        case Number::junk:
            throw fail("bad channel count " + quoted(fields[2]));
        case Number::too_big:
            channels = max_channels + 1;
            break;
        case Number::ok:
            break;
        }
        if (channels < 1 || channels > max_channels)
            throw fail("channel count " + std::string(fields[2]) + " out of range (1 to " +
                       std::to_string(max_channels) + ")");

        if (first_line[slot] != 0)
            throw fail("slot " + std::to_string(slot) + " appears twice (first on line " +
                       std::to_string(first_line[slot]) + ")");
        first_line[slot] = line_no;
        layout[slot] = {kind, static_cast<int>(channels)};
    }
    return layout;
}

Layout layout_from_env()
{
    const char *path = std::getenv("QELSDK_BACKPLANE");
    if (path == nullptr || *path == '\0')
        return default_layout();
    return parse_layout(read_layout_file(path), path);
}

} // namespace qelsdk
