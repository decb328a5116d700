#include "reply_windows.h"

#include "state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelsdk {

namespace {

struct Entry {
    long long until_ns;
    std::string signature; // hex
};

// What the reply to request looks like, and so which earlier replies it
// cannot be told from: a read's reply carries unit, function and the number
// of bytes; a write's echo carries unit, function, address and quantity or
// value, the first six bytes of the request.
std::string signature_of(const std::uint8_t *request)
{
    constexpr std::uint8_t read_coils = 0x01, read_registers = 0x03;
    std::uint8_t reply[6] = {request[0], request[1], request[2], request[3], request[4], request[5]};
    std::size_t length = sizeof reply;
    if (request[1] == read_coils || request[1] == read_registers) {
        const int count = request[4] << 8 | request[5];
        reply[2] = static_cast<std::uint8_t>(request[1] == read_coils ? (count + 7) / 8 : 2 * count);
        length = 3;
    }
    char hex[2 * sizeof reply + 1] = {};
    for (std::size_t i = 0; i < length; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", reply[i]);
    return hex;
}

long long now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               ReplyWindows::clock::now().time_since_epoch())
        .count();
}

// The entries still open; false when the record cannot be read at all.
bool read_entries(const std::string &path, std::vector<Entry> &entries)
{
    std::ifstream in(path);
    if (!in) {
        // No record yet: nothing was sent lately.
        return errno == ENOENT;
    }
    const long long now = now_ns();
    Entry entry;
    while (in >> entry.until_ns >> entry.signature)
        if (entry.until_ns > now)
            entries.push_back(entry);
    return true;
}

} // namespace

ReplyWindows::ReplyWindows(std::string device, clock::duration window)
    : device_(std::move(device)), window_(window)
{
}

ReplyWindows::ReplyWindows(Key key, clock::duration window) : key_(std::move(key.text)), window_(window) {}

const std::string &ReplyWindows::path() const
{
    if (found_)
        return path_;
    found_ = true;
    // One record per line, whatever name the layout gives its device.
    std::string name = key_;
    struct stat st;
    if (name.empty() && stat(device_.c_str(), &st) != 0)
        return path_;
    if (name.empty())
        name = std::to_string(st.st_rdev) + "-" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino);
    const std::string dir = state_dir_from_env();
    try {
        close(open_state_directory(dir));
    } catch (const std::exception &) {
        return path_;
    }
    path_ = dir + "/line-" + name;
    return path_;
}

ReplyWindows::clock::time_point ReplyWindows::quiet_from(const std::uint8_t *request) const
{
    std::vector<Entry> entries;
    const std::string &file = path();
    if (file.empty() || !read_entries(file, entries))
        return clock::now() + window_;
    const std::string signature = signature_of(request);
    long long until = 0;
    for (const Entry &entry : entries)
        if (entry.signature == signature)
            until = std::max(until, entry.until_ns);
    return clock::time_point(std::chrono::nanoseconds(until));
}

void ReplyWindows::sent(const std::uint8_t *request)
{
    const std::string &file = path();
    std::vector<Entry> entries;
    if (file.empty() || !read_entries(file, entries))
        return;
    const long long until =
        now_ns() + std::chrono::duration_cast<std::chrono::nanoseconds>(window_).count();
    entries.push_back({until, signature_of(request)});
    // Written whole under a new name and renamed, so that a process that dies
    // halfway leaves the old record, never half of one.
    std::ostringstream text;
    for (const Entry &entry : entries)
        text << entry.until_ns << ' ' << entry.signature << '\n';
    const std::string temp = file + ".new";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::string data = text.str();
    const bool written = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    close(fd);
    if (!written || rename(temp.c_str(), file.c_str()) != 0)
        unlink(temp.c_str());
}

} // namespace qelsdk
