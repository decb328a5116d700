// Small helpers shared by the library's parts: failures, stderr, escaping,
// trace files.
#ifndef QELSDK_SUPPORT_H
#define QELSDK_SUPPORT_H

#include <stdexcept>
#include <string>
#include <string_view>

// Marks the functions of the public C API; everything else stays hidden.
#define QEL_EXPORT __attribute__((visibility("default")))

namespace qelsdk {

// A failure that the public entry point reports as one stderr line.
// The text is the line without the "qelsdk: " prefix.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The message of an errno value.
std::string errno_text(int err);

// Prints "qelsdk: what" as one line on stderr, with a single write.
void report(std::string_view what) noexcept;

// Reports the exception being handled; for use inside catch (...).
void report_current_exception() noexcept;

// Text made printable: '"' and '\' get a backslash, bytes outside
// 0x20-0x7e become \xNN.
std::string escaped(std::string_view bytes);

// The file an environment variable names, or nullptr when it is unset or
// empty.
const char *env_path(const char *name) noexcept;

// Appends line to the file at path with one write in append mode, so that
// lines of several processes stay whole; failures are ignored.
void append_line(const char *path, const std::string &line) noexcept;

} // namespace qelsdk

#endif
