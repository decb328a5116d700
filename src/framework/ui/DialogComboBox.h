// A dialog's combo box. On a touch screen its open list has rows a finger
// can hit; otherwise it is the toolkit's own.
#pragma once

#include <QComboBox>

class DialogComboBox final : public QComboBox {
public:
    using QComboBox::QComboBox;

    void showPopup() override;
};
