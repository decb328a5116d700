#include "CaptionBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWindow>

namespace {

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

CaptionBar::CaptionBar(const QString& title, bool okButton, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("caption"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 2, 2);
    layout->setSpacing(2);

    auto* label = new QLabel(title, this);
    label->setObjectName(QStringLiteral("title"));
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    QPalette text = label->palette();
    text.setColor(QPalette::WindowText, palette().color(QPalette::HighlightedText));
    label->setPalette(text);
    layout->addWidget(label, 1);

    if (okButton) {
        auto* ok = MakeCaptionButton(QStringLiteral("OK"), QStringLiteral("OK"), this);
        layout->addWidget(ok);
        connect(ok, &QToolButton::clicked, this, &CaptionBar::okClicked);
    }
    auto* close = MakeCaptionButton(QStringLiteral("\u00d7"), QStringLiteral("Close"), this);
    layout->addWidget(close);
    connect(close, &QToolButton::clicked, this, &CaptionBar::closeClicked);
}

void CaptionBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Let a window manager move the window where there is one.
    QWindow* handle = window()->windowHandle();
    if (handle != nullptr && handle->startSystemMove())
        return;
    m_dragging = true;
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
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Highlight));
}
