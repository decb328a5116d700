// One button press: RunOutputCommand against the I/O library's own three
// calls for the same write (uart_Open(""), the write, uart_Close), on the
// real stand-in library with its default layout in a state directory of
// its own. Each pair runs A B A B over several rounds; the medians of the
// rounds give the ratio.
#include "../common/Collector.h"
#include "../common/Stats.h"

#include "OutputCommand.h"
#include "qelsdk.h"
#include "resource.h"

#include "framework/MessageBox.h"

#include <benchmark/benchmark.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

int messageBoxes = 0;

// The three fields, as the dialog would give them.
class Fields final : public FieldSource {
public:
    Fields(const char16_t* slot, const char16_t* totalChannel, const char16_t* doValue)
        : m_slot(slot), m_totalChannel(totalChannel), m_doValue(doValue)
    {
    }

    int GetDlgItemText(int nID, LPTSTR lpStr, int nMaxCount) const override
    {
        const std::u16string& text = TextOf(nID);
        const int count = std::min(static_cast<int>(text.size()), nMaxCount - 1);
        std::copy_n(text.data(), count, lpStr);
        lpStr[count] = 0;
        return count;
    }

    int GetDlgItemText(int nID, CString& rString) const override
    {
        const std::u16string& text = TextOf(nID);
        rString.SetString(text.data(), static_cast<int>(text.size()));
        return rString.GetLength();
    }

private:
    const std::u16string& TextOf(int id) const
    {
        static const std::u16string none;
        return id == IDC_SLOT ? m_slot : id == IDC_TOTAL_CHANNEL ? m_totalChannel : id == IDC_DO_VALUE ? m_doValue : none;
    }

    std::u16string m_slot, m_totalChannel, m_doValue;
};

using Write = int32_t (*)(QEL_HANDLE, int32_t, int32_t, uint32_t);

struct Case {
    const char* name;
    OutputCommand command;
    Write write;
    int32_t slot, channels;
    uint32_t value;
    Fields fields;
};

// The default layout has the digital-only module of 16 channels in slot 1
// and a multi-function one of 8 channels in slot 5: every write succeeds.
std::vector<Case>& Cases()
{
    static std::vector<Case> cases = {
        {"WriteDo", OutputCommand::WriteDo, qel_WriteDO, 1, 16, 0xff, Fields(u"1", u"16", u"ff")},
        {"Clear", OutputCommand::Clear, qel_WriteDO, 1, 16, 0, Fields(u"1", u"16", u"ff")},
        {"WriteDoMf", OutputCommand::WriteDoMf, qel_WriteDO_MF, 5, 8, 0xff, Fields(u"5", u"8", u"ff")},
        {"ClearMf", OutputCommand::ClearMf, qel_WriteDO_MF, 5, 8, 0, Fields(u"5", u"8", u"ff")},
    };
    return cases;
}

void Press(benchmark::State& state, const Case* c)
{
    for (auto _ : state)
        RunOutputCommand(c->command, c->fields);
}

void LibraryAlone(benchmark::State& state, const Case* c)
{
    for (auto _ : state) {
        const QEL_HANDLE port = uart_Open("");
        benchmark::DoNotOptimize(c->write(port, c->slot, c->channels, c->value));
        uart_Close(port);
    }
}

}  // namespace

// The message box of the core services; a successful write shows none.
int MessageBox(HWND, LPCTSTR, LPCTSTR, UINT)
{
    ++messageBoxes;
    return IDOK;
}

int main(int argc, char** argv)
{
    int rounds = 7;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::atoi(argv[i] + 9);

    char stateDir[] = "/tmp/kovra-bench-press-XXXXXX";
    if (mkdtemp(stateDir) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    setenv("QELSDK_STATE_DIR", stateDir, 1);
    unsetenv("QELSDK_BACKPLANE");
    unsetenv("QELSDK_TRACE");

    // Every case must write, so that no run measures a refusal.
    for (const Case& c : Cases()) {
        const QEL_HANDLE port = uart_Open("");
        const int32_t written = c.write(port, c.slot, c.channels, c.value);
        uart_Close(port);
        if (written != 1) {
            std::fprintf(stderr, "press_bench: the %s write fails on this backplane\n", c.name);
            return 1;
        }
    }

    for (int round = 0; round < rounds; ++round)
        for (const Case& c : Cases()) {
            benchmark::RegisterBenchmark((std::string("press/") + c.name).c_str(), Press, &c);
            benchmark::RegisterBenchmark((std::string("library/") + c.name).c_str(), LibraryAlone, &c);
        }
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    std::filesystem::remove_all(stateDir);

    if (messageBoxes != 0) {
        std::fprintf(stderr, "press_bench: %d writes failed\n", messageBoxes);
        return 1;
    }
    std::printf("\none press, %d rounds A B A B; A = RunOutputCommand, B = the library's three calls alone\n",
                rounds);
    std::printf("  %-12s %12s %12s %8s\n", "command", "A median ns", "B median ns", "A/B");
    for (const Case& c : Cases()) {
        const double a = Median(collector.times[std::string("press/") + c.name]);
        const double b = Median(collector.times[std::string("library/") + c.name]);
        std::printf("  %-12s %12.1f %12.1f %8.3f\n", c.name, a, b, a / b);
        PrintRow(std::string("one press, ") + c.name, FormatValue(a / 1000, "us"), FormatValue(b / 1000, "us"), a / b,
                 1.2);
    }
    return 0;
}
