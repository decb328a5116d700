/*
 * Turns a module's address and channel count into an inclusive address range within a named space,
 * for comparing and printing.
 */
#include "output_span.h"

#include <string_view>

namespace qelsdk {

OutputSpan output_span(const Module &module)
{
    if (is_register_mapping(module.mapping))
        return {"registers", module.address, module.address + register_count(module.channels) - 1,
                max_register};
    // Both ends count: 8 channels from address 0 give 0 to 7.
    return {"coils", module.address, module.address + module.channels - 1, max_coil};
}

bool overlap(const OutputSpan &a, const OutputSpan &b)
{
    return std::string_view(a.space) == b.space && a.first <= b.last && b.first <= a.last;
}

std::string span_text(const OutputSpan &span)
{
    return std::string(span.space) + " " + std::to_string(span.first) + " to " +
           std::to_string(span.last);
}

} // namespace qelsdk
