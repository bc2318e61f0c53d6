/*
 * Connects a capture run to the form. After each chunk the progress bar and counter advance.
 * Between chunks held-back input is replayed and the event loop runs. While a read waits, the
 * input gate pumps and every capture ends once it has caught a cancel gesture. is_cancel_gesture
 * judges gestures both for the gate and for the application-wide filter of CaptureCancelGestures.
 */
#include "shell/capture_host.h"

#include "shell/main_window.h"
#include "toolkit/controls.h"
#include "toolkit/progress_bar.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

namespace {

bool is_cancel_gesture(TForm1& form, QObject* target, QEvent* event)
{
    // Only events aimed at the form's own window count; input to other windows is never a cancel
    // gesture.
    if (target != form.windowHandle())
        return false;
    switch (event->type()) {
    case QEvent::Close:
        return true;
    case QEvent::KeyPress:
        return static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
    case QEvent::MouseButtonPress: {
        QWidget* panel = form.Panel1;
        if (!panel->isVisible())
            return false;
        const QPoint at = form.mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        const QWidget* hit = form.childAt(at);
        // A click counts only while Panel1 is shown and the widget under the pointer is the panel
        // or lies inside it.
        return hit && (hit == panel || panel->isAncestorOf(hit));
    }
    default:
        return false;
    }
}

}  // namespace

WindowCaptureHost::WindowCaptureHost(TForm1& form)
    : form_(form), gate_([&form](QObject* target, QEvent* event) { return is_cancel_gesture(form, target, event); })
{
}

WindowCaptureHost::~WindowCaptureHost()
{
    // Input the gate still holds is replayed on destruction, so none of it is lost.
    gate_.replay();
}

void WindowCaptureHost::read_returned()
{
    form_.Panel1->hide();
}

void WindowCaptureHost::chunk_stored()
{
    // Each stored chunk advances the bar by ChunkSize; after three chunks it stands 3 × ChunkSize
    // above its start.
    form_.ProgressBar1->set_position(form_.ProgressBar1->position() + ChunkSize);
    // kept on purpose: "Saved: " is English in the German window; the counter
    // reads as it always has.
    form_.Label14->set_caption(QStringLiteral("Saved: ") + QString::number(form_.ProgressBar1->position()));
}

void WindowCaptureHost::handle_pending_input()
{
    gate_.replay();
    tk::ProcessMessages();
}

void WindowCaptureHost::while_waiting()
{
    gate_.pump();
    if (gate_.cancelled())
        cancel_captures();
}

CaptureCancelGestures::CaptureCancelGestures(TForm1& form) : QObject(&form), form_(form)
{
    qApp->installEventFilter(this);
}

bool CaptureCancelGestures::eventFilter(QObject* watched, QEvent* event)
{
    if (capture_under_way() && is_cancel_gesture(form_, watched, event))
        cancel_captures();
    // Returning false lets the event still reach its target, gesture or not.
    return false;
}
