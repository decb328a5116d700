// The caption bar a framework window draws itself: the title, an optional
// OK button and a close button. Dragging it moves the window.
#pragma once

#include <QPoint>
#include <QWidget>

class CaptionBar : public QWidget {
    Q_OBJECT

public:
    CaptionBar(const QString& title, bool okButton, QWidget* parent);

signals:
    void okClicked();
    void closeClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_dragging = false;
    QPoint m_grabOffset;
};
