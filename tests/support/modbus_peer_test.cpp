// The test peer itself, checked with a second, independent client (Debian's
// mbpoll): what a client writes is what coils() reports, units keep stores
// of their own, and the behaviours really change what goes on the wire.
#include "ModbusPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

namespace {

using Clock = std::chrono::steady_clock;
using Make = std::function<std::unique_ptr<ModbusPeer>(ModbusPeerOptions)>;

struct Transport {
    const char* name;
    Make make;
};

struct ClientRun {
    int status = -1;
    std::string output;
    std::chrono::milliseconds took{0};
};

// mbpoll on the peer: unit, 0-based first coil, timeout in seconds, then
// "-c N" to read N coils or values to write.
ClientRun mbpoll(ModbusPeer& peer, bool rtu, int unit, int first, double timeout, const std::string& rest)
{
    std::string where = peer.where();
    std::string target;
    if (rtu) {
        target = "-m rtu -b 19200 -P even " + where;
    } else {
        const std::size_t colon = where.rfind(':');
        target = "-m tcp -p " + where.substr(colon + 1) + " " + where.substr(0, colon);
    }
    char options[96];
    std::snprintf(options, sizeof options, "mbpoll -1 -0 -t 0 -a %d -r %d -o %.2f ", unit, first, timeout);
    const std::string line = options + target + " " + rest + " 2>&1";
    ClientRun run;
    const auto start = Clock::now();
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        run.output += buffer;
    const int status = ::pclose(pipe);
    run.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::vector<bool> bits(const std::string& text)
{
    std::vector<bool> out;
    for (char c : text)
        out.push_back(c == '1');
    return out;
}

class ModbusPeerTest : public testing::TestWithParam<Transport> {
protected:
    bool rtu() const { return std::string(GetParam().name) == "rtu"; }
};

TEST_P(ModbusPeerTest, AWriteByAnotherClientIsInThatUnitsStoreOnly)
{
    auto peer = GetParam().make({{1, 3}, 64});
    const ClientRun write = mbpoll(*peer, rtu(), 3, 5, 1.0, "1 0 1");
    ASSERT_EQ(write.status, 0) << write.output;
    EXPECT_EQ(peer->coils(3, 4, 5), bits("01010"));
    EXPECT_EQ(peer->coils(1, 0, 64), std::vector<bool>(64, false));
    EXPECT_EQ(peer->requests_seen(), 1);

    // And the store is what a reading client gets.
    peer->set_coils(1, 60, bits("1001"));
    const ClientRun read = mbpoll(*peer, rtu(), 1, 60, 1.0, "-c 4");
    ASSERT_EQ(read.status, 0) << read.output;
    EXPECT_NE(read.output.find("[60]: \t1\n[61]: \t0\n[62]: \t0\n[63]: \t1\n"), std::string::npos)
        << read.output;
}

TEST_P(ModbusPeerTest, AnAbsentUnitIsSeenButNeverAnswers)
{
    auto peer = GetParam().make({{1}, 16});
    const ClientRun write = mbpoll(*peer, rtu(), 9, 0, 0.3, "1");
    EXPECT_NE(write.status, 0) << write.output;
    EXPECT_EQ(peer->requests_seen(), 1);
    EXPECT_EQ(peer->coils(1, 0, 1), bits("0"));
}

struct Refusal {
    Behaviour behaviour;
    const char* name;
};

TEST_P(ModbusPeerTest, SilentAndExceptionStoreNothingAndConfirmNothing)
{
    for (const Refusal refusal : {Refusal{Behaviour::silent, "silent"}, Refusal{Behaviour::exception, "exception"}}) {
        SCOPED_TRACE(refusal.name);
        auto peer = GetParam().make({{1}, 16});
        peer->behave(refusal.behaviour);
        const ClientRun write = mbpoll(*peer, rtu(), 1, 2, 0.3, "1 1");
        EXPECT_NE(write.status, 0) << write.output;
        EXPECT_EQ(peer->coils(1, 0, 4), bits("0000"));
        EXPECT_EQ(peer->requests_seen(), 1);
        // Back to normal, the same write goes through.
        peer->behave(Behaviour::normal);
        EXPECT_EQ(mbpoll(*peer, rtu(), 1, 2, 1.0, "1 1").status, 0);
        EXPECT_EQ(peer->coils(1, 0, 4), bits("0011"));
    }
}

TEST_P(ModbusPeerTest, LateAnswersComeAfterTheDelayAndAClientThatGaveUpMissesThem)
{
    auto peer = GetParam().make({{1}, 16});
    peer->behave(Behaviour::late, 400);
    const ClientRun patient = mbpoll(*peer, rtu(), 1, 0, 3.0, "1");
    EXPECT_EQ(patient.status, 0) << patient.output;
    EXPECT_GE(patient.took.count(), 400);

    const ClientRun hasty = mbpoll(*peer, rtu(), 1, 1, 0.1, "1");
    EXPECT_NE(hasty.status, 0) << hasty.output;
    EXPECT_EQ(peer->coils(1, 0, 2), bits("10"));
    // The late write lands when its answer goes out.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(peer->coils(1, 0, 2), bits("11"));
}

TEST_P(ModbusPeerTest, AKilledServerAnswersNoClientAndNoControl)
{
    auto peer = GetParam().make({{1}, 16});
    ASSERT_EQ(mbpoll(*peer, rtu(), 1, 0, 1.0, "1").status, 0);
    peer->kill();
    const ClientRun write = mbpoll(*peer, rtu(), 1, 0, 0.3, "0");
    EXPECT_NE(write.status, 0) << write.output;
    EXPECT_THROW(peer->coils(1, 0, 1), std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(Transports, ModbusPeerTest,
                         testing::Values(Transport{"tcp", [](ModbusPeerOptions o) { return ModbusPeer::tcp(o); }},
                                         Transport{"rtu", [](ModbusPeerOptions o) { return ModbusPeer::rtu(o); }}),
                         [](const testing::TestParamInfo<Transport>& info) { return std::string(info.param.name); });

} // namespace
