#include "layout.h"

#include "support.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelsdk {

namespace {

// A layout file is a few lines; anything this big is the wrong file.
constexpr std::size_t max_layout_bytes = 1 << 20;

// Whether nothing is at path: no file, no link, no directory on the way.
bool nothing_at(const char *path)
{
    struct stat st {};
    return lstat(path, &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// The text of the file at path; nullopt when missing_ok and nothing_at(path).
std::optional<std::string> read_layout_file(const char *path, bool missing_ok)
{
    auto fail = [path](int err) {
        return Error(std::string(path) + ": cannot read: " + errno_text(err));
    };
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        if (missing_ok && nothing_at(path))
            return std::nullopt;
        throw fail(err);
    }
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int err = errno;
            close(fd);
            throw fail(err);
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() > max_layout_bytes) {
            close(fd);
            throw fail(EFBIG);
        }
    }
    close(fd);
    return text;
}

std::optional<Layout> layout_at(const char *path, bool missing_ok)
{
    std::optional<std::string> text = read_layout_file(path, missing_ok);
    if (!text)
        return std::nullopt;
    Layout layout = parse_layout(*text, path);
    layout.file = path;
    return layout;
}

} // namespace

Layout layout_from_file(const char *path)
{
    return *layout_at(path, false);
}

std::optional<Layout> layout_from_file_if_any(const char *path)
{
    return layout_at(path, true);
}

} // namespace qelsdk
