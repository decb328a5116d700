// Modbus RTU over TCP: a serial device server's raw port, which carries the
// RTU frames, CRC included, unchanged over one TCP connection, opened on
// first use. libmodbus has no such backend, so the frames are our own.
// The device server hands on whatever its serial line brings, so a late or
// repeated reply comes over any connection that is open then, this one or
// a later one: as on a serial line, a request goes out only once no earlier
// reply that would look like its answer can still come, and a failed one is
// listened out. The device server's line is held by one process at a time,
// with a lock of the line's record (see line_lock.h), for as long as the
// bus is connected, so that two processes never interleave their frames.
#include "modbus_bus.h"

#include "frame_trace.h"
#include "line_files.h"
#include "line_lock.h"
#include "reply_windows.h"
#include "rtu_frame.h"
#include "support.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <modbus/modbus.h>

namespace qelsdk {

namespace {

using clock = std::chrono::steady_clock;

// Waits until fd is ready for events or deadline passes: 1 ready, 0 not
// in time, -1 on an error with errno set.
int wait_for(int fd, short events, clock::time_point deadline)
{
    for (;;) {
        const auto left = std::max(deadline - clock::now(), clock::duration::zero());
        pollfd ready{fd, events, 0};
        const int rc = poll(&ready, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
        if (rc >= 0 || errno != EINTR)
            return rc;
    }
}

// The socket address of a numeric host: an address needs no resolver,
// which costs a press as much as the write itself. False for a name.
bool numeric_address(const std::string &host, int port, sockaddr_storage &address, socklen_t &length)
{
    address = {};
    auto *v4 = reinterpret_cast<sockaddr_in *>(&address);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&address);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof *v4;
        return true;
    }
    if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof *v6;
        return true;
    }
    return false;
}

class RtuTcpBus final : public RequestBus {
public:
    explicit RtuTcpBus(const BusConfig &config)
        : RequestBus(config), key_("tcp-" + config.host + "-" + std::to_string(config.port)),
          windows_(ReplyWindows::Key{key_}, reply_window())
    {
    }
    // Closing the descriptor leaves a forked parent's connection alone, as
    // nothing here shuts it down.
    ~RtuTcpBus() override { disconnect(); }

private:
    int transact(const std::uint8_t *request, int length, std::uint8_t *reply) override
    {
        if (!ready_for(request))
            return -1;
        std::uint8_t frame[max_rtu_frame];
        const int frame_length = rtu_frame(request, length, frame);
        windows_.sending(request);
        const bool handed = send_all(frame, frame_length);
        const int err = errno;
        // The window starts once the frame is handed on; some of one that
        // failed to go may have left all the same.
        if (!windows_.sent(request))
            unnoted_until_ = std::max(unnoted_until_, clock::now() + reply_window());
        sent_at_ = clock::now();
        if (!handed)
            return failed_exchange(err);
        trace_frame(config_.name, true, frame, frame_length);
        const int n = receive(reply);
        return n < 0 ? failed_exchange(errno) : n;
    }

    // Holds the line, connected, once no earlier reply that would look like
    // the answer to request can still come. The record is read once the
    // line is ours. A port that took the line for this request lets it go
    // again while it waits for the windows of requests that have left, so
    // that others use it meanwhile, and then waits for the line only as long
    // as it had left to wait, so that it takes no longer than a press that
    // waited before it asked; what may still be in flight it waits out
    // holding the line.
    bool ready_for(const std::uint8_t *request)
    {
        const bool taken_here = !holding_;
        const auto asked = clock::now();
        if (taken_here && !take_line(line_wait()))
            return false;
        ReplyWindows::Quiet quiet = windows_.quiet_holding(request);
        if (taken_here && quiet.known > clock::now()) {
            const auto left = line_wait() - (clock::now() - asked);
            release();
            std::this_thread::sleep_until(quiet.known);
            if (!take_line(std::max(std::chrono::ceil<std::chrono::milliseconds>(left),
                                    std::chrono::milliseconds::zero())))
                return false;
            quiet = windows_.quiet_holding(request);
        }
        // A server that closes the connection meanwhile gets one more, on
        // which the rest of the window is waited out.
        for (int connections = 0; fd_ < 0 || connections == 0; ++connections) {
            if (connections == 2)
                return fail("connection closed by the device server");
            if (!connect())
                return false;
            drain_until(quiet.all);
        }
        return true;
    }

    int header_length() const override { return 1; }
    int checksum_length() const override { return 2; }
    // The serial side of a device server may hear its own transmission.
    bool may_echo_requests() const override { return true; }

    // As on a serial line: the connection is listened to until a late reply
    // to the failed request can no longer come.
    void recover_line() override { drain_until(sent_at_ + listen_window()); }

    // Connects, the line held (see ready_for).
    bool connect()
    {
        if (fd_ >= 0)
            return true;
        const auto deadline = clock::now() + std::chrono::milliseconds(wait_ms());
        int err = ECONNREFUSED;
        sockaddr_storage address;
        socklen_t length = 0;
        if (numeric_address(config_.host, config_.port, address, length)) {
            err = connect_to(address.ss_family, reinterpret_cast<const sockaddr *>(&address), length, deadline);
        } else {
            addrinfo hints{};
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_flags = AI_NUMERICSERV;
            addrinfo *found = nullptr;
            const int rc =
                getaddrinfo(config_.host.c_str(), std::to_string(config_.port).c_str(), &hints, &found);
            if (rc != 0) {
                release();
                return fail("cannot resolve " + config_.host + ": " + gai_strerror(rc));
            }
            for (const addrinfo *a = found; a != nullptr && fd_ < 0; a = a->ai_next)
                err = connect_to(a->ai_family, a->ai_addr, a->ai_addrlen, deadline);
            freeaddrinfo(found);
        }
        if (fd_ < 0) {
            release();
            return fail(err == ETIMEDOUT ? "no connection within " + std::to_string(wait_ms()) + " ms"
                                         : errno_text(err));
        }
        // Each frame goes out whole at once, as on the serial line.
        const int on = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return true;
    }

    // Connects to one address; sets fd_ on success, else returns why not.
    int connect_to(int family, const sockaddr *address, socklen_t length, clock::time_point deadline)
    {
        const int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return errno;
        int err = 0;
        if (::connect(fd, address, length) != 0) {
            err = errno;
            if (err == EINPROGRESS) {
                const int ready = wait_for(fd, POLLOUT, deadline);
                socklen_t size = sizeof err;
                if (ready < 0)
                    err = errno;
                else if (ready == 0)
                    err = ETIMEDOUT;
                else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &size) != 0)
                    err = errno;
            }
        }
        if (err != 0) {
            close(fd);
            return err;
        }
        fd_ = fd;
        return 0;
    }

    // The line is held on its record, which every user of this host and
    // port shares, waited for up to wait.
    bool take_line(std::chrono::milliseconds wait)
    {
        const std::string &path = windows_.path();
        if (path.empty())
            return fail("no folder for the record of " + key_);
        const int record = windows_.file();
        if (record < 0)
            return fail(path + ": " + errno_text(errno));
        const int rc =
            lock_within(record, LineHold::record_lock, record, network_line_file(key_, "queue"), "", wait);
        if (rc != 0) {
            const std::string where = config_.where().substr(config_.where().find(' ') + 1);
            return fail(rc == EWOULDBLOCK ? "line busy: " + where + " held by another process for " +
                                                std::to_string(line_wait().count()) + " ms"
                                          : path + ": cannot lock: " + errno_text(rc));
        }
        holding_ = true;
        holder_ = current_process();
        return true;
    }

    // A request that no record tells others of keeps the line until its
    // reply can no longer come. A forked child shares its parent's open
    // record, and so the lock on it: only the process that took the line
    // lets go of it.
    void release()
    {
        if (holding_ && holder_ == current_process()) {
            std::this_thread::sleep_until(unnoted_until_);
            unlock_line(windows_.file(), LineHold::record_lock);
        }
        holding_ = false;
    }

    void close_connection()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

    void disconnect()
    {
        close_connection();
        release();
    }

    // Reads and drops whatever the connection brings until deadline, and
    // what it holds by then. A connection the server closed is let go, but
    // not the line: a reply may still come on it until deadline, and would
    // reach whoever connected next.
    void drain_until(clock::time_point deadline)
    {
        while (fd_ >= 0) {
            const int ready = wait_for(fd_, POLLIN, deadline);
            if (ready <= 0)
                return;
            std::uint8_t dropped[max_rtu_frame];
            const ssize_t got = recv(fd_, dropped, sizeof dropped, 0);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
                close_connection();
        }
        std::this_thread::sleep_until(deadline);
    }

    // Sends the whole frame within the wait; false with errno set.
    bool send_all(const std::uint8_t *frame, int length)
    {
        const auto deadline = clock::now() + std::chrono::milliseconds(wait_ms());
        for (int sent = 0; sent < length;) {
            const ssize_t n = send(fd_, frame + sent, static_cast<std::size_t>(length - sent), MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<int>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN)
                return false;
            const int ready = wait_for(fd_, POLLOUT, deadline);
            if (ready <= 0) {
                errno = ready == 0 ? ETIMEDOUT : errno;
                return false;
            }
        }
        return true;
    }

    // Reads one reply frame: its first byte within the wait, each further
    // one within a byte timeout of the last, up to the length its function
    // gives. Returns its length, or -1 with errno set; what came is traced
    // either way.
    int receive(std::uint8_t *reply)
    {
        // No reply frame is shorter than an exception's.
        constexpr int shortest_frame = 5;
        int have = 0;
        int want = 0;
        auto deadline = clock::now() + std::chrono::milliseconds(wait_ms());
        int err = 0;
        // The rest of a frame has mostly come with its start: it is read
        // before waiting for it.
        bool wait = true;
        while (err == 0 && (want == 0 || have < want)) {
            if (wait) {
                const int ready = wait_for(fd_, POLLIN, deadline);
                if (ready <= 0) {
                    err = ready == 0 ? ETIMEDOUT : errno;
                    break;
                }
            }
            // Never past the frame: what follows it is no part of this reply.
            const int limit = want > 0 ? want : shortest_frame;
            const ssize_t got = recv(fd_, reply + have, static_cast<std::size_t>(limit - have), 0);
            wait = got < 0 && errno == EAGAIN;
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got <= 0) {
                err = got == 0 ? ECONNRESET : errno;
                break;
            }
            have += static_cast<int>(got);
            want = rtu_reply_length(reply, have);
            // A byte count past any RTU frame is noise, not a reply.
            if (want < 0 || want > max_rtu_frame)
                err = EMBBADDATA;
            deadline = clock::now() + byte_timeout();
        }
        if (have > 0)
            trace_frame(config_.name, false, reply, have);
        if (err == 0 && !crc_holds(reply, have))
            err = EMBBADCRC;
        if (err != 0) {
            errno = err;
            return -1;
        }
        return have;
    }

    std::string key_; // the line's name among the lines' files
    ReplyWindows windows_;
    clock::time_point unnoted_until_{};
    int fd_ = -1;
    bool holding_ = false;
    pid_t holder_ = 0;
};

} // namespace

std::unique_ptr<Bus> make_rtutcp_bus(const BusConfig &config)
{
    return std::make_unique<RtuTcpBus>(config);
}

} // namespace qelsdk
