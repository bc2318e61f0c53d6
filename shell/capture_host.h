#pragma once
// The main window's side of a capture: progress after each chunk, input
// handled between chunks, and while a read waits the windows repaint while
// input is held back for the next chunk boundary. The cancel gestures (Esc in
// the main window, a click on the waiting panel, closing the window) are known
// here and nowhere else; they end every capture under way.
#include "device/capture.h"
#include "toolkit/input_gate.h"

#include <QObject>

class QEvent;
class TForm1;

class WindowCaptureHost final : public CaptureHost {
public:
    explicit WindowCaptureHost(TForm1& form);
    // Input still held back is handed on.
    ~WindowCaptureHost() override;
    WindowCaptureHost(const WindowCaptureHost&) = delete;
    WindowCaptureHost& operator=(const WindowCaptureHost&) = delete;

    void read_returned() override;
    void chunk_stored() override;
    void handle_pending_input() override;
    void while_waiting() override;

private:
    TForm1& form_;
    tk::InputGate gate_;
};

// Watches the whole application for a cancel gesture that is dispatched as
// usual (between chunks); held-back input is judged by the host's gate.
class CaptureCancelGestures final : public QObject {
public:
    explicit CaptureCancelGestures(TForm1& form);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TForm1& form_;
};
