/*
 * A transparent child widget that draws through on_paint over its siblings and passes mouse, wheel
 * and key events to its std::function handlers, each run through run_handler. A click gives it
 * focus first, so key events after it reach on_key. Wheel input goes through WheelNotches, and
 * only whole notches reach on_wheel.
 */
#include "toolkit/overlay.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace tk {

Overlay::Overlay(QWidget* parent, int left, int top, int width, int height) : QWidget(parent)
{
    setGeometry(left, top, width, height);
    // No system background and no auto-fill leave the widgets below visible where on_paint draws
    // nothing.
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setMouseTracking(true);
    // StrongFocus lets it take focus both by a click and by Tab.
    setFocusPolicy(Qt::StrongFocus);
    // Lifts it above siblings created before it, so it is the one that gets the mouse over its
    // area.
    raise();
}

void Overlay::paintEvent(QPaintEvent*)
{
    if (!on_paint)
        return;
    QPainter painter(this);
    on_paint(painter);
}

void Overlay::mousePressEvent(QMouseEvent* event)
{
    // Focus is taken before the handler runs, so a handler that looks at focus already sees this
    // widget.
    setFocus(Qt::MouseFocusReason);
    if (on_mouse_down)
        run_handler([&] { on_mouse_down(*event); });
}

void Overlay::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends this in place of the second press: the press handler sees
    // it as well, so a double click is two presses and then this.
    mousePressEvent(event);
    if (on_double_click)
        run_handler([&] { on_double_click(*event); });
}

void Overlay::mouseMoveEvent(QMouseEvent* event)
{
    if (on_mouse_move)
        run_handler([&] { on_mouse_move(*event); });
}

void Overlay::mouseReleaseEvent(QMouseEvent* event)
{
    if (on_mouse_up)
        run_handler([&] { on_mouse_up(*event); });
}

void Overlay::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    run_handler(on_mouse_leave);
}

void Overlay::wheelEvent(QWheelEvent* event)
{
    // Accepted even when no notch is complete, so the parent never scrolls from the same turn.
    event->accept();
    const int notches = wheel_notches_.take(*event);
    if (notches != 0 && on_wheel)
        run_handler([&] { on_wheel(-notches, event->modifiers()); });
}

void Overlay::keyPressEvent(QKeyEvent* event)
{
    bool taken = false;
    if (on_key)
        run_handler([&] { taken = on_key(*event); });
    // An untaken key goes to QWidget, which ignores it, so Qt passes it on to the parent.
    if (!taken)
        QWidget::keyPressEvent(event);
}

}  // namespace tk
