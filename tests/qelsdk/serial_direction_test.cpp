// The transceiver's direction on a serial line: a pty refuses the RS-485
// and modem-control ioctls, so there the failure is checked as it stands;
// for the rest a press runs in a process of its own with a stand-in port
// preloaded, which records what the library set and when, against the
// independent server on the pty.
#include "fixture.h"

#include "ChildProcess.h"
#include "ModbusPeer.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace qelsdk_test {
namespace {

// A Write Multiple Coils of 0xa5 to coils 0 to 7 of unit 1, and the Write
// Single Coils and read-back of two channels, without their CRC.
const std::string coils_frame = "write 01 0f 00 00 00 08 01 a5";
const std::vector<std::string> single_frames = {"write 01 05 00 00 ff 00", "write 01 05 00 01 00 00",
                                                "write 01 01 00 00 00 02"};

// Each frame between RTS set to before and to after, once idle was set.
std::vector<std::string> around(const std::vector<std::string> &frames, const char *before,
                                const char *after, const char *idle = nullptr)
{
    std::vector<std::string> events;
    if (idle != nullptr)
        events.push_back(idle);
    for (const std::string &frame : frames)
        events.insert(events.end(), {before, frame, after});
    return events;
}

struct DirectionCase {
    const char *name;
    const char *words;  // after the line's framing
    const char *module; // "8 @line" or "2 @line fc=5"
    std::vector<std::string> events; // what the stand-in saw, frames without their CRC
    int delay_ms;       // the least time between RTS and each frame, either side; -1: none toggled
};

void PrintTo(const DirectionCase &c, std::ostream *out)
{
    *out << c.name;
}

const DirectionCase direction_cases[] = {
    {"no_words_touch_no_line", "", "8 @line", {coils_frame}, -1},
    // The level and delays go first, then the mode, which keeps them.
    {"rs485_raises_rts_while_sending", "rs485", "8 @line",
     {"rs485 flags=0x2 before=0 after=0", "rs485 flags=0x3 before=0 after=0", coils_frame}, -1},
    {"rs485_rts_high", "rs485 rts=high", "8 @line",
     {"rs485 flags=0x2 before=0 after=0", "rs485 flags=0x3 before=0 after=0", coils_frame}, -1},
    {"rs485_rts_low_with_delays", "rs485 rts=low delay=7", "8 @line",
     {"rs485 flags=0x4 before=7 after=7", "rs485 flags=0x5 before=7 after=7", coils_frame}, -1},
    // The port opens with RTS raised; rts=high drops it until a frame goes.
    {"rts_high_around_each_frame", "rts=high", "8 @line", around({coils_frame}, "rts on", "rts off", "rts off"), 0},
    {"rts_low_around_each_frame", "rts=low", "8 @line", around({coils_frame}, "rts off", "rts on"), 0},
    {"rts_high_around_single_writes_and_read_back", "delay=20 rts=high", "2 @line fc=5",
     around(single_frames, "rts on", "rts off", "rts off"), 20},
};

class StandinPress : public QelsdkTest {
protected:
    struct Run {
        std::optional<int> status;
        std::string output;
        std::vector<long long> times; // microseconds, one an event
        std::vector<std::string> events;
    };

    // Presses 0xa5 on slot 1 of that many channels in a child with the
    // stand-in port preloaded.
    Run press_with_standin(int channels, const char *refuse = nullptr)
    {
        const fs::path log = base_ / "standin.log", output = base_ / "press.out";
        std::vector<EnvChange> env = {
            {"LD_PRELOAD", SERIAL_STANDIN},
            {"SERIAL_STANDIN_LOG", log.string()},
            // A sanitized press takes the stand-in ahead of its runtime.
            {"ASAN_OPTIONS", "verify_asan_link_order=0"},
        };
        if (refuse != nullptr)
            env.emplace_back("SERIAL_STANDIN_REFUSE", refuse);
        const pid_t child = Spawn({LINE_PRESS, "1", std::to_string(channels), "a5"}, env, output);
        Run run;
        run.status = WaitFor(child, std::chrono::seconds(60));
        run.output = read_text(output);
        for (const std::string &line : fs::exists(log) ? split_lines(read_text(log))
                                                        : std::vector<std::string>{}) {
            const std::size_t space = line.find(' ');
            run.times.push_back(std::stoll(line.substr(0, space)));
            std::string event = line.substr(space + 1);
            // The CRC is the server's to check: it took the frame or not.
            if (event.starts_with("write ") && event.size() > 6)
                event.erase(event.size() - 6);
            run.events.push_back(event);
        }
        return run;
    }
};

class SerialDirection : public StandinPress, public ::testing::WithParamInterface<DirectionCase> {};

std::string bus_words(const ModbusPeer &peer, const std::string &words)
{
    return "bus line rtu " + peer.where() + " 19200 8N1 " + words + " timeout=500\n";
}

TEST_P(SerialDirection, EachWordSetsThePortAndRtsFollowsEachFrame)
{
    const DirectionCase &c = GetParam();
    auto peer = ModbusPeer::rtu({{1}, 16});
    use_layout(bus_words(*peer, c.words) + "1 do " + c.module + "\n");
    const int channels = std::stoi(c.module);
    const Run run = press_with_standin(channels);
    EXPECT_EQ(DescribeStatus(run.status), "exit 0") << run.output;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.events, c.events);
    std::vector<bool> expected;
    for (int i = 0; i < channels; ++i)
        expected.push_back(((0xa5 >> i) & 1) != 0);
    EXPECT_EQ(peer->coils(1, 0, channels), expected);
    // RTS is up for the delay before a frame and stays for it after.
    if (c.delay_ms <= 0 || run.events != c.events)
        return;
    for (std::size_t i = 0; i + 1 < run.events.size(); ++i) {
        if (run.events[i].starts_with("write") || run.events[i + 1].starts_with("write")) {
            EXPECT_GE(run.times[i + 1] - run.times[i], 1000LL * c.delay_ms) << "event " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SerialDirection, ::testing::ValuesIn(direction_cases),
                         [](const auto &info) { return std::string(info.param.name); });

struct RefusalCase {
    const char *name;
    const char *words;
    const char *refuse; // how the stand-in refuses; nullptr: the bare pty
    const char *reason; // after "DEVICE: "; ERRNO: what the bare pty says to probe
    std::vector<std::string> events;
    unsigned long probe = 0; // the ioctl a bare pty refuses
};

// What this system's pty answers to request: a kernel says it has no such
// call for a pty, an emulator may say it has none at all.
std::string pty_refusal(const std::string &device, unsigned long request)
{
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    serial_rs485 settings{};
    int rts = TIOCM_RTS;
    errno = 0;
    const int rc = request == TIOCGRS485 ? ioctl(fd, request, &settings) : ioctl(fd, request, &rts);
    const int err = rc == 0 ? 0 : errno;
    close(fd);
    return std::strerror(err);
}

void PrintTo(const RefusalCase &c, std::ostream *out)
{
    *out << c.name;
}

const RefusalCase refusal_cases[] = {
    {"pty_has_no_rs485_mode", "rs485", nullptr, "RS-485 mode not supported by DEVICE: ERRNO", {}, TIOCGRS485},
    {"pty_has_no_rts", "rts=low delay=3", nullptr, "RTS cannot be set on DEVICE: ERRNO", {}, TIOCMBIS},
    {"driver_refuses_the_mode", "rs485", "set", "RS-485 mode not supported by DEVICE: Invalid argument", {}},
    {"driver_keeps_the_mode_off", "rs485 rts=low", "drop", "RS-485 mode not supported by DEVICE: the driver keeps it off",
     {"rs485 flags=0x4 before=0 after=0", "rs485 flags=0x4 before=0 after=0"}},
};

class SerialDirectionRefused : public StandinPress, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SerialDirectionRefused, PressFailsNamingTheDeviceAndSendsNothing)
{
    const RefusalCase &c = GetParam();
    auto peer = ModbusPeer::rtu({{1}, 16});
    use_layout(bus_words(*peer, c.words) + "1 do 8 @line\n");
    std::string reason = c.reason;
    reason.replace(reason.find("DEVICE"), 6, peer->where());
    if (c.probe != 0)
        reason.replace(reason.find("ERRNO"), 5, pty_refusal(peer->where(), c.probe));
    const std::string line =
        "qelsdk: bus line (rtu " + peer->where() + " 19200 8N1): " + reason + "\n";
    if (c.refuse == nullptr) {
        StderrCapture captured;
        QEL_HANDLE port = uart_Open("");
        EXPECT_EQ(qel_WriteDO(port, 1, 8, 0xa5), 0);
        uart_Close(port);
        EXPECT_EQ(captured.Finish(), line);
    } else {
        const Run run = press_with_standin(8, c.refuse);
        EXPECT_EQ(DescribeStatus(run.status), "exit 1") << run.output;
        EXPECT_EQ(run.output, line);
        EXPECT_EQ(run.events, c.events);
    }
    EXPECT_EQ(peer->requests_seen(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SerialDirectionRefused, ::testing::ValuesIn(refusal_cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace qelsdk_test
