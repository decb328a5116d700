#include "ConsoleGuard.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

// Not in every kernel header: mutes the console keyboard.
#ifndef KDSKBMUTE
#define KDSKBMUTE 0x4B51
#endif

namespace {

// Read by a signal handler: set before any handler is installed.
int consoleFd = -1;
int consoleMode = KD_TEXT;
bool keyboardRemembered = false;
int keyboardMode = K_XLATE;

constexpr int guardedSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The console the toolkit opens: the one its "tty=" argument names, else
// the first of these that opens.
int OpenConsole(const char* platform)
{
    const std::string arguments = platform != nullptr ? platform : "";
    constexpr char key[] = ":tty=";
    if (const std::size_t at = arguments.find(key); at != std::string::npos) {
        const std::size_t start = at + sizeof key - 1;
        const std::string path = arguments.substr(start, arguments.find(':', start) - start);
        return open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    for (const char* path : {"/dev/tty0", "/dev/tty", "/dev/console"}) {
        const int fd = open(path, O_RDWR | O_CLOEXEC);
        if (fd >= 0)
            return fd;
    }
    return -1;
}

// Only async-signal-safe calls: this runs in a signal handler too.
void GiveConsoleBack()
{
    if (keyboardRemembered) {
        ioctl(STDIN_FILENO, KDSKBMUTE, 0);
        ioctl(STDIN_FILENO, KDSKBMODE, keyboardMode);
    }
    int mode = KD_TEXT;
    // Once the toolkit has given the console back there is nothing to do.
    if (consoleFd < 0 || (ioctl(consoleFd, KDGETMODE, &mode) == 0 && mode == consoleMode))
        return;
    // Blanking, the cursor and its blink as a text console has them.
    constexpr char textConsole[] = "\033[9;15]\033[?33h\033[?25h\033[?0c";
    const ssize_t written = write(consoleFd, textConsole, sizeof textConsole - 1);
    static_cast<void>(written);
    ioctl(consoleFd, KDSETMODE, consoleMode);
}

void OnSignal(int signalNumber)
{
    GiveConsoleBack();
    std::signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

}  // namespace

void RememberConsole(const char* platform)
{
    if (consoleFd >= 0)
        return;
    const int fd = OpenConsole(platform);
    int mode = KD_TEXT;
    // Not a console (a remote terminal): there is nothing to give back.
    if (fd < 0 || ioctl(fd, KDGETMODE, &mode) != 0) {
        if (fd >= 0)
            close(fd);
    } else {
        consoleFd = fd;
        consoleMode = mode;
    }
    keyboardRemembered = isatty(STDIN_FILENO) && ioctl(STDIN_FILENO, KDGKBMODE, &keyboardMode) == 0;
}

void GuardConsoleAgainstSignals()
{
    if (consoleFd < 0 && !keyboardRemembered)
        return;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : guardedSignals)
        sigaddset(&action.sa_mask, signalNumber);
    for (const int signalNumber : guardedSignals)
        sigaction(signalNumber, &action, nullptr);
}

void RestoreConsole()
{
    GiveConsoleBack();
}
