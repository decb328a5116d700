/*
 * Builds the widgets of a dialog from its template items and gives them one text interface.
 * CreateControl picks a builder by control class, then applies what they share: object name, focus
 * policy, geometry and visibility. The later functions find the widget's kind again by casting, so
 * callers can pass a plain QWidget; a kind that a function does not handle is left unchanged. Text
 * crosses this interface with CR LF line ends, while the multi-line edit holds bare LF.
 */
#include "Controls.h"

#include "DialogComboBox.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// CreateComboBox sets this property and AddListString reads it: the sort order is kept by choosing
// the insert position, not by the widget.
const char sortedProperty[] = "kovraSorted";

// The platform's edits hide their selection while they have no focus. The
// toolkit draws a selection without the focus in the inactive colours, so
// those become the colours of plain text.
void HideSelectionWithoutFocus(QWidget* edit)
{
    QPalette palette = edit->palette();
    palette.setBrush(QPalette::Inactive, QPalette::Highlight, palette.brush(QPalette::Inactive, QPalette::Base));
    palette.setBrush(QPalette::Inactive, QPalette::HighlightedText, palette.brush(QPalette::Inactive, QPalette::Text));
    edit->setPalette(palette);
}

QWidget* CreateStatic(const DialogItem& item, QWidget* parent)
{
    auto* label = new QLabel(QString::fromUtf16(item.caption), parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

QWidget* CreateButton(const DialogItem& item, QWidget* parent)
{
    auto* button = new QPushButton(QString::fromUtf16(item.caption), parent);
    // Never a default button, whatever the toolkit would choose.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QWidget* CreateEdit(const DialogItem& item, QWidget* parent)
{
    if ((item.style & ES_MULTILINE) == 0) {
        auto* edit = new QLineEdit(parent);
        edit->setFrame((item.style & WS_BORDER) != 0);
        edit->setReadOnly((item.style & ES_READONLY) != 0);
        HideSelectionWithoutFocus(edit);
        return edit;
    }
    auto* edit = new QPlainTextEdit(parent);
    HideSelectionWithoutFocus(edit);
    edit->setFrameShape((item.style & WS_BORDER) != 0 ? QFrame::StyledPanel : QFrame::NoFrame);
    edit->setReadOnly((item.style & ES_READONLY) != 0);
    // Tab moves on to the next control; otherwise it would be typed into the text and keyboard
    // users could not leave the box with it.
    edit->setTabChangesFocus(true);
    // Lines scroll sideways instead of wrapping when the box scrolls itself.
    const bool scrollsSideways = (item.style & (ES_AUTOHSCROLL | WS_HSCROLL)) != 0;
    edit->setLineWrapMode(scrollsSideways ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    edit->setVerticalScrollBarPolicy((item.style & WS_VSCROLL) != 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy((item.style & WS_HSCROLL) != 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    return edit;
}

QWidget* CreateComboBox(const DialogItem& item, QWidget* parent)
{
    auto* combo = new DialogComboBox(parent);
    // The two low bits hold a number, not separate flags. A plain test for the CBS_DROPDOWN bit
    // would also match 3, the drop-down list, whose text cannot be edited.
    combo->setEditable((item.style & 0x3) == CBS_DROPDOWN);
    if (combo->lineEdit() != nullptr)
        HideSelectionWithoutFocus(combo->lineEdit());
    // Typed text never enters the list by itself.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setProperty(sortedProperty, (item.style & CBS_SORT) != 0);
    return combo;
}

}  // namespace

QWidget* CreateControl(const DialogItem& item, const DialogUnits& units, QWidget* parent)
{
    QWidget* control = nullptr;
    switch (item.controlClass) {
    case ControlClass::Static:
        control = CreateStatic(item, parent);
        break;
    case ControlClass::Button:
        control = CreateButton(item, parent);
        break;
    case ControlClass::Edit:
        control = CreateEdit(item, parent);
        break;
    case ControlClass::ComboBox:
        control = CreateComboBox(item, parent);
        break;
    }
    if (item.id >= 0)
        control->setObjectName(QString::number(item.id));
    // Without WS_TABSTOP a control is skipped by Tab but still takes the focus on a click. Static
    // texts keep the NoFocus policy set by CreateStatic.
    if (item.controlClass != ControlClass::Static)
        control->setFocusPolicy((item.style & WS_TABSTOP) != 0 ? Qt::StrongFocus : Qt::ClickFocus);

    QRect geometry = units.toPixels(item.rect);
    // A combo box's template height includes its drop-down list.
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // The height beyond the closed box becomes the number of list rows: 120 pixels with a
        // closed height of 24 and rows of 16 give (120 - 24) / 16 = 6. The lower bounds of 1
        // prevent a division by zero and keep one row when the template leaves no room for a list.
        // Only the closed height goes into the geometry.
        const int closedHeight = combo->sizeHint().height();
        const int rowHeight = std::max(1, combo->fontMetrics().height());
        combo->setMaxVisibleItems(std::max(1, (geometry.height() - closedHeight) / rowHeight));
        geometry.setHeight(closedHeight);
    }
    control->setGeometry(geometry);
    control->setVisible((item.style & WS_VISIBLE) != 0);
    return control;
}

QString ControlText(const QWidget* control)
{
    if (const auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (const auto* button = qobject_cast<const QPushButton*>(control))
        return button->text();
    if (const auto* edit = qobject_cast<const QLineEdit*>(control))
        return edit->text();
    // Each LF becomes CR LF, so a two-line text "a", "b" has four characters here but three in the
    // widget. SetControlText does the reverse.
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(control))
        return edit->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    if (const auto* combo = qobject_cast<const QComboBox*>(control))
        return combo->isEditable() ? combo->lineEdit()->text() : combo->currentText();
    return QString();
}

// A combo box without an edit field ignores the call: its text can change only by selecting an
// entry.
void SetControlText(QWidget* control, const QString& text)
{
    if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
    else if (auto* button = qobject_cast<QPushButton*>(control))
        button->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->setText(text);
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(control))
        edit->setPlainText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    else if (auto* combo = qobject_cast<QComboBox*>(control); combo != nullptr && combo->isEditable())
        combo->setEditText(text);
}

bool AddListString(QWidget* control, const QString& text)
{
    auto* combo = qobject_cast<QComboBox*>(control);
    if (combo == nullptr)
        return false;
    int position = combo->count();
    if (combo->property(sortedProperty).toBool()) {
        // Finds the first entry that sorts after the text, ignoring case. Adding "bee" to "ant",
        // "Cat" gives position 1. Equal entries are passed over, so duplicates are kept in the
        // order they were added.
        position = 0;
        while (position < combo->count() &&
               QString::compare(combo->itemText(position), text, Qt::CaseInsensitive) <= 0)
            ++position;
    }
    // Adding to the list selects nothing and leaves the edit text alone.
    const int selected = combo->currentIndex();
    const QString editText = ControlText(combo);
    combo->insertItem(position, text);
    // The toolkit may select the first entry put into an empty list. Clearing the selection also
    // clears the edit field, so the text saved before the insertion is put back last. An existing
    // selection needs no repair, since it stays with its entry even when the new one goes in above
    // it.
    if (selected < 0) {
        combo->setCurrentIndex(-1);
        SetControlText(combo, editText);
    }
    return true;
}

bool IsPushButton(const QWidget* control)
{
    return qobject_cast<const QPushButton*>(control) != nullptr;
}

// Only text that can hold a selection is affected: labels, buttons and combo boxes without an edit
// field are passed over.
void SelectAllText(QWidget* control)
{
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->selectAll();
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(control))
        edit->selectAll();
    else if (auto* combo = qobject_cast<QComboBox*>(control); combo != nullptr && combo->lineEdit() != nullptr)
        combo->lineEdit()->selectAll();
}
