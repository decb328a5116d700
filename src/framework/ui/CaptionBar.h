// The caption bar a framework window draws itself: the title, an optional
// OK button and a close button. Dragging it moves the window. It shows
// whether its window is the active one, as the platform's captions do.
#pragma once

#include <QPoint>
#include <QWidget>

class QLabel;

class CaptionBar : public QWidget {
    Q_OBJECT

public:
    CaptionBar(const QString& title, bool okButton, QWidget* parent);

signals:
    void okClicked();
    void closeClicked();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showActivity();

    QLabel* m_title;
    bool m_active = false;
    bool m_dragging = false;
    QPoint m_grabOffset;
};
