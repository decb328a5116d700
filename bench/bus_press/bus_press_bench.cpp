// One press onto a Modbus TCP module on 127.0.0.1, for each way a module
// takes its outputs, against libmodbus alone doing the same requests.
//
// A, the library: uart_Open(""), qel_WriteDO, uart_Close. The port opens
// no connection; the write connects, sends the module's requests on that
// one connection and checks each reply; the close drops the connection.
// So every press is a fresh connection.
//
// B, libmodbus alone: a new context, connect, the same requests with the
// libmodbus call for each, close and free. So every press is a fresh
// connection too, with the same requests on it:
//   coils     one Write Multiple Coils (fc=15) of 16 coils: modbus_write_bits
//   registers one Write Multiple Registers (fc=16) of the one register that
//             holds 16 channels: modbus_write_registers
//   single    8 Write Single Coils (fc=5), one a channel: 8 modbus_write_bit
//
// Both talk to one libmodbus server in a thread of this process, so the
// server's own speed is the same on both sides. A and B take turns press
// by press, A B then B A, each press timed on its own: a busy machine
// slows both alike, where whole runs one after the other drift apart. The
// medians of all presses of each side give the ratio.
#include "../common/Stats.h"

#include "qelsdk.h"

#include <benchmark/benchmark.h>
#include <modbus.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A Modbus TCP server on a free port of 127.0.0.1 that serves one
// connection after the other, as presses come.
class Server {
public:
    Server()
        : m_context(modbus_new_tcp("127.0.0.1", 0)), m_map(modbus_mapping_new(2048, 0, 64, 0))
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

    // The low count bits: coils first .. first + count - 1, bit i from coil
    // first + i.
    std::uint32_t Coils(int first, int count) const
    {
        std::uint32_t bits = 0;
        for (int i = 0; i < count; ++i)
            bits |= std::uint32_t{m_map->tab_bits[first + i] != 0} << i;
        return bits;
    }
    std::uint16_t Register(int address) const { return m_map->tab_registers[address]; }

    // Zeroes what the check before the rounds looks at, so that a value
    // seen there was written by the library.
    void Clear()
    {
        std::memset(m_map->tab_bits, 0, static_cast<std::size_t>(m_map->nb_bits));
        std::memset(m_map->tab_registers, 0, sizeof(std::uint16_t) * static_cast<std::size_t>(m_map->nb_registers));
    }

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

// How one module takes its outputs, with the same requests done by
// libmodbus alone.
enum class Requests { coils, registers, single_coils };

struct Module {
    const char* name;      // the benchmark's name
    const char* row;       // the table's row
    const char* what;      // B's requests, for the summary
    int slot;
    int channels;
    int address;           // of the first coil or the register
    const char* words;     // the layout line's mapping words
    Requests requests;
    std::uint32_t value;
};

const Module modules[] = {
    {"coils", "one press, Modbus TCP, FC15 coils", "modbus_write_bits of 16 coils", 1, 16, 0, "coil=0",
     Requests::coils, 0xa5a5},
    {"registers", "one press, Modbus TCP, FC16 register", "modbus_write_registers of 1 register", 2, 16, 0,
     "reg=0", Requests::registers, 0x5a5a},
    {"single", "one press, Modbus TCP, FC5 x 8 coils", "8 modbus_write_bit on one connection", 3, 8, 100,
     "coil=100 fc=5", Requests::single_coils, 0xa5},
};

int port = 0;

bool LibraryPress(const Module& m)
{
    const QEL_HANDLE handle = uart_Open("");
    const bool written = qel_WriteDO(handle, m.slot, m.channels, m.value) == 1;
    uart_Close(handle);
    return written;
}

// The module's requests on a connected context; true when each was taken.
bool WriteAlone(modbus_t* context, const Module& m, const std::uint8_t* bits, const std::uint16_t* registers)
{
    switch (m.requests) {
    case Requests::coils:
        return modbus_write_bits(context, m.address, m.channels, bits) == m.channels;
    case Requests::registers: {
        const int count = (m.channels + 15) / 16;
        return modbus_write_registers(context, m.address, count, registers) == count;
    }
    case Requests::single_coils:
        for (int i = 0; i < m.channels; ++i)
            if (modbus_write_bit(context, m.address + i, bits[i]) != 1)
                return false;
        return true;
    }
    return false;
}

// libmodbus alone; by_name resolves the host as a name would be (the
// protocol-independent context), else it takes the IPv4 address as is.
bool AlonePress(const Module& m, bool by_name)
{
    std::uint8_t bits[32];
    for (int i = 0; i < m.channels; ++i)
        bits[i] = (m.value >> i) & 1u;
    const std::uint16_t registers[2] = {static_cast<std::uint16_t>(m.value),
                                        static_cast<std::uint16_t>(m.value >> 16)};
    modbus_t* context = by_name ? modbus_new_tcp_pi("127.0.0.1", std::to_string(port).c_str())
                                : modbus_new_tcp("127.0.0.1", port);
    modbus_set_response_timeout(context, 0, 500 * 1000);
    // The unit the layout names, as in the library's requests.
    modbus_set_slave(context, 1);
    const bool written = modbus_connect(context) == 0 && WriteAlone(context, m, bits, registers);
    modbus_close(context);
    modbus_free(context);
    return written;
}

// Each press's time in ns, side by side: library[i] and alone[i] ran next
// to each other.
struct Presses {
    std::vector<double> library;
    std::vector<double> alone;
};

std::map<std::string, Presses> presses;

// One iteration is one press of each side, the first side taking turns.
void Pair(benchmark::State& state, const Module* m, bool by_name)
{
    using clock = std::chrono::steady_clock;
    Presses& times = presses[std::string(m->name) + (by_name ? "_by_name" : "")];
    double library = 0;
    double alone = 0;
    bool library_first = false;
    for (auto _ : state) {
        library_first = !library_first;
        for (int turn = 0; turn < 2; ++turn) {
            const bool on_library = library_first == (turn == 0);
            const auto start = clock::now();
            const bool written = on_library ? LibraryPress(*m) : AlonePress(*m, by_name);
            const double ns = std::chrono::duration<double, std::nano>(clock::now() - start).count();
            if (!written) {
                state.SkipWithError(on_library ? "qel_WriteDO failed" : "libmodbus write failed");
                return;
            }
            (on_library ? times.library : times.alone).push_back(ns);
            (on_library ? library : alone) += ns / 1000;
        }
    }
    state.counters["A_us"] = benchmark::Counter(library, benchmark::Counter::kAvgIterations);
    state.counters["B_us"] = benchmark::Counter(alone, benchmark::Counter::kAvgIterations);
}

// What the server holds where m writes.
std::uint32_t Held(const Server& server, const Module& m)
{
    if (m.requests == Requests::registers)
        return server.Register(m.address);
    return server.Coils(m.address, m.channels);
}

// The median of each press's A/B with the press of the other side next to it.
double PairedRatio(const Presses& p)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < p.library.size() && i < p.alone.size(); ++i)
        ratios.push_back(p.library[i] / p.alone[i]);
    return Median(ratios);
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
    // One layout for every module, so one file is read and kept.
    const std::string layout = std::string(dir) + "/layout";
    {
        std::ofstream file(layout);
        file << "bus plc tcp 127.0.0.1:" << port << "\n";
        for (const Module& m : modules)
            file << m.slot << " do " << m.channels << " @plc unit=1 " << m.words << "\n";
    }
    setenv("QELSDK_BACKPLANE", layout.c_str(), 1);
    setenv("QELSDK_STATE_DIR", dir, 1);
    unsetenv("QELSDK_TRACE");
    unsetenv("QELSDK_BUS_TRACE");

    // Each library write must land, or A would measure a refusal.
    server.Clear();
    for (const Module& m : modules) {
        const QEL_HANDLE handle = uart_Open("");
        const int32_t written = qel_WriteDO(handle, m.slot, m.channels, m.value);
        uart_Close(handle);
        if (written != 1 || Held(server, m) != m.value) {
            std::fprintf(stderr, "bus_press_bench: the library's write to slot %d (%s) did not reach the server\n",
                         m.slot, m.words);
            std::filesystem::remove_all(dir);
            return 1;
        }
    }

    for (int round = 0; round < rounds; ++round) {
        for (const Module& m : modules)
            benchmark::RegisterBenchmark(m.name, Pair, &m, false);
        benchmark::RegisterBenchmark("coils_by_name", Pair, &modules[0], true);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(dir);

    std::printf("\none press onto a Modbus TCP module, %d rounds, A and B press by press, A B then B A;"
                " A = the library's three calls, B = libmodbus connect, the same requests, close\n",
                rounds);
    for (const Module& m : modules) {
        const Presses& p = presses[m.name];
        // Left out by --benchmark_filter.
        if (p.library.empty())
            continue;
        const double a = Median(p.library);
        const double b = Median(p.alone);
        std::printf("  %s (B: %s), %zu presses each: A median %.1f ns, B median %.1f ns, A/B %.3f,"
                    " median of each press's A/B %.3f\n",
                    m.name, m.what, p.library.size(), a, b, a / b, PairedRatio(p));
        PrintRow(m.row, FormatValue(a / 1000, "us"), FormatValue(b / 1000, "us"), a / b, 1.2);
    }
    const Presses& p = presses["coils_by_name"];
    if (p.library.empty())
        return 0;
    const double a = Median(p.library);
    const double pi = Median(p.alone);
    std::printf("  coils against libmodbus resolving the host (modbus_new_tcp_pi): A median %.1f ns,"
                " that median %.1f ns, A/that %.3f\n",
                a, pi, a / pi);
    return 0;
}
