// Presses one module's write again and again in one long-lived process, as
// the dialog does: open, one write, close. Each press goes to the record
// file as two lines for the soak's checker, one as it starts and one once
// it is over:
//   begin INDEX VALUE START_NS
//   press INDEX VALUE RESULT START_NS END_NS [WHAT THE LIBRARY SAID]
// with the times from steady_clock, and the process's descriptors and
// resident memory before its first press, after it and after the last:
//   resources start|warm|end DESCRIPTORS BYTES
// A press begun and never over was killed. A presser started with FIRST
// takes over from one killed before press FIRST: it draws the same values,
// presses from FIRST on and adds to the record.
// Usage: soak_presser PRESSES SEED SLOT do|mf CHANNELS RECORD [FIRST]
#include "qelsdk.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include <dirent.h>
#include <unistd.h>

namespace {

long long now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int open_descriptors()
{
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    int count = 0;
    while (const dirent* entry = readdir(dir))
        count += entry->d_name[0] != '.';
    closedir(dir);
    return count - 1; // the directory's own
}

long resident_bytes()
{
    FILE* statm = std::fopen("/proc/self/statm", "r");
    long size = 0, resident = -1;
    if (statm != nullptr) {
        if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2)
            resident = -1;
        std::fclose(statm);
    }
    return resident < 0 ? -1 : resident * sysconf(_SC_PAGESIZE);
}

// The library's stderr goes to a file of its own, read after each press,
// so that a failure's record says why.
class Capture {
public:
    Capture() : file_(std::tmpfile())
    {
        if (file_ != nullptr)
            dup2(fileno(file_), STDERR_FILENO);
    }
    bool ok() const { return file_ != nullptr; }

    // What came since the last call, on one line.
    std::string take()
    {
        std::string text;
        char buffer[512];
        ssize_t got;
        while ((got = pread(fileno(file_), buffer, sizeof buffer, offset_)) > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
            offset_ += got;
        }
        for (char& c : text)
            c = c == '\n' ? ' ' : c;
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return text;
    }

private:
    FILE* file_;
    off_t offset_ = 0;
};

void resources(FILE* out, const char* when)
{
    std::fprintf(out, "resources %s %d %ld\n", when, open_descriptors(), resident_bytes());
}

} // namespace

int main(int argc, char** argv)
{
    if ((argc != 7 && argc != 8) ||
        (std::strcmp(argv[4], "do") != 0 && std::strcmp(argv[4], "mf") != 0)) {
        std::fprintf(stderr, "usage: soak_presser PRESSES SEED SLOT do|mf CHANNELS RECORD [FIRST]\n");
        return 2;
    }
    const long presses = std::atol(argv[1]);
    const long first = argc == 8 ? std::atol(argv[7]) : 0;
    std::mt19937 values(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)));
    const int slot = std::atoi(argv[3]);
    const auto write = std::strcmp(argv[4], "mf") == 0 ? qel_WriteDO_MF : qel_WriteDO;
    const int channels = std::atoi(argv[5]);
    // Appended to, a line at a time: the runner adds its own lines (when it
    // paused or killed a presser) and a killed presser loses none of its.
    FILE* out = std::fopen(argv[6], "a");
    if (out == nullptr || setvbuf(out, nullptr, _IOLBF, 0) != 0) {
        std::perror(argv[6]);
        return 2;
    }
    Capture capture;
    if (!capture.ok()) {
        std::perror("tmpfile");
        return 2;
    }
    const std::uint32_t mask = channels >= 32 ? ~0u : (1u << channels) - 1u;

    resources(out, "start");
    std::uint32_t last = 0, before = 0; // the module's coils start cleared
    for (long i = 0; i < presses; ++i) {
        // A value the module does not hold yet, so that a stale reply to
        // the last write can never pass for this one on the module; after
        // a killed press it holds that press's value or the one before.
        std::uint32_t value;
        do
            value = values();
        while ((value & mask) == (last & mask) || (value & mask) == (before & mask));
        before = last;
        last = value;
        if (i < first)
            continue;

        const long long start = now_ns();
        std::fprintf(out, "begin %ld 0x%08x %lld\n", i, value, start);
        const QEL_HANDLE port = uart_Open("");
        const int result = write(port, slot, channels, value);
        uart_Close(port);
        const long long end = now_ns();
        const std::string said = capture.take();
        std::fprintf(out, "press %ld 0x%08x %d %lld %lld %s\n", i, value, result, start, end, said.c_str());
        if (i == first)
            resources(out, "warm");
    }
    if (first >= presses)
        resources(out, "warm");
    resources(out, "end");
    return std::fclose(out) == 0 ? 0 : 1;
}
