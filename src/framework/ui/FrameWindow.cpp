#include "FrameWindow.h"

#include "CaptionBar.h"
#include "WindowSystem.h"
#include "core/Centring.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// An owned window is a dialog window for the window system: transient for
// its owner, which keeps it above the owner and off the task bar.
Qt::WindowFlags FlagsFor(const QWidget* owner)
{
    return (owner != nullptr ? Qt::Dialog : Qt::Window) | Qt::FramelessWindowHint;
}

}  // namespace

HWND__::HWND__(const QString& title, bool captionOkButton, QWidget* parent)
    : QWidget(parent, FlagsFor(parent)),
      m_caption(new CaptionBar(title, captionOkButton, this)),
      m_client(new QWidget(this))
{
    setWindowTitle(title);
    // The name a task bar or an iconified window shows.
    setWindowIconText(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(frameWidth, frameWidth, frameWidth, frameWidth);
    layout->setSpacing(0);
    layout->addWidget(m_caption);
    layout->addWidget(m_client);
    connect(m_caption, &CaptionBar::okClicked, this, [this] { captionOk(); });
    connect(m_caption, &CaptionBar::closeClicked, this, [this] { captionClose(); });
}

void HWND__::setOwner(QWidget* owner)
{
    setParent(owner, FlagsFor(owner));
}

void HWND__::setClientSize(QSize size)
{
    m_client->setFixedSize(size);
    setFixedSize(size.width() + 2 * frameWidth, size.height() + captionHeight() + frameWidth);
}

int HWND__::captionHeight() const
{
    return m_caption->sizeHint().height() + frameWidth;
}

void HWND__::centreOnScreen()
{
    const QScreen* screen = this->screen();
    if (screen == nullptr)
        return;
    // The whole screen, not the work area: nothing on the target reserves any.
    const QRect area = screen->geometry();
    const WindowOrigin origin = CentreOnScreen(area.width(), area.height(), width(), height());
    move(area.x() + origin.left, area.y() + origin.top);
}

void HWND__::showActive()
{
    if (!isVisible())
        DescribeToWindowSystem(this, parentWidget() != nullptr);
    show();
    // The offscreen platform has no stacking order to change.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        raise();
    activateWindow();
}

void HWND__::closeEvent(QCloseEvent* event)
{
    // A close from the window manager is the caption's close; the window
    // itself goes away only when its owner ends it.
    event->ignore();
    captionClose();
}

void HWND__::paintEvent(QPaintEvent*)
{
    // The toolkit has already filled a top-level window with its palette's
    // window brush: only the frame is left to draw.
    QPainter painter(this);
    QPen pen(palette().shadow().color());
    pen.setWidth(frameWidth);
    painter.setPen(pen);
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
}
