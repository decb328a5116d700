// The pieces every layout line is made of: fields, decimal numbers, names,
// and the place of a line to name in an error.
#ifndef QELSDK_LAYOUT_FIELDS_H
#define QELSDK_LAYOUT_FIELDS_H

#include "support.h"

#include <string>
#include <string_view>
#include <vector>

namespace qelsdk {

using Fields = std::vector<std::string_view>;

// A line's fields: the runs of bytes between blanks.
Fields split_fields(std::string_view line);

// The file and line a fault is on.
struct LineSite {
    const std::string &file;
    int line;

    // Error("FILE:LINE: what").
    Error fail(const std::string &what) const;
};

enum class Number { ok, junk, too_big };

// Plain decimal digits only: no sign, no base prefix, no trailing junk.
// too_big: past every range a layout has; value is then meaningless.
Number parse_decimal(std::string_view text, long &value);

struct Range {
    long low;
    long high;
};

// A decimal field of a line, and how its faults name it.
struct NumberWord {
    const char *name; // "NAME 7 out of range (LOW to HIGH)"
    const char *bad;  // "bad BAD "x""
    Range range;
};

// The value of a decimal field in its word's range.
long ranged_number(std::string_view text, const NumberWord &word, const LineSite &site);

// A field in quotes, made printable.
std::string quoted(std::string_view field);

bool starts_with(std::string_view text, std::string_view prefix);
bool is_letter(char c);
bool is_digit(char c);

// Throws unless name is a letter, then letters, digits, _ or -.
void check_bus_name(std::string_view name, const LineSite &site);

} // namespace qelsdk

#endif
