// qelsim: shows the backplane of libqelsdk and its outputs, simulated ones
// from the shared state and bus ones read back from the modules.
#include "qelsim.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <time.h>
#include <unistd.h>

namespace {

// Runs one command per process and turns its outcome into the exit status: 0 for success, 1 when
// the library, a module or the output fails, or when a scan finds no unit, 2 for a wrong command
// line or an unknown bus. main checks the arguments before it opens a view, hands the view to the
// command and closes it afterwards; scan opens and closes its own. show, watch and check share
// render, which only reads what the view already holds, so bus modules must be polled before it is
// called. The stop flag is the one piece of state shared with the signal handler.
constexpr const char *usage_text =
    "Usage: qelsim COMMAND\n"
    "Shows the I/O backplane of libqelsdk: simulated modules and modules on\n"
    "Modbus buses.\n"
    "\n"
    "Commands:\n"
    "  show                  print each module and its outputs; exits 1 when a\n"
    "                        module on a bus does not answer\n"
    "  watch [--interval MS] redraw whenever the outputs change, until\n"
    "                        interrupted; modules on buses are read every MS\n"
    "                        milliseconds (default 250)\n"
    "  reset                 set every output to 0, simulated and on buses\n"
    "  check [FILE]          print the buses and modules of FILE, or of the\n"
    "                        layout in effect and where it comes from, or its\n"
    "                        first error; opens nothing\n"
    "  scan BUS [--units A-B] [--timeout MS]\n"
    "                        ask units A to B (default 1-247) of bus BUS of\n"
    "                        the layout in effect for coil 0, waiting MS\n"
    "                        milliseconds (default 100) for each, and print\n"
    "                        those that answer; writes nothing; exits 1 when\n"
    "                        none answers\n"
    "\n"
    "Options:\n"
    "  -h, --help  print this help\n"
    "\n"
    "The layout and the shared state are the library's own. The layout is the\n"
    "first of: the file QELSDK_BACKPLANE names; qelsdk/backplane.layout under\n"
    "$XDG_CONFIG_HOME or ~/.config; /etc/qelsdk/backplane.layout; the built-in\n"
    "one. The shared state lives under QELSDK_STATE_DIR.\n";

constexpr int default_interval_ms = 250;
// What scan asks and how long it waits for each unit.
struct ScanOptions {
    // Both ends are included. The defaults span all the unit ids that qelsim_probe accepts, and
    // stand when --units is absent.
    int first = 1;
    int last = 247;
    int timeout_ms = 100;
};
// The same range qelsim_probe takes; outside it a probe returns -1, which scan would pass over
// like a silent unit.
constexpr int min_timeout_ms = 10;
constexpr int max_timeout_ms = 10000;
// The lower bound also keeps watch's sleep above zero, since a short interval becomes its tick.
constexpr int min_interval_ms = 10;
constexpr int max_interval_ms = 60000;
// How often watch looks at the shared state of simulated modules.
constexpr int state_tick_ms = 50;

// Written by the handler and read by watch's loop; volatile sig_atomic_t is the type the language
// allows for that.
volatile std::sig_atomic_t stop_requested = 0;

// Only sets the flag: printing or closing the view is not allowed in a signal handler, so watch
// does the rest once its loop ends.
void request_stop(int)
{
    stop_requested = 1;
}

// Callers must rule out QELSIM_EMPTY first, as everything that is not QELSIM_DO reads as "mf".
const char *kind_name(qelsim_kind kind)
{
    return kind == QELSIM_DO ? "do" : "mf";
}

std::string bus_text(const qelsim_view *view, int32_t index)
{
    // A longer description is cut to 255 characters by the library, not refused; "?" appears only
    // for an index that names no bus.
    char text[256];
    return qelsim_bus(view, index, text, sizeof text) ? text : "?";
}

// "@plc unit=1 coil=0" for a module on a bus, as in the layout file.
std::string placement(const qelsim_view *view, int32_t slot)
{
    // A simulated module yields 0 and so an empty string, which render takes as the sign to print
    // "simulated" or no placement at all.
    char text[256];
    return qelsim_module_words(view, slot, text, sizeof text) ? text : "";
}

std::string marks(uint32_t value, int32_t channels)
{
    // Value 0x5 on 4 channels gives ".#.#". Bits above the channel count are left out, and with at
    // most 32 channels the shift stays below the width of value.
    std::string text;
    for (int32_t channel = channels - 1; channel >= 0; --channel)
        text += (value >> channel) & 1u ? '#' : '.';
    return text;
}

// "from /etc/qelsdk/backplane.layout", or the layout built into the library.
std::string origin(const qelsim_view *view)
{
    // The first call has no buffer and only asks for the length, so a path of any length fits.
    std::string file(qelsim_layout_file(view, nullptr, 0), '\0');
    if (file.empty())
        return "from the built-in default";
    // The size counts the closing 0, which lands on the string's own terminator; passing
    // file.size() would cut the last character.
    qelsim_layout_file(view, file.data(), file.size() + 1);
    return "from " + file;
}

std::string bus_lines(const qelsim_view *view)
{
    std::string text;
    for (int32_t bus = 0; bus < qelsim_bus_count(view); ++bus)
        text += "bus " + bus_text(view, bus) + "\n";
    return text;
}

// One line a module: its outputs (with_values) or only where it sits.
std::string render(const qelsim_view *view, bool with_values, const std::string &title)
{
    // Module lines and empty slots are collected first because the heading needs the module count,
    // known only after the loop.
    std::string modules;
    std::string empty;
    int count = 0;
    char line[128];
    for (int32_t slot = 0; slot < QELSIM_SLOTS; ++slot) {
        int32_t channels = 0;
        qelsim_kind kind = qelsim_module(view, slot, &channels);
        if (kind == QELSIM_EMPTY) {
            empty += ' ';
            empty += std::to_string(slot);
            continue;
        }
        ++count;
        // Fixed widths keep the columns aligned for one- and two-digit slots and channel counts.
        std::snprintf(line, sizeof line, "slot %2d  %s  %2d channels  ", static_cast<int>(slot),
                      kind_name(kind), static_cast<int>(channels));
        modules += line;
        const std::string where = placement(view, slot);
        char reason[256];
        if (!with_values) {
            modules += where.empty() ? "simulated" : where;
        } else if (!qelsim_reachable(view, slot, reason, sizeof reason)) {
            modules += std::string("unreachable: ") + reason + "  " + where;
        } else {
            // The stored value may have more bits than the module has channels. The hex shows them
            // all, the marks only the channels: 0x1ff on 8 channels prints 0x000001ff and eight
            // '#'.
            const uint32_t value = qelsim_value(view, slot);
            std::snprintf(line, sizeof line, "0x%08x  ", static_cast<unsigned>(value));
            modules += line + marks(value, channels) + (where.empty() ? "" : "  " + where);
        }
        modules += '\n';
    }
    std::snprintf(line, sizeof line, ": %d modules", count);
    // line is copied into head here, before the next snprintf reuses the buffer.
    std::string head = title + " " + origin(view) + line;
    if (with_values) {
        // The generation is part of the text watch compares, so a write that stores the same value
        // again still causes a redraw.
        std::snprintf(line, sizeof line, ", generation %llu (channel 0 rightmost; # on, . off)",
                      static_cast<unsigned long long>(qelsim_generation(view)));
        head += line;
    }
    return head + "\n" + bus_lines(view) + modules + "empty slots:" + (empty.empty() ? " none" : empty) + "\n";
}

bool print(const std::string &text)
{
    // stdout is buffered, so a full disk or closed pipe may show only at the flush. Flushing also
    // makes each watch block and scan result appear at once when output goes to a pipe.
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
        std::fflush(stdout) == 0)
        return true;
    std::perror("qelsim: cannot write output");
    return false;
}

bool has_bus_modules(const qelsim_view *view)
{
    for (int32_t slot = 0; slot < QELSIM_SLOTS; ++slot)
        if (qelsim_module_bus(view, slot, nullptr, nullptr) >= 0)
            return true;
    return false;
}

// Returns 0 once SIGINT or SIGTERM arrives and 1 when output fails; a bus module that does not
// answer is shown as unreachable and does not end the loop.
int watch(qelsim_view *view, int interval_ms)
{
    struct sigaction action {};
    action.sa_handler = request_stop;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: the signal should cut the sleep short.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    using Clock = std::chrono::steady_clock;
    const bool tty = isatty(STDOUT_FILENO) != 0;
    const bool buses = has_bus_modules(view);
    // An interval of 20 ms gives a 20 ms tick, 250 ms gives 50. Without bus modules the interval
    // has no effect.
    const int tick_ms = buses && interval_ms < state_tick_ms ? interval_ms : state_tick_ms;
    std::string shown;
    // Due at once, so the first block already holds values read from the buses.
    Clock::time_point next_poll = Clock::now();
    while (stop_requested == 0) {
        if (buses && Clock::now() >= next_poll) {
            qelsim_poll(view);
            // Counted from the end of the poll, so a bus that runs into timeouts still gets a full
            // pause before the next one. Polls happen on ticks: an interval of 60 ms with a 50 ms
            // tick polls about every 100 ms.
            next_poll = Clock::now() + std::chrono::milliseconds(interval_ms);
        }
        // Compared as text: a change anywhere, the state or a bus, redraws.
        const std::string block = render(view, true, "backplane");
        if (block != shown) {
            // On a terminal redraw in place; elsewhere keep every state as a block.
            if (!print(tty ? "\x1b[H\x1b[2J" + block + "watching; Ctrl-C to stop\n" : block + "\n"))
                return 1;
            shown = block;
        }
        // The tick is at most 50 ms, or 50,000,000 ns, well under the full second that tv_nsec
        // must not reach.
        struct timespec pause = {0, static_cast<long>(tick_ms) * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return 0;
}

int show(qelsim_view *view)
{
    // Must precede render, which would otherwise show 0 for bus modules. The block is printed even
    // when some do not answer; the count only decides the status.
    const int32_t unreachable = qelsim_poll(view);
    if (!print(render(view, true, "backplane")))
        return 1;
    return unreachable == 0 ? 0 : 1;
}

int reset(qelsim_view *view)
{
    // A failure on one module does not hide the others: the loop below names each one that was not
    // reset, with its reason.
    if (qelsim_reset(view) == 0)
        return 0;
    for (int32_t slot = 0; slot < QELSIM_SLOTS; ++slot) {
        char reason[256];
        if (qelsim_module(view, slot, nullptr) != QELSIM_EMPTY &&
            !qelsim_reachable(view, slot, reason, sizeof reason))
            std::fprintf(stderr, "qelsim: slot %d (%s) not reset: %s\n", static_cast<int>(slot),
                         placement(view, slot).c_str(), reason);
    }
    return 1;
}

int usage_error(const std::string &what)
{
    std::fprintf(stderr, "qelsim: %s\n%s", what.c_str(), usage_text);
    return 2;
}

// A whole decimal number from min to max, or -1.
int parse_number(const char *text, long min, long max)
{
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // strtol alone would take " 5", "+5" and "5x"; the first-digit and end checks refuse them, and
    // errno catches numbers too large for a long.
    if (errno != 0 || end == text || *end != '\0' || text[0] < '0' || text[0] > '9' ||
        value < min || value > max)
        return -1;
    return static_cast<int>(value);
}

int bus_index(const qelsim_view *view, const std::string &name)
{
    for (int32_t bus = 0; bus < qelsim_bus_count(view); ++bus) {
        const std::string text = bus_text(view, bus);
        if (text.substr(0, text.find(' ')) == name)
            return bus;
    }
    return -1;
}

int scan(const char *name, const ScanOptions &options)
{
    // A layout-only view is enough for probing and maps no shared state.
    qelsim_view *view = qelsim_open_layout(nullptr);
    if (view == nullptr)
        return 1; // the library has said why
    const int32_t bus = bus_index(view, name);
    if (bus < 0) {
        std::fprintf(stderr, "qelsim: no bus '%s' in the layout %s\n", name, origin(view).c_str());
        qelsim_close(view);
        return 2;
    }
    int answered = 0;
    bool written = true;
    // Stops at the first failed print, so a closed pipe does not leave the remaining units being
    // probed for nobody.
    for (int unit = options.first; unit <= options.last && written; ++unit) {
        char reason[256];
        const int32_t answer = qelsim_probe(view, bus, unit, options.timeout_ms, reason, sizeof reason);
        if (answer == QELSIM_DATA)
            written = print("unit " + std::to_string(unit) + " answered with data\n");
        else if (answer == QELSIM_EXCEPTION)
            written = print("unit " + std::to_string(unit) + " answered with " + reason + "\n");
        if (answer == QELSIM_DATA || answer == QELSIM_EXCEPTION)
            ++answered;
    }
    // Taken before the view is closed. The summary drops everything from ", timeout" on, since the
    // scan waited for its own timeout, not the bus's.
    const std::string text = bus_text(view, bus);
    qelsim_close(view);
    if (!written ||
        !print(std::to_string(answered) + (answered == 1 ? " unit" : " units") + " answered on bus " +
               text.substr(0, text.find(", timeout")) + "\n"))
        return 1;
    return answered > 0 ? 0 : 1;
}

// "A-B" with 1 <= A <= B <= 247.
bool parse_units(const std::string &text, ScanOptions &options)
{
    // Splits at the first dash: "5-" and "-5" leave an empty half and "1-2-3" leaves "2-3", all of
    // which parse_number refuses.
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos)
        return false;
    const std::string first = text.substr(0, dash);
    const std::string last = text.substr(dash + 1);
    // Both fields are overwritten even when the text is refused, so options must not be used after
    // a false result.
    options.first = parse_number(first.c_str(), 1, 247);
    options.last = parse_number(last.c_str(), 1, 247);
    return options.first > 0 && options.last >= options.first;
}

// The options after "scan BUS"; a usage error's status, or 0.
int parse_scan(int argc, char **argv, ScanOptions &options)
{
    // Starts after the program name, "scan" and the bus, and steps by option and value pairs. A
    // repeated option is accepted and the last one counts.
    for (int i = 3; i < argc; i += 2) {
        const std::string_view option = argv[i];
        if ((option != "--units" && option != "--timeout") || i + 1 >= argc)
            return usage_error("scan takes only --units A-B and --timeout MS");
        const std::string value = argv[i + 1];
        if (option == "--units" && !parse_units(value, options))
            return usage_error("--units wants A-B within 1-247, A not above B, not '" + value + "'");
        if (option == "--timeout") {
            options.timeout_ms = parse_number(value.c_str(), min_timeout_ms, max_timeout_ms);
            if (options.timeout_ms < 0)
                return usage_error("--timeout wants " + std::to_string(min_timeout_ms) + " to " +
                                   std::to_string(max_timeout_ms) + " milliseconds, not '" + value +
                                   "'");
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage_error("missing command");
    const std::string_view command = argv[1];
    if (argc == 2 && (command == "-h" || command == "--help")) {
        std::fputs(usage_text, stdout);
        return 0;
    }
    // Checked before the arguments, so the final else of the dispatch below can only mean reset.
    if (command != "show" && command != "watch" && command != "reset" && command != "check" &&
        command != "scan")
        return usage_error("unknown command '" + std::string(command) + "'");
    if (command == "scan") {
        if (argc < 3)
            return usage_error("scan wants a bus name");
        ScanOptions options;
        if (const int status = parse_scan(argc, argv, options))
            return status;
        return scan(argv[2], options);
    }

    int interval_ms = default_interval_ms;
    // Stays null for a plain "check", which makes the library load the layout in effect.
    const char *file = nullptr;
    if (command == "watch" && argc >= 3) {
        const std::string_view option = argv[2];
        if (option != "--interval" || argc < 4)
            return usage_error("watch takes only --interval MS");
        interval_ms = parse_number(argv[3], min_interval_ms, max_interval_ms);
        if (interval_ms < 0)
            return usage_error("--interval wants " + std::to_string(min_interval_ms) + " to " +
                               std::to_string(max_interval_ms) + " milliseconds, not '" + argv[3] + "'");
        if (argc > 4)
            return usage_error("too many arguments");
    } else if (command == "check" && argc >= 3) {
        file = argv[2];
        if (argc > 3)
            return usage_error("too many arguments");
    } else if (argc > 2) {
        return usage_error("too many arguments");
    }

    // check must work on a layout alone, without touching state or buses; the other three need the
    // latched values.
    qelsim_view *view = command == "check" ? qelsim_open_layout(file) : qelsim_open();
    if (view == nullptr)
        return 1; // the library has said why
    int status = 0;
    if (command == "check")
        status = print(render(view, false, "layout")) ? 0 : 1;
    else if (command == "show")
        status = show(view);
    else if (command == "watch")
        status = watch(view, interval_ms);
    else
        status = reset(view);
    qelsim_close(view);
    return status;
}
