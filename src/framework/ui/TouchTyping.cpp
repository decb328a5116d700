#include "TouchTyping.h"

#include "Controls.h"
#include "InputPanel.h"
#include "core/PanelPlacement.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>

#include <algorithm>

namespace {

Box BoxOf(const QRect& rect)
{
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

Box OnScreen(const QWidget* widget)
{
    return BoxOf(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
}

bool FromTouchScreen(const QEvent* event)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const QPointingDevice* device = static_cast<const QMouseEvent*>(event)->pointingDevice();
    return device != nullptr && device->type() == QInputDevice::DeviceType::TouchScreen;
}

}  // namespace

TouchTyping::TouchTyping(QWidget& dialog, const std::vector<QWidget*>& controls)
    : QObject(&dialog), m_dialog(dialog), m_controls(controls)
{
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusMoved(now); });
}

bool TouchTyping::Wanted()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("linuxfb"));
}

bool TouchTyping::eventFilter(QObject* watched, QEvent* event)
{
    // A tap reaches its window, then its widget: the widget says where it
    // was. Taps on the panel's own keys leave it as they find it.
    if (!FromTouchScreen(event) || !watched->isWidgetType())
        return false;
    const auto* widget = static_cast<const QWidget*>(watched);
    if (m_panel != nullptr && (widget == m_panel || m_panel->isAncestorOf(widget)))
        return false;
    // Once the tap has done its work: the focus is where it put it.
    QMetaObject::invokeMethod(this, [this, tapped = QPointer<const QWidget>(widget)] { afterTap(tapped); },
                              Qt::QueuedConnection);
    return false;
}

void TouchTyping::afterTap(const QWidget* tapped)
{
    QWidget* focus = QApplication::focusWidget();
    if (tapped == nullptr || !isTextField(focus) || !m_dialog.isVisible())
        return;
    // Only a tap on the text itself: not on a combo box's arrow or its list,
    // which give it the focus too.
    auto* combo = qobject_cast<QComboBox*>(focus);
    const QWidget* text = combo != nullptr ? combo->lineEdit() : focus;
    if (tapped != text && !text->isAncestorOf(tapped))
        return;
    if (m_panel == nullptr) {
        m_panel = new InputPanel(&m_dialog);
        connect(m_panel, &InputPanel::hideWanted, m_panel, &QWidget::hide);
    }
    place();
    m_panel->show();
}

void TouchTyping::focusMoved(QWidget* now)
{
    if (m_panel == nullptr || !m_panel->isVisible())
        return;
    if (isTextField(now))
        place();
    else
        m_panel->hide();
}

bool TouchTyping::isTextField(const QWidget* widget) const
{
    if (widget == nullptr || std::find(m_controls.begin(), m_controls.end(), widget) == m_controls.end())
        return false;
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
        return !edit->isReadOnly();
    const auto* combo = qobject_cast<const QComboBox*>(widget);
    return combo != nullptr && combo->isEditable();
}

void TouchTyping::place()
{
    const QScreen* screen = m_dialog.screen();
    if (screen == nullptr || m_panel == nullptr)
        return;
    // The focused field first, then every button: the dialog's and its
    // caption's.
    std::vector<Box> keepClear{OnScreen(QApplication::focusWidget())};
    for (const QWidget* control : m_controls)
        if (IsPushButton(control))
            keepClear.push_back(OnScreen(control));
    if (const QWidget* caption = m_dialog.findChild<QWidget*>(QStringLiteral("caption")))
        keepClear.push_back(OnScreen(caption));
    const Box current = BoxOf(m_panel->frameGeometry());
    const Box place = PlacePanel(BoxOf(screen->geometry()), BoxOf(m_dialog.frameGeometry()), keepClear,
                                 m_panel->width(), m_panel->height(), m_panel->isVisible() ? &current : nullptr);
    m_panel->move(place.x, place.y);
}
