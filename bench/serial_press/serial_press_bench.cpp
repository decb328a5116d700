// One press onto a Modbus RTU module on a serial line (a pty), against
// libmodbus alone doing the same request.
//
// A, the library: uart_Open(""), qel_WriteDO, uart_Close: it takes the
// line's lock, reads the line's record, notes the request in flight,
// sends it, waits until it has left, notes its reply window, and checks the
// echo. B, libmodbus alone: a new RTU context on the same device, connect,
// modbus_write_bits of the same 16 coils, close and free.
//
// Both talk to one libmodbus server on the pty's other end, in a thread of
// this process. A and B take turns press by press, A B then B A, each press
// timed on its own; between pairs the benchmark sleeps out the request's
// reply window, so that A's time is the press itself, not the wait for an
// earlier reply that a quick second press to the same module must make.
#include "../common/Stats.h"

#include "qelsdk.h"

#include <modbus.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int timeout_ms = 20;
constexpr int channels = 16;
constexpr std::uint32_t value = 0xa5a5;

// A libmodbus RTU server on the master end of a fresh pty.
class Server {
public:
    Server() : m_context(modbus_new_rtu("/dev/null", 19200, 'N', 8, 1)), m_map(modbus_mapping_new(64, 0, 0, 0))
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_context == nullptr || m_map == nullptr || m_master < 0 || grantpt(m_master) != 0 ||
            unlockpt(m_master) != 0)
            return;
        m_device = ptsname(m_master);
        // Held open, so that the line never hangs up between presses.
        m_slave = open(m_device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        if (m_slave < 0 || tcgetattr(m_slave, &raw) != 0)
            return;
        cfmakeraw(&raw);
        tcsetattr(m_slave, TCSANOW, &raw);
        modbus_set_slave(m_context, 1);
        modbus_set_socket(m_context, m_master);
        m_thread = std::thread([this] { Serve(); });
    }

    ~Server()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        modbus_mapping_free(m_map);
        // The server's socket is the master, closed here.
        modbus_set_socket(m_context, -1);
        modbus_free(m_context);
        if (m_slave >= 0)
            close(m_slave);
        if (m_master >= 0)
            close(m_master);
    }

    const std::string& Device() const { return m_device; }
    bool Serving() const { return m_thread.joinable(); }

    std::uint32_t Coils() const
    {
        std::uint32_t bits = 0;
        for (int i = 0; i < channels; ++i)
            bits |= std::uint32_t{m_map->tab_bits[i] != 0} << i;
        return bits;
    }
    void Clear() { std::memset(m_map->tab_bits, 0, static_cast<std::size_t>(m_map->nb_bits)); }

private:
    void Serve()
    {
        std::uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
        while (!m_stop) {
            pollfd wait{m_master, POLLIN, 0};
            if (poll(&wait, 1, 50) <= 0)
                continue;
            const int got = modbus_receive(m_context, query);
            if (got > 0)
                modbus_reply(m_context, query, got, m_map);
        }
    }

    modbus_t* m_context;
    modbus_mapping_t* m_map;
    int m_master = -1;
    int m_slave = -1;
    std::string m_device;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

bool LibraryPress()
{
    const QEL_HANDLE handle = uart_Open("");
    const bool written = qel_WriteDO(handle, 1, channels, value) == 1;
    uart_Close(handle);
    return written;
}

bool AlonePress(const std::string& device)
{
    std::uint8_t bits[channels];
    for (int i = 0; i < channels; ++i)
        bits[i] = (value >> i) & 1u;
    modbus_t* context = modbus_new_rtu(device.c_str(), 19200, 'N', 8, 1);
    modbus_set_response_timeout(context, 0, timeout_ms * 1000);
    modbus_set_slave(context, 1);
    const bool written = modbus_connect(context) == 0 && modbus_write_bits(context, 0, channels, bits) == channels;
    modbus_close(context);
    modbus_free(context);
    return written;
}

} // namespace

int main(int argc, char** argv)
{
    int pairs = 200;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--pairs=", 8) == 0)
            pairs = std::atoi(argv[i] + 8);

    Server server;
    if (!server.Serving()) {
        std::fprintf(stderr, "serial_press_bench: no pty for the server\n");
        return 1;
    }
    char dir[] = "/tmp/kovra-bench-serial-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string layout = std::string(dir) + "/layout";
    {
        std::ofstream file(layout);
        file << "bus line rtu " << server.Device() << " 19200 8N1 timeout=" << timeout_ms << "\n";
        file << "1 do " << channels << " @line unit=1 coil=0\n";
    }
    setenv("QELSDK_BACKPLANE", layout.c_str(), 1);
    setenv("QELSDK_STATE_DIR", dir, 1);
    unsetenv("QELSDK_TRACE");
    unsetenv("QELSDK_BUS_TRACE");

    server.Clear();
    if (!LibraryPress() || server.Coils() != value) {
        std::fprintf(stderr, "serial_press_bench: the library's write did not reach the server\n");
        std::filesystem::remove_all(dir);
        return 1;
    }
    // Three timeouts and one byte timeout, and some to spare.
    const auto window = std::chrono::milliseconds(4 * timeout_ms + 10);
    std::vector<double> library, alone;
    for (int i = 0; i < pairs; ++i) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool on_library = (i % 2 == 0) == (turn == 0);
            std::this_thread::sleep_for(window);
            const auto start = clock_type::now();
            const bool written = on_library ? LibraryPress() : AlonePress(server.Device());
            const double us = std::chrono::duration<double, std::micro>(clock_type::now() - start).count();
            if (!written) {
                std::fprintf(stderr, "serial_press_bench: %s failed\n", on_library ? "qel_WriteDO" : "libmodbus");
                std::filesystem::remove_all(dir);
                return 1;
            }
            (on_library ? library : alone).push_back(us);
        }
    }
    std::filesystem::remove_all(dir);
    const double a = Median(library);
    const double b = Median(alone);
    std::printf("one press onto a Modbus RTU module on a pty, FC15 16 coils, timeout %d ms, %d pairs, A B then B A;"
                " A = the library's three calls, B = libmodbus connect, modbus_write_bits, close\n"
                "  A median %.1f us, p90 %.1f us; B median %.1f us, p90 %.1f us; A/B %.3f\n",
                timeout_ms, pairs, a, Percentile(library, 0.9), b, Percentile(alone, 0.9), a / b);
    PrintRow("one press, Modbus RTU, FC15 coils", FormatValue(a, "us"), FormatValue(b, "us"), a / b, 1.5);
    return 0;
}
