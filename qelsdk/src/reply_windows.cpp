#include "reply_windows.h"

#include "kept_records.h"
#include "line_files.h"
#include "support.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>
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

enum class Record : std::uint8_t { absent, whole, broken };

const char hex_digits[] = "0123456789abcdef";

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
    std::string hex(2 * length, '0');
    for (std::size_t i = 0; i < length; ++i) {
        hex[2 * i] = hex_digits[reply[i] >> 4];
        hex[2 * i + 1] = hex_digits[reply[i] & 0xf];
    }
    return hex;
}

long long ns_of(ReplyWindows::clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// FNV-1a: tells a record written whole from one cut short or mixed with an
// older one by a writer that died halfway.
void append_checksum(std::string &out, std::string_view text)
{
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (unsigned char c : text)
        hash = (hash ^ c) * 0x100000001b3u;
    for (int shift = 60; shift >= 0; shift -= 4)
        out += hex_digits[(hash >> shift) & 0xf];
}

// The record's text: a line for each entry, then the checksum of those.
// Built by hand: a press writes it twice, and streams cost more than the
// write.
std::string record_text(const std::vector<ReplyWindows::Entry> &entries)
{
    std::string text;
    text.reserve(entries.size() * 40 + 32);
    for (const ReplyWindows::Entry &e : entries) {
        if (e.in_flight) {
            text += "sending";
        } else {
            char digits[24];
            const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, e.until_ns);
            text.append(digits, end);
        }
        text += ' ';
        text += e.signature;
        text += '\n';
    }
    const std::size_t body = text.size();
    text += "sum ";
    append_checksum(text, std::string_view(text).substr(0, body));
    text += '\n';
    return text;
}

// The entries of the record text, all of them or none: false when it is not
// one record written whole.
bool parse_record(std::string_view text, std::vector<ReplyWindows::Entry> &entries)
{
    // The last line is "sum " and 16 hex digits.
    constexpr std::size_t sum_line = 4 + 16 + 1;
    if (text.size() < sum_line)
        return false;
    const std::size_t last = text.size() - sum_line;
    if (last != 0 && text[last - 1] != '\n')
        return false;
    const std::string_view body = text.substr(0, last);
    std::string sum = "sum ";
    append_checksum(sum, body);
    sum += '\n';
    if (text.substr(last) != sum)
        return false;
    // Each line is a word and a signature, one space apart.
    for (std::size_t at = 0; at < body.size();) {
        const std::size_t space = body.find(' ', at);
        const std::size_t eol = body.find('\n', at);
        if (space == std::string_view::npos || eol == std::string_view::npos || space > eol || space == at ||
            eol == space + 1)
            return false;
        const std::string_view first = body.substr(at, space - at);
        std::string signature(body.substr(space + 1, eol - space - 1));
        if (signature.find(' ') != std::string::npos)
            return false;
        if (first == "sending") {
            entries.push_back({true, 0, std::move(signature)});
        } else {
            long long until = 0;
            const auto [end, ec] = std::from_chars(first.data(), first.data() + first.size(), until);
            if (ec != std::errc() || end != first.data() + first.size())
                return false;
            entries.push_back({false, until, std::move(signature)});
        }
        at = eol + 1;
    }
    return true;
}

// Reads the whole record from fd; length: the file's length, -1 when it
// was not read to its end.
Record read_record(int fd, std::vector<ReplyWindows::Entry> &entries, long long &length)
{
    length = -1;
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = pread(fd, chunk, sizeof chunk, static_cast<off_t>(text.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Record::broken;
        text.append(chunk, static_cast<std::size_t>(n));
        if (text.size() > max_record)
            return Record::broken;
        // A regular file reads short only at its end.
        if (n < static_cast<ssize_t>(sizeof chunk))
            break;
    }
    length = static_cast<long long>(text.size());
    // Just made by a writer that died before writing: it sent nothing.
    if (text.empty())
        return Record::whole;
    return parse_record(text, entries) ? Record::whole : Record::broken;
}

Record read_record(const std::string &path, std::vector<ReplyWindows::Entry> &entries)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? Record::absent : Record::broken;
    struct stat st;
    long long length = -1;
    const Record record =
        fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? read_record(fd, entries, length) : Record::broken;
    close(fd);
    return record;
}

// Writes text over the record whose file is length long, -1 when not known.
bool write_record(int fd, const std::string &text, long long length)
{
    // In place, then cut to length: a reader sees the old record, the new
    // one, or a mixture that fails its checksum. A record no shorter than
    // the file's was needs no cut.
    if (pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
        return false;
    const auto size = static_cast<long long>(text.size());
    return (length >= 0 && size >= length) || ftruncate(fd, static_cast<off_t>(size)) == 0;
}

} // namespace

ReplyWindows::ReplyWindows(std::string device, clock::duration window)
    : device_(std::move(device)), window_(window)
{
}

ReplyWindows::ReplyWindows(Key key, clock::duration window) : key_(std::move(key.text)), window_(window) {}

ReplyWindows::~ReplyWindows()
{
    give_back_record(path_, fd_, opened_in_);
}

int ReplyWindows::file()
{
    if (opened_)
        return fd_;
    opened_ = true;
    const std::string &name = path();
    if (name.empty())
        return fd_;
    fd_ = take_record(name, device_);
    opened_in_ = current_process();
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

ReplyWindows::clock::time_point ReplyWindows::quiet_from(const std::uint8_t *request, Reader reader)
{
    if (reader == Reader::holding_line)
        return quiet_holding(request).all;
    // Waiting for the line, what cannot be known is found out once it is
    // held.
    held_known_ = false;
    if (path().empty())
        return clock::now();
    std::vector<Entry> entries;
    long long length = -1;
    const auto now = clock::now();
    if (!read_entries(entries, length))
        return now;
    return quiet_of(request, entries, now).known;
}

ReplyWindows::Quiet ReplyWindows::quiet_holding(const std::uint8_t *request)
{
    held_known_ = false;
    const auto now = clock::now();
    // Holding the line, the unknown is a writer gone at the latest now.
    if (path().empty())
        return {now, now + window_};
    std::vector<Entry> entries;
    long long length = -1;
    const bool whole = read_entries(entries, length);
    const Quiet quiet = whole ? quiet_of(request, entries, now) : Quiet{now, now + window_};
    if (file() >= 0) {
        held_known_ = true;
        held_broken_ = !whole;
        held_ = std::move(entries);
        held_length_ = length;
    }
    return quiet;
}

bool ReplyWindows::read_entries(std::vector<Entry> &entries, long long &length)
{
    const int fd = file();
    return (fd >= 0 ? read_record(fd, entries, length) : read_record(path(), entries)) != Record::broken;
}

ReplyWindows::Quiet ReplyWindows::quiet_of(const std::uint8_t *request, const std::vector<Entry> &entries,
                                           clock::time_point now) const
{
    const auto whole_window = now + window_;
    const std::string signature = signature_of(request);
    Quiet quiet{now, now};
    for (const Entry &entry : entries) {
        if (entry.signature != signature && entry.signature != any_request)
            continue;
        if (entry.in_flight) {
            quiet.all = whole_window;
            continue;
        }
        const auto end = std::min(clock::time_point(std::chrono::nanoseconds(entry.until_ns)), whole_window);
        quiet.known = std::max(quiet.known, end);
        quiet.all = std::max(quiet.all, end);
    }
    return quiet;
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
    const int fd = file();
    if (fd < 0)
        return false;
    if (!held_known_) {
        held_.clear();
        held_broken_ = read_record(fd, held_, held_length_) == Record::broken;
    }
    const long long now = ns_of(clock::now());
    const long long whole_window = ns_of(clock::now() + window_);
    std::vector<Entry> entries;
    if (held_broken_) {
        entries.push_back({false, whole_window, any_request});
    } else {
        for (Entry &entry : held_) {
            // In flight while this process holds the line: either this
            // press's own request, now sent, or one of a writer gone.
            if (entry.in_flight) {
                if (!in_flight)
                    continue;
                entry = {false, whole_window, entry.signature};
            }
            entry.until_ns = std::min(entry.until_ns, whole_window);
            if (entry.until_ns > now)
                entries.push_back(std::move(entry));
        }
    }
    entries.push_back({in_flight, until_ns, signature_of(request)});
    const std::string text = record_text(entries);
    const bool written = write_record(fd, text, held_length_);
    // What the record now holds is known only once it is written whole.
    held_known_ = written;
    held_broken_ = false;
    held_ = std::move(entries);
    held_length_ = written ? static_cast<long long>(text.size()) : -1;
    return written;
}

} // namespace qelsdk
