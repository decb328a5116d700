// The outputs a module on a bus writes: a run of coils, or of holding
// registers. Coils and registers are separate spaces of a unit.
#ifndef QELSDK_OUTPUT_SPAN_H
#define QELSDK_OUTPUT_SPAN_H

#include "layout.h"

#include <string>

namespace qelsdk {

struct OutputSpan {
    const char *space; // "coils" or "registers", as messages name them
    int first;
    int last;
    int max; // the last address of the space
};

OutputSpan output_span(const Module &module);

// Whether the two take an output in common.
bool overlap(const OutputSpan &a, const OutputSpan &b);

// "coils 0 to 7".
std::string span_text(const OutputSpan &span);

} // namespace qelsdk

#endif
