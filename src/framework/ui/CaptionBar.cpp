/*
 * Draws a window's caption and turns mouse input on it into window moves and signals. The two
 * buttons only emit okClicked and closeClicked; what follows is up to whoever connects to them.
 * showActivity stores the activation state in m_active and colours the title, and paintEvent fills
 * the background from the same state, so the two match.
 */
#include "CaptionBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWindow>

namespace {

// The palette colours of a caption: its background and its title.
struct CaptionColours {
    QPalette::ColorGroup group;
    QPalette::ColorRole background;
    QPalette::ColorRole text;
};

// Active: the selection colours. Inactive: grey with a light title, as the
// platform's inactive caption.
constexpr CaptionColours activeCaption{QPalette::Active, QPalette::Highlight, QPalette::HighlightedText};
constexpr CaptionColours inactiveCaption{QPalette::Inactive, QPalette::Dark, QPalette::Light};

const CaptionColours& ColoursFor(bool active)
{
    return active ? activeCaption : inactiveCaption;
}

QToolButton* MakeCaptionButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setObjectName(name);
    button->setAccessibleName(name);
    // Caption buttons are not tab stops and never take the focus.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(true);
    return button;
}

}  // namespace

CaptionBar::CaptionBar(const QString& title, bool okButton, QWidget* parent)
    : QWidget(parent), m_title(new QLabel(title, this))
{
    setObjectName(QStringLiteral("caption"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 2, 2);
    layout->setSpacing(2);

    m_title->setObjectName(QStringLiteral("title"));
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    // The stretch of 1 gives the title all spare width and pushes the buttons to the right edge.
    layout->addWidget(m_title, 1);
    showActivity();

    if (okButton) {
        auto* ok = MakeCaptionButton(QStringLiteral("OK"), QStringLiteral("OK"), this);
        layout->addWidget(ok);
        connect(ok, &QToolButton::clicked, this, &CaptionBar::okClicked);
    }
    auto* close = MakeCaptionButton(QStringLiteral("\u00d7"), QStringLiteral("Close"), this);
    layout->addWidget(close);
    connect(close, &QToolButton::clicked, this, &CaptionBar::closeClicked);
}

bool CaptionBar::event(QEvent* event)
{
    // Activation reaches every widget of the window, the caption among them.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate ||
        event->type() == QEvent::Show)
        showActivity();
    // The event is only observed: without this call the base class would not pass it on to the
    // mouse and paint handlers below.
    return QWidget::event(event);
}

void CaptionBar::showActivity()
{
    m_active = isActiveWindow();
    const CaptionColours& colours = ColoursFor(m_active);
    QPalette text = m_title->palette();
    text.setColor(QPalette::WindowText, palette().color(colours.group, colours.text));
    m_title->setPalette(text);
    update();
}

void CaptionBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Let a window manager move the window where there is one.
    QWindow* handle = window()->windowHandle();
    // When the window system takes over the move, m_dragging stays false, so mouseMoveEvent does
    // not move the window a second time.
    if (handle != nullptr && handle->startSystemMove())
        return;
    m_dragging = true;
    // The offset keeps the grabbed point under the pointer. Pressing at (130, 215) with the window
    // at (100, 200) stores (30, 15); dragging to (150, 225) then moves the window to (120, 210).
    m_grabOffset = event->globalPosition().toPoint() - window()->pos();
}

void CaptionBar::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging)
        window()->move(event->globalPosition().toPoint() - m_grabOffset);
}

void CaptionBar::mouseReleaseEvent(QMouseEvent*)
{
    m_dragging = false;
}

void CaptionBar::paintEvent(QPaintEvent*)
{
    const CaptionColours& colours = ColoursFor(m_active);
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(colours.group, colours.background));
}
