#pragma once
// A transparent control laid over others: it paints through on_paint on top
// of what lies below it and takes the mouse, the wheel and the keys over its
// area, each through a handler run by run_handler. It can take the keyboard
// focus (by a click or Tab).
#include "toolkit/handler.h"
#include "toolkit/wheel_notches.h"

#include <QWidget>
#include <functional>

class QKeyEvent;
class QMouseEvent;
class QPainter;

namespace tk {

class Overlay : public QWidget {
    Q_OBJECT
public:
    Overlay(QWidget* parent, int left, int top, int width, int height);

    std::function<void(QPainter&)> on_paint;
    std::function<void(const QMouseEvent&)> on_mouse_down;
    std::function<void(const QMouseEvent&)> on_mouse_move;  // also with no button held
    std::function<void(const QMouseEvent&)> on_mouse_up;
    // After the press and release of the second click (which came as a
    // press of their own before).
    std::function<void(const QMouseEvent&)> on_double_click;
    std::function<void()> on_mouse_leave;
    // Whole notches of the wheel (a notch is 120 eighths of a degree, also
    // when it comes in finer parts): positive when turned down or to the
    // right, as a scroll bar steps forward.
    std::function<void(int notches, Qt::KeyboardModifiers modifiers)> on_wheel;
    // Returns whether it took the key; keys it leaves go to the parent.
    std::function<bool(const QKeyEvent&)> on_key;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    WheelNotches wheel_notches_;
};

}  // namespace tk
