// The files a serial line shares with every process, of any user, that
// opens its device: one name per line, whatever name the layout gives the
// device, in /run/lock where every user may make files.
#ifndef QELSDK_LINE_FILES_H
#define QELSDK_LINE_FILES_H

#include <string>

namespace qelsdk {

// The path of the line's file of that kind ("record", "queue") for the
// device; a folder of the user's own when no shared one can be written.
// Empty when the device cannot be looked at.
std::string line_file(const std::string &device, const std::string &kind);

// The same for a line that no device node stands for, named by key: a
// device server's "tcp-HOST-PORT". Every user who can reach it shares it.
std::string network_line_file(const std::string &key, const std::string &kind);

// Opens the line's file at path for reading and writing. A file made here
// takes the device's group and permissions, so that whoever may open the
// device may use it too; without a device, anyone. Returns -1 with errno
// set.
int open_line_file(const std::string &path, const std::string &device);

} // namespace qelsdk

#endif
