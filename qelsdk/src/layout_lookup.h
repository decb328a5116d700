// Which layout a port or a viewer works on when it is not handed a file.
#ifndef QELSDK_LAYOUT_LOOKUP_H
#define QELSDK_LAYOUT_LOOKUP_H

#include "layout.h"

namespace qelsdk {

// The machine's own layout, shipped holding the built-in one.
constexpr const char *system_layout_file = "/etc/qelsdk/backplane.layout";

// The first of: the file QELSDK_BACKPLANE names (which must exist), the
// user's qelsdk/backplane.layout under $XDG_CONFIG_HOME or ~/.config,
// system_layout_file, the built-in layout. A file that is there but cannot
// be read or parsed throws Error: it never falls back to the next one.
Layout layout_in_effect();

} // namespace qelsdk

#endif
