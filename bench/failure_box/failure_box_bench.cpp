// The first failure box: from the failed write to the first painted frame
// of the message box. The program's own main dialog runs on the framework,
// its "Write DO" button is pressed, and the output command calls a library
// double whose writes fail, so the framework's real message box comes up.
//
//   failure_box_bench [--boxes N] [--cold N]
//
// Warm: N presses one after the other in one process, each box a new window.
// Cold: N processes, each pressing once soon after its dialog is painted, so
// that the box is the first of the process, as the operator's first one is.
// The platform comes from QT_QPA_PLATFORM (offscreen, or xcb on $DISPLAY).
#include "../common/Stats.h"
#include "FailingIo.h"

#include "DoWriterApp.h"
#include "DoWriterDlg.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Notes the first paint of each message box, then dismisses it with its
// OK button once the frame is done.
class BoxWatcher final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if ((type != QEvent::Paint && type != QEvent::Show) || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (!widget->isWindow() || widget->objectName() != QLatin1String("MessageBox"))
            return false;
        // Each box is a new window, though it may sit where the last one was.
        if (type == QEvent::Show) {
            m_armed = true;
            return false;
        }
        if (!m_armed)
            return false;
        m_armed = false;
        const long long paintStart = MonotonicNs();
        QPointer<QWidget> box = widget;
        // Queued: it runs once the box and its children are painted and
        // the frame is flushed.
        QMetaObject::invokeMethod(
            this,
            [this, box, paintStart] {
                const long long painted = MonotonicNs();
                cpuMs.push_back(static_cast<double>(ThreadCpuNs() - LastFailedWriteCpuNs()) / 1e6);
                startMs.push_back(static_cast<double>(paintStart - LastFailedWriteNs()) / 1e6);
                paintedMs.push_back(static_cast<double>(painted - LastFailedWriteNs()) / 1e6);
                if (box != nullptr)
                    if (auto* ok = box->findChild<QPushButton*>(QStringLiteral("OK")))
                        ok->click();
            },
            Qt::QueuedConnection);
        return false;
    }

    std::vector<double> startMs, paintedMs, cpuMs;

private:
    bool m_armed = false;
};

// The main dialog's "Write DO" button, found through the toolkit: window
// handles are opaque outside the framework.
QPushButton* WriteDoButton()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* button = window->findChild<QPushButton*>(QString::number(IDC_WRITE_DO)))
            return button;
    return nullptr;
}

// Runs its task 100 ms after the dialog's first frame, as an operator would
// press at the soonest.
class DialogWatcher final : public QObject {
public:
    explicit DialogWatcher(std::function<void()> painted) : m_painted(std::move(painted)) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_painted && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow() && WriteDoButton() != nullptr &&
            WriteDoButton()->window() == watched) {
            QTimer::singleShot(100, this, std::exchange(m_painted, nullptr));
        }
        return false;
    }

private:
    std::function<void()> m_painted;
};

int RunBoxes(int argc, char** argv, int boxes, bool quiet)
{
    if (!AfxWinInit(argc, argv))
        return 2;
    BoxWatcher watcher;
    qApp->installEventFilter(&watcher);
    int code = 0;
    {
        CDoWriterDlg dlg;
        theApp.m_pMainWnd = &dlg;
        int pressed = 0;
        std::function<void()> press = [&] {
            if (pressed == boxes) {
                dlg.EndDialog(IDCANCEL);
                return;
            }
            ++pressed;
            QPushButton* button = WriteDoButton();
            if (button == nullptr) {
                dlg.EndDialog(-1);
                return;
            }
            // Returns when the watcher has dismissed the box.
            button->click();
            // No operator presses again within 20 ms; the window system
            // settles the activation changes of the last box meanwhile.
            QTimer::singleShot(20, press);
        };
        DialogWatcher dialogWatcher(press);
        qApp->installEventFilter(&dialogWatcher);
        code = dlg.DoModal() == IDCANCEL ? 0 : 1;
    }
    AfxWinTerm();
    if (code != 0 || watcher.paintedMs.size() != static_cast<std::size_t>(boxes)) {
        std::fprintf(stderr, "failure_box_bench: %zu of %d boxes painted\n", watcher.paintedMs.size(), boxes);
        return 1;
    }
    if (quiet) {
        // One line for the parent: paint start, painted and CPU, in ms.
        std::printf("%.4f %.4f %.4f\n", watcher.startMs.front(), watcher.paintedMs.front(), watcher.cpuMs.front());
        return 0;
    }
    const char* platformName = std::getenv("QT_QPA_PLATFORM");
    const std::string platform = platformName != nullptr ? platformName : "default";
    std::printf("failure box on %s, warm: %d boxes in one process, failed write to box\n", platform.c_str(), boxes);
    std::printf("  %-20s median %7.3f ms  p90 %7.3f ms\n", "first paint begins", Median(watcher.startMs),
                Percentile(watcher.startMs, 0.9));
    std::printf("  %-20s median %7.3f ms  p90 %7.3f ms\n", "frame painted", Median(watcher.paintedMs),
                Percentile(watcher.paintedMs, 0.9));
    // The rest of the time the program waits, mostly on the window system.
    std::printf("  %-20s median %7.3f ms  p90 %7.3f ms\n", "of it on the CPU", Median(watcher.cpuMs),
                Percentile(watcher.cpuMs, 0.9));
    const double median = Median(watcher.paintedMs), p90 = Percentile(watcher.paintedMs, 0.9);
    char a[64];
    std::snprintf(a, sizeof a, "%.2f ms (p90 %.2f)", median, p90);
    PrintLimitRow("failure box, warm, " + platform, a, median, 5, "ms");
    return 0;
}

int RunCold(const char* self, int processes)
{
    std::vector<double> start, painted, cpu;
    for (int i = 0; i < processes; ++i) {
        int out[2];
        if (pipe(out) != 0)
            return 1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char* args[] = {const_cast<char*>(self), const_cast<char*>("--one"), nullptr};
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, self, &actions, nullptr, args, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) {
            std::fprintf(stderr, "failure_box_bench: cannot start itself: %s\n", std::strerror(spawned));
            return 1;
        }
        std::string text;
        char buffer[256];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        double s = 0, p = 0, c = 0;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
            std::sscanf(text.c_str(), "%lf %lf %lf", &s, &p, &c) != 3) {
            std::fprintf(stderr, "failure_box_bench: a cold run failed\n");
            return 1;
        }
        start.push_back(s);
        painted.push_back(p);
        cpu.push_back(c);
    }
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::string name = platform != nullptr ? platform : "default";
    std::printf("failure box on %s, cold: the first box of each of %d processes, failed write to box\n",
                name.c_str(), processes);
    std::printf("  %-20s median %7.3f ms  p90 %7.3f ms\n", "first paint begins", Median(start),
                Percentile(start, 0.9));
    std::printf("  %-20s median %7.3f ms  p90 %7.3f ms\n", "frame painted", Median(painted),
                Percentile(painted, 0.9));
    std::printf("  %-20s median %7.3f ms  p90 %7.3f ms\n", "of it on the CPU", Median(cpu), Percentile(cpu, 0.9));
    char a[64];
    std::snprintf(a, sizeof a, "%.2f ms (p90 %.2f)", Median(painted), Percentile(painted, 0.9));
    PrintLimitRow("failure box, first of process, " + name, a, Median(painted), 5, "ms");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    int boxes = 50, cold = 20;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--one") == 0)
            return RunBoxes(1, argv, 1, true);
        if (std::strcmp(argv[i], "--boxes") == 0 && i + 1 < argc)
            boxes = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--cold") == 0 && i + 1 < argc)
            cold = std::atoi(argv[++i]);
    }
    int qtArgc = 1;
    if (const int code = boxes > 0 ? RunBoxes(qtArgc, argv, boxes, false) : 0; code != 0)
        return code;
    return cold > 0 ? RunCold(argv[0], cold) : 0;
}
