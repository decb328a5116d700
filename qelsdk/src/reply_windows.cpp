#include "reply_windows.h"

#include "line_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelsdk {

namespace {

// An entry for a request the record cannot name: it stands for any.
const std::string any_request = "*";

// A record longer than this was not written here.
constexpr std::size_t max_record = 64 * 1024;

struct Entry {
    bool in_flight;
    long long until_ns; // when not in flight
    std::string signature; // hex, or any_request
};

enum class Record : std::uint8_t { absent, whole, broken };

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

long long ns_of(ReplyWindows::clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// FNV-1a: tells a record written whole from one cut short or mixed with an
// older one by a writer that died halfway.
std::string checksum(const std::string &text)
{
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (unsigned char c : text)
        hash = (hash ^ c) * 0x100000001b3u;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

std::string record_text(const std::vector<Entry> &entries)
{
    std::ostringstream body;
    for (const Entry &e : entries) {
        if (e.in_flight)
            body << "sending " << e.signature << '\n';
        else
            body << e.until_ns << ' ' << e.signature << '\n';
    }
    const std::string text = body.str();
    return text + "sum " + checksum(text) + '\n';
}

// The entries of the record text, all of them or none: false when it is not
// one record written whole.
bool parse_record(const std::string &text, std::vector<Entry> &entries)
{
    // The last line is "sum " and 16 hex digits.
    constexpr std::size_t sum_line = 4 + 16 + 1;
    if (text.size() < sum_line)
        return false;
    const std::size_t last = text.size() - sum_line;
    if (last != 0 && text[last - 1] != '\n')
        return false;
    const std::string body = text.substr(0, last);
    if (text.compare(last, std::string::npos, "sum " + checksum(body) + '\n') != 0)
        return false;
    std::istringstream lines(body);
    std::string first, signature;
    while (lines >> first >> signature) {
        if (first == "sending") {
            entries.push_back({true, 0, signature});
            continue;
        }
        char *end = nullptr;
        const long long until = std::strtoll(first.c_str(), &end, 10);
        if (end == first.c_str() || *end != '\0')
            return false;
        entries.push_back({false, until, signature});
    }
    return lines.eof();
}

Record read_record(int fd, std::vector<Entry> &entries)
{
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = pread(fd, chunk, sizeof chunk, static_cast<off_t>(text.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Record::broken;
        if (n == 0)
            break;
        text.append(chunk, static_cast<std::size_t>(n));
        if (text.size() > max_record)
            return Record::broken;
    }
    // Just made by a writer that died before writing: it sent nothing.
    if (text.empty())
        return Record::whole;
    return parse_record(text, entries) ? Record::whole : Record::broken;
}

Record read_record(const std::string &path, std::vector<Entry> &entries)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? Record::absent : Record::broken;
    struct stat st;
    const Record record =
        fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? read_record(fd, entries) : Record::broken;
    close(fd);
    return record;
}

bool write_record(int fd, const std::vector<Entry> &entries)
{
    const std::string data = record_text(entries);
    // In place, then cut to length: a reader sees the old record, the new
    // one, or a mixture that fails its checksum.
    if (pwrite(fd, data.data(), data.size(), 0) != static_cast<ssize_t>(data.size()))
        return false;
    return ftruncate(fd, static_cast<off_t>(data.size())) == 0;
}

} // namespace

ReplyWindows::ReplyWindows(std::string device, clock::duration window)
    : device_(std::move(device)), window_(window)
{
}

ReplyWindows::ReplyWindows(Key key, clock::duration window) : key_(std::move(key.text)), window_(window) {}

ReplyWindows::~ReplyWindows()
{
    if (fd_ >= 0)
        close(fd_);
}

int ReplyWindows::record_fd() const
{
    if (opened_)
        return fd_;
    opened_ = true;
    const std::string &file = path();
    if (file.empty())
        return fd_;
    fd_ = open_line_file(file, device_);
    struct stat st;
    // Another user's link or folder in its place is no record.
    if (fd_ >= 0 && (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd_);
        fd_ = -1;
    }
    return fd_;
}

const std::string &ReplyWindows::path() const
{
    if (found_)
        return path_;
    found_ = true;
    path_ = key_.empty() ? line_file(device_, "record") : network_line_file(key_, "record");
    return path_;
}

ReplyWindows::clock::time_point ReplyWindows::quiet_from(const std::uint8_t *request,
                                                         Reader reader) const
{
    const auto now = clock::now();
    const auto whole_window = now + window_;
    // Waiting for the line, what cannot be known is found out once it is
    // held; holding it, the unknown is a writer gone at the latest now.
    const auto unknown = reader == Reader::holding_line ? whole_window : now;
    const std::string &file = path();
    std::vector<Entry> entries;
    if (file.empty())
        return unknown;
    const int fd = record_fd();
    const Record record = fd >= 0 ? read_record(fd, entries) : read_record(file, entries);
    if (record == Record::broken)
        return unknown;
    const std::string signature = signature_of(request);
    auto until = now;
    for (const Entry &entry : entries) {
        if (entry.signature != signature && entry.signature != any_request)
            continue;
        const auto end = entry.in_flight ? unknown
                                         : clock::time_point(std::chrono::nanoseconds(entry.until_ns));
        until = std::max(until, std::min(end, whole_window));
    }
    return until;
}

void ReplyWindows::sending(const std::uint8_t *request)
{
    static_cast<void>(note(request, true, 0));
}

bool ReplyWindows::sent(const std::uint8_t *request)
{
    return note(request, false, ns_of(clock::now() + window_));
}

bool ReplyWindows::note(const std::uint8_t *request, bool in_flight, long long until_ns)
{
    const int fd = record_fd();
    if (fd < 0)
        return false;
    std::vector<Entry> found;
    const long long now = ns_of(clock::now());
    const long long whole_window = ns_of(clock::now() + window_);
    std::vector<Entry> entries;
    if (read_record(fd, found) == Record::broken) {
        entries.push_back({false, whole_window, any_request});
    } else {
        for (Entry &entry : found) {
            // In flight while this process holds the line: either this
            // press's own request, now sent, or one of a writer gone.
            if (entry.in_flight) {
                if (!in_flight)
                    continue;
                entry = {false, whole_window, entry.signature};
            }
            entry.until_ns = std::min(entry.until_ns, whole_window);
            if (entry.until_ns > now)
                entries.push_back(entry);
        }
    }
    entries.push_back({in_flight, until_ns, signature_of(request)});
    return write_record(fd, entries);
}

} // namespace qelsdk
