#include "support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace qelsdk {

std::string errno_text(int err)
{
    char buf[256];
    // The GNU strerror_r returns the text, which may or may not be in buf.
    return strerror_r(err, buf, sizeof buf);
}

void report(std::string_view what) noexcept
{
    try {
        std::string line = "qelsdk: ";
        line += what;
        line += '\n';
        // One write, so lines from several threads never mix.
        while (write(STDERR_FILENO, line.data(), line.size()) < 0 && errno == EINTR) {
        }
    } catch (...) {
        static const char fallback[] = "qelsdk: out of memory\n";
        if (write(STDERR_FILENO, fallback, sizeof fallback - 1) < 0) {
            // Nothing left to tell anyone.
        }
    }
}

void report_current_exception() noexcept
{
    try {
        throw;
    } catch (const Error &e) {
        report(e.what());
    } catch (const std::bad_alloc &) {
        report("out of memory");
    } catch (const std::exception &e) {
        report(std::string("unexpected failure: ") + e.what());
    } catch (...) {
        report("unexpected failure");
    }
}

std::string escaped(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c <= 0x7e) {
            out += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

const char *env_path(const char *name) noexcept
{
    const char *path = std::getenv(name);
    return path != nullptr && *path != '\0' ? path : nullptr;
}

namespace {

// The id a ProcessOfCall of this thread took; 0 outside one.
thread_local pid_t process_of_call = 0;

// The forking thread is the child's one thread, and its id is new.
void forget_process_of_call()
{
    process_of_call = 0;
}

} // namespace

pid_t current_process() noexcept
{
    return process_of_call != 0 ? process_of_call : getpid();
}

ProcessOfCall::ProcessOfCall() noexcept : outer_(process_of_call)
{
    static const bool registered = pthread_atfork(nullptr, nullptr, &forget_process_of_call) == 0;
    // Without the handler a child could not tell itself from its parent.
    process_of_call = registered && outer_ == 0 ? getpid() : outer_;
}

ProcessOfCall::~ProcessOfCall()
{
    // A child forked during the call keeps asking.
    if (process_of_call != 0)
        process_of_call = outer_;
}

// Opened per line: the file may be rotated or removed at any time.
void append_line(const char *path, const std::string &line) noexcept
{
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0)
        return;
    if (write(fd, line.data(), line.size()) < 0) {
        // A lost trace line must not change what the caller sees.
    }
    close(fd);
}

} // namespace qelsdk
