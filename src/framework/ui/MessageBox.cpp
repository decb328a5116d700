#include "MessageBoxWindow.h"

#include "framework/MessageBox.h"

#include <QApplication>
#include <QPointer>

int MessageBox(HWND hWnd, LPCTSTR lpText, LPCTSTR lpCaption, UINT uType)
{
    if (QApplication::instance() == nullptr)
        return 0;
    // The window that was active before the box is active again after it.
    QPointer<QWidget> previous = QApplication::activeWindow();
    MessageBoxWindow box(hWnd, QString::fromUtf16(lpText != nullptr ? lpText : u""),
                         QString::fromUtf16(lpCaption != nullptr ? lpCaption : u""), uType);
    const int result = box.exec();
    if (previous != nullptr)
        previous->activateWindow();
    return result;
}
