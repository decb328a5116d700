// One press onto a module behind a serial device server's raw port (an
// rtutcp line) against one press onto the same module over Modbus TCP, and
// against libmodbus alone writing RTU frames through a socat pty bridge to
// the same raw port.
//
// A, rtutcp: uart_Open(""), qel_WriteDO, uart_Close on a module of an
//    rtutcp line: a fresh connection, the line's lock and record, one
//    Write Multiple Coils of 16 coils, its reply checked, the close.
// B, tcp: the same three calls on a module of a tcp line to the same
//    server: a fresh connection, the same request with its MBAP header.
// C, libmodbus RTU over socat: a new RTU context on the pty of a socat that
//    keeps one connection to the raw port, connect, modbus_write_bits of the
//    same 16 coils, close and free: what a master needed before rtutcp.
//
// The server is libmodbus in threads of this process, one context a
// connection, all on one store: Modbus TCP on one port, RTU frames on the
// other. A request goes out on an RTU line only once no alike reply can
// still come, three timeouts after the last alike one, so the presses go to
// eight modules in turn, with a pause between rounds outside the timing;
// every press is of a request the line has not had within its window.
// A, B and C take turns press by press, the order rotating; the medians of
// all presses of each side give the ratios.
#include "../common/Stats.h"

#include "qelsdk.h"

#include <benchmark/benchmark.h>
#include <modbus.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int modules = 8;   // each side's, in turn
constexpr int channels = 16; // module i on coils 16 i to 16 i + 15
// Long enough for a loaded machine; each module waits out its window
// between rounds, outside the timing.
constexpr int timeout_ms = 50;

// Libmodbus servers on free ports of 127.0.0.1, one for each framing, in
// one thread that serves every connection as its requests come, each
// connection with a context of its listener's framing.
class Servers {
public:
    explicit Servers(modbus_mapping_t* map) : m_map(map)
    {
        for (bool rtu_frames : {false, true}) {
            const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t size = sizeof address;
            if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
                listen(listener, 16) != 0 ||
                getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
                return;
            m_ends.push_back({listener, nullptr, rtu_frames});
            (rtu_frames ? m_raw_port : m_tcp_port) = ntohs(address.sin_port);
        }
        m_thread = std::thread([this] { Serve(); });
    }

    ~Servers()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (const End& end : m_ends) {
            if (end.context != nullptr) {
                modbus_set_socket(end.context, -1);
                modbus_free(end.context);
            }
            close(end.fd);
        }
    }

    // Modbus TCP, and RTU frames on TCP as a device server's raw port.
    int TcpPort() const { return m_tcp_port; }
    int RawPort() const { return m_raw_port; }

private:
    struct End {
        int fd;
        modbus_t* context; // nullptr: a listener
        bool rtu_frames;
    };

    void Serve()
    {
        std::uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
        while (!m_stop) {
            std::vector<pollfd> ready;
            for (const End& end : m_ends)
                ready.push_back({end.fd, POLLIN, 0});
            if (poll(ready.data(), ready.size(), 50) <= 0)
                continue;
            for (std::size_t i = 0; i < ready.size(); ++i) {
                if ((ready[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                    continue;
                End& end = m_ends[i];
                if (end.context == nullptr) {
                    Accept(end);
                } else if (const int got = modbus_receive(end.context, query); got > 0) {
                    modbus_reply(end.context, query, got, m_map);
                } else if (got < 0) {
                    // The client closed: that ends a press.
                    close(end.fd);
                    modbus_set_socket(end.context, -1);
                    modbus_free(end.context);
                    end.fd = -1;
                }
            }
            m_ends.erase(std::remove_if(m_ends.begin(), m_ends.end(), [](const End& e) { return e.fd < 0; }),
                         m_ends.end());
        }
    }

    void Accept(const End& listener)
    {
        const int client = accept(listener.fd, nullptr, nullptr);
        if (client < 0)
            return;
        // libmodbus has no RTU-over-TCP backend, but its RTU context reads
        // and writes whatever descriptor it is given.
        modbus_t* context =
            listener.rtu_frames ? modbus_new_rtu("/dev/null", 19200, 'N', 8, 1) : modbus_new_tcp("127.0.0.1", 0);
        modbus_set_slave(context, 1);
        modbus_set_socket(context, client);
        m_ends.push_back({client, context, listener.rtu_frames});
    }

    modbus_mapping_t* m_map;
    std::vector<End> m_ends;
    int m_tcp_port = 0;
    int m_raw_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

std::string bridge_tty;

// Writes 16 coils of module i with the library; rtutcp modules are slots 0
// to 7, tcp ones 8 to 15.
bool LibraryPress(int slot, std::uint32_t value)
{
    const QEL_HANDLE handle = uart_Open("");
    const bool written = qel_WriteDO(handle, slot, channels, value) == 1;
    uart_Close(handle);
    return written;
}

bool BridgePress(int module, std::uint32_t value)
{
    std::uint8_t bits[channels];
    for (int i = 0; i < channels; ++i)
        bits[i] = (value >> i) & 1u;
    modbus_t* context = modbus_new_rtu(bridge_tty.c_str(), 19200, 'N', 8, 1);
    modbus_set_slave(context, 1);
    modbus_set_response_timeout(context, 0, 500 * 1000);
    const bool written =
        modbus_connect(context) == 0 && modbus_write_bits(context, channels * module, channels, bits) == channels;
    modbus_close(context);
    modbus_free(context);
    return written;
}

enum Side { rtutcp, tcp, bridge, sides };
const char* const side_names[] = {"A rtutcp", "B tcp", "C libmodbus RTU over socat"};

std::vector<double> times[sides];

// One iteration: each side presses each module once, in turn; then a pause
// outside the timing lets the line's reply windows close.
void Round(benchmark::State& state)
{
    std::uint32_t value = 0x1234;
    int first = 0;
    for (auto _ : state) {
        for (int module = 0; module < modules; ++module) {
            value = value * 1103515245u + 12345u;
            first = (first + 1) % sides;
            for (int turn = 0; turn < sides; ++turn) {
                const Side side = static_cast<Side>((first + turn) % sides);
                const auto start = clock_type::now();
                const bool written = side == rtutcp ? LibraryPress(module, value & 0xffff)
                                     : side == tcp  ? LibraryPress(modules + module, value & 0xffff)
                                                    : BridgePress(module, value & 0xffff);
                const double ns = std::chrono::duration<double, std::nano>(clock_type::now() - start).count();
                if (!written) {
                    state.SkipWithError(side_names[side]);
                    return;
                }
                times[side].push_back(ns);
            }
        }
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(4 * timeout_ms + 10));
        state.ResumeTiming();
    }
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 7;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::atoi(argv[i] + 9);

    modbus_mapping_t* map = modbus_mapping_new(channels * modules, 0, 0, 0);
    // The state directory on a tmpfs, as $XDG_RUNTIME_DIR, the library's
    // default, is: the line's record is written on every press.
    char dir[] = "/dev/shm/kovra-bench-rtutcp-XXXXXX";
    char fallback[] = "/tmp/kovra-bench-rtutcp-XXXXXX";
    const char* made = mkdtemp(dir) != nullptr ? dir : mkdtemp(fallback);
    if (map == nullptr || made == nullptr) {
        std::perror("rtutcp_press_bench");
        return 1;
    }
    const std::string base = made;
    int status = 1;
    pid_t socat = -1;
    {
        Servers servers(map);
        if (servers.TcpPort() == 0 || servers.RawPort() == 0) {
            std::fprintf(stderr, "rtutcp_press_bench: no server: %s\n", std::strerror(errno));
            return 1;
        }
        bridge_tty = base + "/tty";
        socat = fork();
        if (socat == 0) {
            const std::string pty = "pty,raw,echo=0,link=" + bridge_tty;
            const std::string port = "tcp:127.0.0.1:" + std::to_string(servers.RawPort());
            execlp("socat", "socat", pty.c_str(), port.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        struct stat info {};
        for (int i = 0; i < 1000 && stat(bridge_tty.c_str(), &info) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));

        const std::string layout = base + "/layout";
        {
            std::ofstream file(layout);
            file << "bus gw rtutcp 127.0.0.1:" << servers.RawPort() << " timeout=" << timeout_ms << "\n";
            file << "bus plc tcp 127.0.0.1:" << servers.TcpPort() << " timeout=" << timeout_ms << "\n";
            for (int module = 0; module < modules; ++module) {
                file << module << " do " << channels << " @gw coil=" << channels * module << "\n";
                file << modules + module << " do " << channels << " @plc coil=" << channels * module << "\n";
            }
        }
        setenv("QELSDK_BACKPLANE", layout.c_str(), 1);
        setenv("QELSDK_STATE_DIR", (base + "/state").c_str(), 1);
        unsetenv("QELSDK_TRACE");
        unsetenv("QELSDK_BUS_TRACE");

        // Each side must reach the store, or it would time a refusal.
        const bool reached = LibraryPress(0, 0xa5a5) && map->tab_bits[0] == 1 && LibraryPress(modules, 0x5a5a) &&
                             map->tab_bits[0] == 0 && BridgePress(0, 0xa5a5) && map->tab_bits[0] == 1;
        if (!reached) {
            std::fprintf(stderr, "rtutcp_press_bench: a side's first write did not reach the server\n");
        } else {
            for (int round = 0; round < rounds; ++round)
                benchmark::RegisterBenchmark("rtutcp_tcp_socat", Round)->Iterations(4);
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            status = 0;
        }
        kill(socat, SIGTERM);
        waitpid(socat, nullptr, 0);
    }
    modbus_mapping_free(map);
    std::filesystem::remove_all(base);
    if (status != 0 || times[rtutcp].empty())
        return status;

    const double a = Median(times[rtutcp]);
    const double b = Median(times[tcp]);
    const double c = Median(times[bridge]);
    std::printf("\none press of 16 coils (FC15), %d rounds, %zu presses a side, turns rotating:\n", rounds,
                times[rtutcp].size());
    for (int side = 0; side < sides; ++side)
        std::printf("  %s: median %.1f us, p90 %.1f us\n", side_names[side], Median(times[side]) / 1000,
                    Percentile(times[side], 0.9) / 1000);
    std::printf("  A/B %.3f, A/C %.3f\n", a / b, a / c);
    PrintRow("one press, rtutcp against tcp, FC15 coils", FormatValue(a / 1000, "us"), FormatValue(b / 1000, "us"),
             a / b, 1.2);
    return 0;
}
