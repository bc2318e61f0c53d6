/*
 * Decides while a device read waits whether it should go on. Each CaptureWait installs itself as
 * the read-wait hook. On every wait it pumps its gate, stops once cancelled, and stops when no new
 * bytes have come for the silence limit. Waits nest: constructing one makes it innermost, and
 * destroying it hands the hook back to the one it hid, or clears the hook.
 */
#include "device/capture_wait.h"

#include "device/ftd2xx/ftd2xx.h"
#include "platform/tick_clock.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace {

// Only events aimed at the window's own native window count. A mouse press counts only while the
// panel is shown and lands on the panel or a widget inside it.
bool is_cancel_gesture(QWidget* window, QWidget* panel, QObject* target, QEvent* event)
{
    if (target != window->windowHandle())
        return false;
    switch (event->type()) {
    case QEvent::Close:
        return true;
    case QEvent::KeyPress:
        return static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
    case QEvent::MouseButtonPress: {
        if (!panel->isVisible())
            return false;
        const QPoint at = window->mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        const QWidget* hit = window->childAt(at);
        return hit && (hit == panel || panel->isAncestorOf(hit));
    }
    default:
        return false;
    }
}

}  // namespace

CaptureWait::CaptureWait(QWidget* window, QWidget* cancel_panel, bool waits_for_trigger)
    : outer_(innermost_),
      gate_([window, cancel_panel](QObject* target, QEvent* event) {
          return is_cancel_gesture(window, cancel_panel, target, event);
      }),
      waits_for_trigger_(waits_for_trigger)
{
    innermost_ = this;
    install_hook();
}

CaptureWait::~CaptureWait()
{
    // Handing the hook back this way needs waits to end innermost first, as scoped objects do.
    innermost_ = outer_;
    if (outer_)
        outer_->install_hook();
    else
        ft_set_read_wait_hook({});
}

void CaptureWait::install_hook()
{
    ft_set_read_wait_hook([this](std::uint32_t bytes) { return keep_waiting(bytes); });
}

void CaptureWait::read_starting()
{
    // The silence timer counts from the start of this read, not from an earlier one.
    last_bytes_ = 0;
    last_progress_ms_ = tick_clock().tick_count();
}

bool CaptureWait::keep_waiting(std::uint32_t bytes_so_far)
{
    gate_.pump();
    if (cancelled())
        return false;
    const std::uint32_t now = tick_clock().tick_count();
    if (bytes_so_far != last_bytes_) {
        last_bytes_ = bytes_so_far;
        last_progress_ms_ = now;
        return true;
    }
    // A wait for a trigger lets silence count only after the first chunk or once this read has
    // seen a byte, so waiting for the edge has no limit. The unsigned subtraction stays right when
    // the tick count wraps.
    const bool silence_counts = !waits_for_trigger_ || first_chunk_seen_ || bytes_so_far > 0;
    if (silence_counts && now - last_progress_ms_ >= silence_limit_ms) {
        silent_ = true;
        return false;
    }
    return true;
}

QString capture_read_failure_text(std::uint32_t status)
{
    switch (status) {
    case FT_INVALID_HANDLE:
    case FT_DEVICE_NOT_OPENED:
        return QStringLiteral("Aufzeichnung abgebrochen: Es ist kein Gerät verbunden");
    case FT_DEVICE_NOT_FOUND:
    case FT_IO_ERROR:
        return QStringLiteral("Aufzeichnung abgebrochen: Das Gerät antwortet nicht mehr (getrennt oder ausgesteckt?)");
    case FT_DATA_LOST:
        return QStringLiteral("Aufzeichnung abgebrochen: Daten gingen verloren (der Empfangspuffer ist übergelaufen), "
                              "die Aufzeichnung wäre lückenhaft");
    default:
        return QStringLiteral("Aufzeichnung abgebrochen: Lesefehler des Geräts (Status %1)").arg(status);
    }
}

QString capture_silence_text()
{
    return QStringLiteral("Aufzeichnung abgebrochen: Das Gerät hat %1 Sekunden lang keine Daten gesendet")
        .arg(CaptureWait::silence_limit_ms / 1000);
}
