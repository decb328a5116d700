#include "DialogComboBox.h"

#include "FingerSize.h"

#include <QSize>
#include <QVariant>

void DialogComboBox::showPopup()
{
    // Asked at each opening: a touch screen may come or go while it runs.
    // The rows keep their entries and order; only their height changes.
    const QVariant rowSize = HasTouchScreen() ? QVariant(QSize(width(), FingerPixels(screen()))) : QVariant();
    for (int row = 0; row < count(); ++row)
        setItemData(row, rowSize, Qt::SizeHintRole);
    QComboBox::showPopup();
}
