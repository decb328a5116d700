#include "Accessibility.h"

#include "MessageBoxWindow.h"

#include <QAccessibleWidget>
#include <QLabel>

#include <cstdlib>

namespace {

int Middle(const DialogRect& rect, int height)
{
    return rect.y + height / 2;
}

// A field's visible height: a combo box's template height includes its list.
int VisibleHeight(const DialogItem& item)
{
    return item.controlClass == ControlClass::ComboBox ? 12 : item.rect.cy;
}

// A framework window: named by its title; a message box's text is its
// description.
class WindowAccessible final : public QAccessibleWidget {
public:
    WindowAccessible(QWidget* window, QAccessible::Role role) : QAccessibleWidget(window, role) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return widget()->windowTitle();
        if (kind == QAccessible::Description)
            if (const auto* box = qobject_cast<const MessageBoxWindow*>(widget()))
                return box->messageText();
        return QAccessibleWidget::text(kind);
    }
};

struct WindowRole {
    const char* className;
    QAccessible::Role role;
};

// A dialog reads as a dialog, every message box, owned or not, as an alert.
constexpr WindowRole windowRoles[] = {
    {"DialogWindow", QAccessible::Dialog},
    {"MessageBoxWindow", QAccessible::AlertMessage},
};

QAccessibleInterface* WindowFactory(const QString& className, QObject* object)
{
    if (!object->isWidgetType())
        return nullptr;
    for (const WindowRole& entry : windowRoles)
        if (className == QLatin1String(entry.className))
            return new WindowAccessible(static_cast<QWidget*>(object), entry.role);
    return nullptr;
}

}  // namespace

void NameFieldsByTheirLabels(const DialogTemplate& dialogTemplate, const std::vector<QWidget*>& controls)
{
    for (std::size_t i = 0; i < dialogTemplate.itemCount; ++i) {
        const DialogItem& field = dialogTemplate.items[i];
        if (field.controlClass == ControlClass::Static || field.controlClass == ControlClass::Button)
            continue;
        const DialogItem* label = nullptr;
        int bestDistance = 0;
        for (std::size_t j = 0; j < dialogTemplate.itemCount; ++j) {
            const DialogItem& candidate = dialogTemplate.items[j];
            if (candidate.controlClass != ControlClass::Static || candidate.rect.x >= field.rect.x)
                continue;
            const int distance = std::abs(Middle(candidate.rect, candidate.rect.cy) -
                                          Middle(field.rect, VisibleHeight(field)));
            // Beside means on the same row: the middles lie within the label's height.
            if (distance <= candidate.rect.cy && (label == nullptr || distance < bestDistance)) {
                label = &candidate;
                bestDistance = distance;
            }
        }
        if (label == nullptr)
            continue;
        controls[i]->setAccessibleName(QString::fromUtf16(label->caption));
        // Screen readers on Linux name a field through its label relation.
        if (auto* labelWidget = qobject_cast<QLabel*>(controls[static_cast<std::size_t>(label - dialogTemplate.items)]))
            labelWidget->setBuddy(controls[i]);
    }
}

void InstallWindowAccessibility()
{
    static bool installed = false;
    if (!installed) {
        QAccessible::installFactory(WindowFactory);
        installed = true;
    }
}
