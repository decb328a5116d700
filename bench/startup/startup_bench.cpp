// Start-up of kovra_do (A) against the bare Qt dialog (B): from the spawn to
// the first painted frame, from the spawn to the exit, and the peak resident
// set. Runs alternate A B A B so that drift of the machine falls on both.
//
//   startup_bench --kovra PATH --floor PATH --plugins DIR --platform NAME [--runs N] [--warmup N]
//                 [--wrap WORD]...   (a command both programs are started through, one word each)
//                 [--label NAME]     (the rows' name for the platform, default NAME of --platform)
//                 [--floor-env NAME=VALUE]...  (set for the bare dialog alone, e.g. an input method)
//
// The platform is "offscreen" or "xcb" (then on $DISPLAY). The paint probe
// plugin in DIR/generic reports the first frame and ends the program.
#include "../common/Stats.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Launches one program at a time with a pipe on a fixed descriptor, reads the probe's text report
// from it, then reaps the child for its exit time and resource usage. Before timing anything, main
// launches kovra_do for its layout, passes the parsed rectangles to the bare dialog as arguments
// and launches that one to check that the two agree. Warm-up launches follow and their results are
// dropped; the timed pairs then fill one vector per measure and side, from which the medians and
// ratios are printed. A failed step goes through Fail and ends the benchmark, so a broken launch
// adds no sample.
extern char** environ;

namespace {

// The child finds its end of the pipe under this number, which ChildEnvironment also puts into
// KOVRA_BENCH_PAINT_FD; the two must agree or the report goes nowhere.
constexpr int probeFd = 100;

struct Options {
    std::string kovra, floor, plugins, platform, label;
    // A command that starts both programs, e.g. on a stand-in screen.
    std::vector<std::string> wrap;
    // The bare dialog's own additions to the environment.
    std::vector<std::string> floorEnv;
    int runs = 30;
    int warmup = 3;
};

struct Run {
    double paintMs = 0;  // spawn to the first frame painted and flushed
    double exitMs = 0;   // spawn to the process reaped
    double rssMiB = 0;
    double cpuMs = 0;    // user and system time of all its threads
    std::string report;  // what the probe wrote
};

// The probe reads the same CLOCK_MONOTONIC in its own process. That clock is shared by all
// processes of the machine, which is what lets SpawnOnce subtract its start from the probe's paint
// time.
long long MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "startup_bench: %s\n", what.c_str());
    std::exit(1);
}

// Copies this process's environment without the variables set below, then adds them afresh.
// Without the removal a name could appear twice and the child might read the inherited value.
// KOVRA_BENCH_LAYOUT has to go even when it is not set again, because the probe tests its presence
// and not its value.
std::vector<std::string> ChildEnvironment(const Options& options, const std::string& stateDir, bool layout)
{
    // Each name keeps its equals sign, so the prefix comparison matches that variable alone and
    // not a longer name that begins the same way.
    const char* replaced[] = {"QT_QPA_PLATFORM=", "QT_PLUGIN_PATH=", "QT_QPA_GENERIC_PLUGINS=",
                              "KOVRA_BENCH_PAINT_FD=", "KOVRA_BENCH_LAYOUT=", "QELSDK_STATE_DIR="};
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const bool drop = std::any_of(std::begin(replaced), std::end(replaced),
                                      [&](const char* name) { return std::strncmp(*e, name, std::strlen(name)) == 0; });
        if (!drop)
            env.emplace_back(*e);
    }
    env.push_back("QT_QPA_PLATFORM=" + options.platform);
    env.push_back("QT_PLUGIN_PATH=" + options.plugins);
    env.push_back("QT_QPA_GENERIC_PLUGINS=kovrapaintprobe");
    env.push_back("KOVRA_BENCH_PAINT_FD=" + std::to_string(probeFd));
    env.push_back("QELSDK_STATE_DIR=" + stateDir);
    if (layout)
        env.push_back("KOVRA_BENCH_LAYOUT=1");
    return env;
}

// The result points into the strings of texts and ends with the null that posix_spawn needs. The
// vector must outlive the pointers and must not change after this call, so SpawnOnce completes
// args and env first.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> out;
    for (std::string& t : texts)
        out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// Runs one program from spawn to reaping and returns its figures. With layout set, the probe also
// measures and writes out the controls before it ends the program, so such a run is used for its
// report and not for its times.
Run SpawnOnce(const Options& options, const std::vector<std::string>& argv, const std::string& logPath,
              bool layout)
{
    // A new, empty state directory for each launch keeps a run from finding what an earlier one
    // left behind.
    char stateTemplate[] = "/tmp/kovra-bench-state-XXXXXX";
    if (mkdtemp(stateTemplate) == nullptr)
        Fail("mkdtemp: " + std::string(std::strerror(errno)));
    const std::string stateDir = stateTemplate;

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        Fail("pipe: " + std::string(std::strerror(errno)));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pipe ends are close-on-exec, but the copy made by dup2 is not, so the child keeps
    // probeFd alone.
    posix_spawn_file_actions_adddup2(&actions, fds[1], probeFd);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Output and errors open the log separately, each with its own offset; O_APPEND keeps them
    // from overwriting each other and the text of earlier runs.
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);

    std::vector<std::string> args = options.wrap;
    args.insert(args.end(), argv.begin(), argv.end());
    std::vector<std::string> env = ChildEnvironment(options, stateDir, layout);
    // The test looks at argv and not at args, whose first word is the wrapper's when --wrap is
    // given.
    if (argv.front() == options.floor)
        env.insert(env.end(), options.floorEnv.begin(), options.floorEnv.end());
    std::vector<char*> argp = Pointers(args);
    std::vector<char*> envp = Pointers(env);

    pid_t pid = 0;
    const long long start = MonotonicNs();
    // posix_spawn does not search PATH, so the program, or the first --wrap word, has to be given
    // as a path.
    const int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or the read below would never see end of file when a
    // child dies before it has written its report.
    close(fds[1]);
    // posix_spawn returns the error number itself, hence strerror of the result and not of errno.
    if (spawned != 0)
        Fail("cannot start " + argv[0] + ": " + std::strerror(spawned));

    std::string report;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        // The 20 s limit covers each wait for data and starts again after every chunk read.
        const int ready = poll(&p, 1, 20000);
        if (ready <= 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            Fail(argv[0] + " painted no window within 20 s (is the probe plugin loaded? see " + logPath + ")");
        }
        char buffer[4096];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        report.append(buffer, static_cast<std::size_t>(n));
        // A report may arrive in several pieces, so the end mark is looked for in the text
        // gathered so far. Stopping at the mark, and not at end of file, lets wait4 begin while
        // the program is still shutting down.
        if (report.size() >= 4 && report.compare(report.size() - 4, 4, "end\n") == 0)
            break;
    }
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child, where getrusage would add up the children of all
    // runs so far. The end time is taken right after it, before the state directory is removed, so
    // the cleanup does not count.
    if (wait4(pid, &status, 0, &usage) != pid)
        Fail("wait4: " + std::string(std::strerror(errno)));
    const long long end = MonotonicNs();
    close(fds[0]);
    std::filesystem::remove_all(stateDir);

    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Fail(argv[0] + " did not exit cleanly (status " + std::to_string(status) + ", see " + logPath + ")");
    long long paintStart = 0, painted = 0;
    // A program that exits with 0 before painting leaves an empty report and is caught here.
    if (std::sscanf(report.c_str(), "paint %lld %lld", &paintStart, &painted) != 2)
        Fail(argv[0] + " reported no paint (see " + logPath + ")");
    Run run;
    // Nanoseconds to milliseconds: a start at 5000000000 and a paint finished at 5120000000 give
    // 120 ms.
    run.paintMs = static_cast<double>(painted - start) / 1e6;
    run.exitMs = static_cast<double>(end - start) / 1e6;
    // Linux gives ru_maxrss in KiB, so 51200 becomes 50 MiB.
    run.rssMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.cpuMs = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    run.report = report;
    return run;
}

// kinds and rects run in parallel: entry i of each describes the same control, in the order the
// probe listed them.
struct Layout {
    int width = 0, height = 0, x = 0, y = 0;
    std::string font;
    std::vector<std::string> kinds;
    std::vector<std::string> rects;
};

// Reads the report word by word. The probe writes underscores for the spaces in a font family, so
// the family is a single word here. A word that is none of the known four is taken as a control's
// kind, followed by its four numbers.
Layout ParseLayout(const std::string& report)
{
    Layout layout;
    std::istringstream in(report);
    std::string word;
    while (in >> word) {
        if (word == "window") {
            in >> layout.width >> layout.height >> layout.x >> layout.y;
        } else if (word == "font") {
            std::string family;
            int pixels = 0;
            in >> family >> pixels;
            layout.font = family + " " + std::to_string(pixels) + "px";
        } else if (word == "paint") {
            long long a, b;
            in >> a >> b;
        } else if (word != "end") {
            int x, y, w, h;
            in >> x >> y >> w >> h;
            layout.kinds.push_back(word);
            // This text serves twice: it is compared between the two programs and handed to the
            // bare dialog as an argument, so a change of format must be made in that program too.
            layout.rects.push_back(std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
                                   std::to_string(h));
        }
    }
    return layout;
}

std::string Describe(const Layout& layout)
{
    std::string out = std::to_string(layout.width) + "x" + std::to_string(layout.height) + " at " +
                      std::to_string(layout.x) + "," + std::to_string(layout.y) + ", " + layout.font;
    for (std::size_t i = 0; i < layout.kinds.size(); ++i)
        out += "\n    " + layout.kinds[i] + " " + layout.rects[i];
    return out;
}

// Options come as pairs of name and value. --wrap and --floor-env add an entry at each use; for
// the others the last value counts.
Options Parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--kovra")
            options.kovra = value;
        else if (key == "--floor")
            options.floor = value;
        else if (key == "--plugins")
            options.plugins = value;
        else if (key == "--platform")
            options.platform = value;
        else if (key == "--runs")
            options.runs = std::atoi(value);
        else if (key == "--warmup")
            options.warmup = std::atoi(value);
        else if (key == "--wrap")
            options.wrap.emplace_back(value);
        else if (key == "--label")
            options.label = value;
        else if (key == "--floor-env")
            options.floorEnv.emplace_back(value);
        else
            Fail("unknown option " + key);
    }
    if (options.label.empty())
        options.label = options.platform;
    if (options.kovra.empty() || options.floor.empty() || options.plugins.empty() || options.platform.empty())
        Fail("usage: startup_bench --kovra PATH --floor PATH --plugins DIR --platform NAME [--runs N] [--warmup N]");
    return options;
}

}  // namespace

int main(int argc, char** argv)
{
    const Options options = Parse(argc, argv);
    const std::string log = "/tmp/kovra-startup-bench-" + options.platform + ".log";
    // Every launch appends to the log, so the one of an earlier benchmark is removed first.
    std::filesystem::remove(log);

    // The bare dialog gets kovra_do's own window size and place and its
    // control places.
    const Layout kovraLayout = ParseLayout(SpawnOnce(options, {options.kovra}, log, true).report);
    // The order matters as well as the number, since the bare dialog receives the rectangles by
    // position.
    const std::vector<std::string> expected = {"label", "label", "label", "combo", "edit", "edit",
                                               "text",  "button", "button", "button", "button"};
    if (kovraLayout.kinds != expected)
        Fail("kovra_do's controls are not the expected eleven:\n    " + Describe(kovraLayout));
    // The first argument is the window as width, height, x, y, for example 640,480,10,20; one
    // rectangle per control follows.
    std::vector<std::string> floorArgs = {options.floor, std::to_string(kovraLayout.width) + "," +
                                                             std::to_string(kovraLayout.height) + "," +
                                                             std::to_string(kovraLayout.x) + "," +
                                                             std::to_string(kovraLayout.y)};
    floorArgs.insert(floorArgs.end(), kovraLayout.rects.begin(), kovraLayout.rects.end());
    const Layout floorLayout = ParseLayout(SpawnOnce(options, floorArgs, log, true).report);
    // One pixel or another font is enough to stop: the times compare only if both programs paint
    // the same arrangement.
    if (floorLayout.kinds != kovraLayout.kinds || floorLayout.rects != kovraLayout.rects ||
        floorLayout.width != kovraLayout.width || floorLayout.height != kovraLayout.height ||
        floorLayout.x != kovraLayout.x || floorLayout.y != kovraLayout.y || floorLayout.font != kovraLayout.font)
        Fail("the bare dialog's layout differs:\n  kovra_do " + Describe(kovraLayout) + "\n  bare     " +
             Describe(floorLayout));
    std::printf("start-up on %s: layout %s, same in both\n", options.label.c_str(),
                Describe(kovraLayout).c_str());

    // These launches bring the programs and their libraries into the file cache, so that the first
    // timed pair does not pay for disk reads.
    for (int i = 0; i < options.warmup; ++i) {
        SpawnOnce(options, {options.kovra}, log, false);
        SpawnOnce(options, floorArgs, log, false);
    }
    std::vector<double> paintA, paintB, exitA, exitB, rssA, rssB, cpuA, cpuB;
    for (int i = 0; i < options.runs; ++i) {
        const Run a = SpawnOnce(options, {options.kovra}, log, false);
        const Run b = SpawnOnce(options, floorArgs, log, false);
        paintA.push_back(a.paintMs);
        paintB.push_back(b.paintMs);
        exitA.push_back(a.exitMs);
        exitB.push_back(b.exitMs);
        rssA.push_back(a.rssMiB);
        rssB.push_back(b.rssMiB);
        cpuA.push_back(a.cpuMs);
        cpuB.push_back(b.cpuMs);
    }

    std::printf("  %d runs each, alternating; A = kovra_do, B = bare Qt dialog\n", options.runs);
    std::printf("  %-26s %10s %10s %10s %10s %8s\n", "", "A median", "A p90", "B median", "B p90", "A/B");
    // Prints one line of the table and, unless row is false, the same medians through PrintRow. A
    // ratio above 1 means that kovra_do took more than the bare dialog: 120 ms against 100 ms
    // gives 1.200.
    const auto line = [&](const char* name, const char* unit, std::vector<double> a, std::vector<double> b,
                          bool row = true) {
        const double ma = Median(a), mb = Median(b);
        std::printf("  %-26s %10.2f %10.2f %10.2f %10.2f %8.3f\n", (std::string(name) + " (" + unit + ")").c_str(), ma,
                    Percentile(a, 0.9), mb, Percentile(b, 0.9), ma / mb);
        if (row)
            PrintRow(std::string("start-up ") + name + ", " + options.label, FormatValue(ma, unit),
                     FormatValue(mb, unit), ma / mb, 1.10);
    };
    line("to first paint", "ms", paintA, paintB);
    line("to exit", "ms", exitA, exitB);
    line("peak RSS", "MiB", rssA, rssB);
    // Not a target: it tells waiting apart from working when a time differs.
    line("CPU time", "ms", cpuA, cpuB, false);
    return 0;
}
