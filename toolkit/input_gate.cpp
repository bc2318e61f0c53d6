#include "toolkit/input_gate.h"

#include <QApplication>
#include <QEvent>
#include <QWindow>

namespace tk {
namespace {

bool is_user_input(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::Close:
    case QEvent::ShortcutOverride:
        return true;
    default:
        return false;
    }
}

}  // namespace

InputGate::InputGate(CancelTest is_cancel) : is_cancel_(std::move(is_cancel)) {}

InputGate::~InputGate() = default;

void InputGate::pump()
{
    pumping_ = true;
    qApp->installEventFilter(this);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    qApp->removeEventFilter(this);
    pumping_ = false;
}

void InputGate::replay()
{
    std::vector<HeldEvent> held;
    held.swap(held_);
    for (HeldEvent& entry : held) {
        if (entry.receiver)
            QCoreApplication::postEvent(entry.receiver, entry.event.release());
    }
}

bool InputGate::eventFilter(QObject* watched, QEvent* event)
{
    // Input reaches a top-level window first; holding it there keeps the
    // window's own routing (grabs, focus) for the replay. A modal box opened
    // meanwhile gets its input as usual.
    if (!pumping_ || !watched->isWindowType() || !is_user_input(event->type())
        || QApplication::activeModalWidget())
        return false;
    if (event->type() == QEvent::ShortcutOverride)
        return false;
    if (is_cancel_ && is_cancel_(watched, event))
        cancelled_ = true;
    held_.push_back({watched, std::unique_ptr<QEvent>(event->clone())});
    return true;
}

}  // namespace tk
