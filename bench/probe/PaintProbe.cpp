// A Qt generic plugin the start-up benchmark loads into the program under
// measure (QT_QPA_GENERIC_PLUGINS=kovrapaintprobe). It notes when the first
// top-level window has been painted, reports the time on the harness's
// descriptor and ends the application. The program itself knows nothing of it.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFontInfo>
#include <QGenericPlugin>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <unistd.h>

namespace {

long long MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

bool InsideCaption(const QWidget* widget, const QWidget* window)
{
    for (const QWidget* w = widget; w != nullptr && w != window; w = w->parentWidget())
        if (w->objectName() == QLatin1String("caption"))
            return true;
    return false;
}

const char* KindOf(const QWidget* widget)
{
    if (qobject_cast<const QLabel*>(widget))
        return "label";
    if (qobject_cast<const QComboBox*>(widget))
        return "combo";
    if (qobject_cast<const QLineEdit*>(widget))
        return qobject_cast<const QComboBox*>(widget->parentWidget()) ? nullptr : "edit";
    if (qobject_cast<const QPlainTextEdit*>(widget))
        return "text";
    if (qobject_cast<const QPushButton*>(widget))
        return "button";
    return nullptr;
}

// The window's size and place on the screen and the place of each of its
// controls, so that the harness can lay the bare dialog out the same way and
// check that it did.
std::string Layout(QWidget* window)
{
    std::string out;
    char line[200];
    std::snprintf(line, sizeof line, "window %d %d %d %d\n", window->width(), window->height(), window->x(),
                  window->y());
    out += line;
    const QFontInfo font(window->font());
    std::snprintf(line, sizeof line, "font %s %d\n", QString(font.family()).replace(QLatin1Char(' '), QLatin1Char('_')).toUtf8().constData(),
                  font.pixelSize());
    out += line;
    for (QWidget* child : window->findChildren<QWidget*>()) {
        const char* kind = KindOf(child);
        if (kind == nullptr || InsideCaption(child, window))
            continue;
        const QPoint at = child->mapTo(window, QPoint(0, 0));
        std::snprintf(line, sizeof line, "%s %d %d %d %d\n", kind, at.x(), at.y(), child->width(), child->height());
        out += line;
    }
    return out;
}

class PaintProbe final : public QObject {
public:
    PaintProbe(int fd, bool layout) : m_fd(fd), m_layout(layout) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_seen || event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (!widget->isWindow())
            return false;
        m_seen = true;
        m_paintStart = MonotonicNs();
        // Queued: it runs once this paint, its children's and the flush to
        // the window are done.
        QPointer<QWidget> window = widget;
        QMetaObject::invokeMethod(
            this, [this, window] { report(window); }, Qt::QueuedConnection);
        return false;
    }

private:
    void report(QWidget* window)
    {
        const long long painted = MonotonicNs();
        std::string out = "paint " + std::to_string(m_paintStart) + " " + std::to_string(painted) + "\n";
        if (m_layout && window != nullptr)
            out += Layout(window);
        out += "end\n";
        const char* p = out.data();
        std::size_t left = out.size();
        while (left > 0) {
            const ssize_t n = write(m_fd, p, left);
            if (n <= 0)
                break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        // Every modal loop of the program ends, then the program shuts down
        // its own way.
        QCoreApplication::exit(0);
    }

    int m_fd;
    bool m_layout;
    bool m_seen = false;
    long long m_paintStart = 0;
};

class PaintProbePlugin final : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "paint_probe.json")

public:
    QObject* create(const QString& name, const QString&) override
    {
        if (name.compare(QLatin1String("kovrapaintprobe"), Qt::CaseInsensitive) != 0)
            return nullptr;
        const char* fd = std::getenv("KOVRA_BENCH_PAINT_FD");
        if (fd == nullptr || qApp == nullptr)
            return nullptr;
        auto* probe = new PaintProbe(std::atoi(fd), std::getenv("KOVRA_BENCH_LAYOUT") != nullptr);
        qApp->installEventFilter(probe);
        return probe;
    }
};

}  // namespace

#include "PaintProbe.moc"
