// Small helpers shared by the library's parts: failures, stderr, escaping,
// trace files.
#ifndef QELSDK_SUPPORT_H
#define QELSDK_SUPPORT_H

#include <stdexcept>
#include <string>
#include <string_view>

#include <sys/types.h>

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

// This process's id. getpid() is a system call, and a press makes several
// checks of it; inside a ProcessOfCall the answer it took is used again.
pid_t current_process() noexcept;

// Held for one call of the C API: current_process() asks the system once,
// here, and not again until the call returns. A fork inside the call
// forgets the answer in the child.
class ProcessOfCall {
public:
    ProcessOfCall() noexcept;
    ~ProcessOfCall();
    ProcessOfCall(const ProcessOfCall &) = delete;
    ProcessOfCall &operator=(const ProcessOfCall &) = delete;

private:
    pid_t outer_;
};

// Appends line to the file at path with one write in append mode, so that
// lines of several processes stay whole; failures are ignored.
void append_line(const char *path, const std::string &line) noexcept;

} // namespace qelsdk

#endif
