// qelsim: shows the simulated backplane of libqelsdk and its latched outputs.
#include "qelsim.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include <time.h>
#include <unistd.h>

namespace {

constexpr const char *usage_text =
    "Usage: qelsim COMMAND\n"
    "Shows the simulated I/O backplane of libqelsdk.\n"
    "\n"
    "Commands:\n"
    "  show    print each module and its outputs\n"
    "  watch   redraw whenever the outputs change, until interrupted\n"
    "  reset   set every output to 0\n"
    "\n"
    "Options:\n"
    "  -h, --help  print this help\n"
    "\n"
    "The layout and the shared state come from QELSDK_BACKPLANE and\n"
    "QELSDK_STATE_DIR, as for the library itself.\n";

volatile std::sig_atomic_t stop_requested = 0;

void request_stop(int)
{
    stop_requested = 1;
}

const char *kind_name(qelsim_kind kind)
{
    return kind == QELSIM_DO ? "do" : "mf";
}

std::string render(const qelsim_view *view, std::uint64_t generation)
{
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
        uint32_t value = qelsim_value(view, slot);
        std::snprintf(line, sizeof line, "slot %2d  %s  %2d channels  0x%08x  ",
                      static_cast<int>(slot), kind_name(kind), static_cast<int>(channels),
                      static_cast<unsigned>(value));
        modules += line;
        for (int32_t channel = channels - 1; channel >= 0; --channel)
            modules += (value >> channel) & 1u ? '#' : '.';
        modules += '\n';
    }
    std::snprintf(line, sizeof line,
                  "backplane: %d modules, generation %llu (channel 0 rightmost; # on, . off)\n",
                  count, static_cast<unsigned long long>(generation));
    return line + modules + "empty slots:" + (empty.empty() ? " none" : empty) + "\n";
}

bool print(const std::string &text)
{
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
        std::fflush(stdout) == 0)
        return true;
    std::perror("qelsim: cannot write output");
    return false;
}

int watch(const qelsim_view *view)
{
    struct sigaction action {};
    action.sa_handler = request_stop;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: the signal should cut the sleep short.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    const bool tty = isatty(STDOUT_FILENO) != 0;
    bool drawn = false;
    std::uint64_t shown = 0;
    while (stop_requested == 0) {
        // Read before the values: a write in between only causes one more redraw.
        std::uint64_t generation = qelsim_generation(view);
        if (!drawn || generation != shown) {
            std::string block = render(view, generation);
            // On a terminal redraw in place; elsewhere keep every state as a block.
            block = tty ? "\x1b[H\x1b[2J" + block + "watching; Ctrl-C to stop\n" : block + "\n";
            if (!print(block))
                return 1;
            drawn = true;
            shown = generation;
        }
        struct timespec pause = {0, 50 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return 0;
}

int usage_error(const std::string &what)
{
    std::fprintf(stderr, "qelsim: %s\n%s", what.c_str(), usage_text);
    return 2;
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
    if (command != "show" && command != "watch" && command != "reset")
        return usage_error("unknown command '" + std::string(command) + "'");
    if (argc > 2)
        return usage_error("too many arguments");

    qelsim_view *view = qelsim_open();
    if (view == nullptr)
        return 1; // the library has said why
    int status = 0;
    if (command == "show") {
        if (!print(render(view, qelsim_generation(view))))
            status = 1;
    } else if (command == "watch") {
        status = watch(view);
    } else {
        qelsim_reset(view);
    }
    qelsim_close(view);
    return status;
}
