// One press onto a Modbus TCP module on 127.0.0.1: the I/O library's three
// calls (uart_Open(""), qel_WriteDO, uart_Close) against the same connect,
// one Write Multiple Coils and close done directly with libmodbus. Both talk
// to one libmodbus server in a thread of this process, so the server's own
// speed is the same on both sides. Each pair runs A B A B over several
// rounds; the medians of the rounds give the ratio.
#include "../common/Collector.h"
#include "../common/Stats.h"

#include "qelsdk.h"

#include <benchmark/benchmark.h>
#include <modbus.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int channels = 16;
constexpr std::uint32_t value = 0xa5a5;

// A Modbus TCP server on a free port of 127.0.0.1 that serves one
// connection after the other, as presses come.
class Server {
public:
    Server()
        : m_context(modbus_new_tcp("127.0.0.1", 0)), m_map(modbus_mapping_new(2048, 0, 0, 0))
    {
        if (m_context == nullptr || m_map == nullptr)
            return;
        m_listener = modbus_tcp_listen(m_context, 4);
        sockaddr_in address{};
        socklen_t size = sizeof address;
        if (m_listener < 0 || getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }

    ~Server()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            close(m_listener);
        modbus_mapping_free(m_map);
        modbus_free(m_context);
    }

    int Port() const { return m_port; }
    std::uint8_t Coil(int address) const { return m_map->tab_bits[address]; }

private:
    void Serve()
    {
        std::uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
        while (!m_stop) {
            pollfd wait{m_listener, POLLIN, 0};
            if (poll(&wait, 1, 50) <= 0)
                continue;
            const int client = accept(m_listener, nullptr, nullptr);
            if (client < 0)
                continue;
            modbus_set_socket(m_context, client);
            // Until the client closes: that ends a press.
            for (int got; (got = modbus_receive(m_context, query)) >= 0;)
                if (got > 0)
                    modbus_reply(m_context, query, got, m_map);
            close(client);
        }
    }

    modbus_t* m_context;
    modbus_mapping_t* m_map;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

int port = 0;

void Library(benchmark::State& state)
{
    for (auto _ : state) {
        const QEL_HANDLE handle = uart_Open("");
        if (qel_WriteDO(handle, 1, channels, value) != 1)
            state.SkipWithError("qel_WriteDO failed");
        uart_Close(handle);
    }
}

// libmodbus alone; by_name resolves the host as a name would be (the
// protocol-independent context), else it takes the IPv4 address as is.
void Libmodbus(benchmark::State& state, bool by_name)
{
    std::uint8_t bits[channels];
    for (int i = 0; i < channels; ++i)
        bits[i] = (value >> i) & 1u;
    const std::string service = std::to_string(port);
    for (auto _ : state) {
        modbus_t* context =
            by_name ? modbus_new_tcp_pi("127.0.0.1", service.c_str()) : modbus_new_tcp("127.0.0.1", port);
        modbus_set_response_timeout(context, 0, 500 * 1000);
        if (modbus_connect(context) != 0 || modbus_write_bits(context, 0, channels, bits) != channels)
            state.SkipWithError("libmodbus write failed");
        modbus_close(context);
        modbus_free(context);
    }
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 7;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::atoi(argv[i] + 9);

    Server server;
    if (server.Port() == 0) {
        std::fprintf(stderr, "bus_press_bench: no Modbus server: %s\n", std::strerror(errno));
        return 1;
    }
    port = server.Port();

    char dir[] = "/tmp/kovra-bench-bus-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string layout = std::string(dir) + "/layout";
    std::ofstream(layout) << "bus plc tcp 127.0.0.1:" << port << "\n1 do " << channels << " @plc unit=1 coil=0\n";
    setenv("QELSDK_BACKPLANE", layout.c_str(), 1);
    setenv("QELSDK_STATE_DIR", dir, 1);
    unsetenv("QELSDK_TRACE");

    // The library's write must land, or A would measure a refusal.
    const QEL_HANDLE handle = uart_Open("");
    const int32_t written = qel_WriteDO(handle, 1, channels, value);
    uart_Close(handle);
    if (written != 1 || server.Coil(0) != 1 || server.Coil(1) != 0) {
        std::fprintf(stderr, "bus_press_bench: the library's write did not reach the server\n");
        return 1;
    }

    for (int round = 0; round < rounds; ++round) {
        benchmark::RegisterBenchmark("bus/library", Library);
        benchmark::RegisterBenchmark("bus/libmodbus", Libmodbus, false);
        benchmark::RegisterBenchmark("bus/libmodbus_pi", Libmodbus, true);
    }
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    std::filesystem::remove_all(dir);

    const double a = Median(collector.times["bus/library"]);
    const double b = Median(collector.times["bus/libmodbus"]);
    std::printf("\none press onto a Modbus TCP module, %d rounds A B A B; A = the library's three calls,"
                " B = libmodbus connect, write, close\n",
                rounds);
    const double pi = Median(collector.times["bus/libmodbus_pi"]);
    std::printf("  A median %.1f ns, B median %.1f ns, A/B %.3f\n", a, b, a / b);
    std::printf("  libmodbus resolving the host (modbus_new_tcp_pi) median %.1f ns, A/that %.3f\n", pi, a / pi);
    PrintRow("one press, Modbus TCP", FormatValue(a / 1000, "us"), FormatValue(b / 1000, "us"), a / b, 1.2);
    return 0;
}
