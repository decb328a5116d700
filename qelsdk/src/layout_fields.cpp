/*
 * Cuts layout lines into fields and checks the numbers and names in them. Fields are views into
 * the caller's text, which must outlive them. parse_decimal only sorts digits into good, junk or
 * too big; ranged_number turns that verdict into a value in range or an exception carrying the
 * file and line.
 */
#include "layout_fields.h"

#include <algorithm>

namespace qelsdk {

namespace {

bool is_blank(char c)
{
    // Counting \r as a blank lets files with CRLF line ends parse.
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool is_bus_name(std::string_view name)
{
    if (name.empty() || !is_letter(name[0]))
        return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return is_letter(c) || is_digit(c) || c == '_' || c == '-'; });
}

} // namespace

Fields split_fields(std::string_view line)
{
    Fields fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_blank(line[i]))
            ++i;
        std::size_t start = i;
        while (i < line.size() && !is_blank(line[i]))
            ++i;
        // Blanks at the end of a line leave an empty run, which is no field.
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

Error LineSite::fail(const std::string &what) const
{
    return Error(file + ":" + std::to_string(line) + ": " + what);
}

Number parse_decimal(std::string_view text, long &value)
{
    // Without this, empty text would pass as 0.
    if (text.empty())
        return Number::junk;
    bool too_big = false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return Number::junk;
        // Once too big, the sum stops but the loop goes on, so a later letter still makes the text
        // junk: "9999999999x" is junk, not too big.
        if (!too_big) {
            // value is at most 100000000 here, so the result is at most 1000000009, which fits in
            // 32 bits.
            value = value * 10 + (c - '0');
            // Anything past this is out of every range we check, and it stays
            // far from overflow even where long has 32 bits.
            too_big = value > 100000000;
        }
    }
    return too_big ? Number::too_big : Number::ok;
}

long ranged_number(std::string_view text, const NumberWord &word, const LineSite &site)
{
    const Range range = word.range;
    long value = 0;
    switch (parse_decimal(text, value)) {
    case Number::junk:
        throw site.fail(std::string("bad ") + word.bad + " " + quoted(text));
    case Number::too_big:
        // parse_decimal's value means nothing here; one past the top makes the check below fail,
        // and the message shows the digits as written.
        value = range.high + 1;
        break;
    case Number::ok:
        break;
    }
    if (value < range.low || value > range.high)
        throw site.fail(std::string(word.name) + " " + std::string(text) + " out of range (" +
                        std::to_string(range.low) + " to " + std::to_string(range.high) + ")");
    return value;
}

std::string quoted(std::string_view field)
{
    return "\"" + escaped(field) + "\"";
}

bool starts_with(std::string_view text, std::string_view prefix)
{
    // substr stops at the end of text, so a text shorter than prefix compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

bool is_letter(char c)
{
    // Plain ASCII ranges, so the locale cannot change which names are accepted.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

void check_bus_name(std::string_view name, const LineSite &site)
{
    if (!is_bus_name(name))
        throw site.fail("bad bus name " + quoted(name) +
                        " (want a letter, then letters, digits, _ or -)");
}

} // namespace qelsdk
