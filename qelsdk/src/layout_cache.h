// The layout file read last, kept for as long as the file stays the same.
#ifndef QELSDK_LAYOUT_CACHE_H
#define QELSDK_LAYOUT_CACHE_H

#include "layout.h"

#include <optional>

namespace qelsdk {

// As layout_from_file (missing_ok false) or layout_from_file_if_any (true),
// but a regular file whose device, inode, size, change and modification
// times are those of the last file read at path, and that this process may
// still read, is not read and parsed again.
std::optional<Layout> cached_layout_at(const char *path, bool missing_ok);

} // namespace qelsdk

#endif
