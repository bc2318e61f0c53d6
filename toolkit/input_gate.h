#pragma once
// While a long operation waits (a device read), the windows keep repainting
// and timers keep running, but of the user's input only a cancelling gesture
// is taken at once. All other input is held back, in order, and handed on by
// replay() at the next point where the operation lets every pending message
// be handled.
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class QEvent;

namespace tk {

class InputGate : public QObject {
    Q_OBJECT
public:
    // is_cancel sees every held-back input event with the window it is for.
    using CancelTest = std::function<bool(QObject* window, QEvent* event)>;
    explicit InputGate(CancelTest is_cancel);
    ~InputGate() override;

    // Handles what is pending without waiting: repaints and timers run, input
    // is held back or, when it cancels, noted.
    void pump();
    bool cancelled() const { return cancelled_; }
    // Posts the held-back input again, oldest first.
    void replay();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct HeldEvent {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };
    CancelTest is_cancel_;
    std::vector<HeldEvent> held_;
    bool cancelled_ = false;
    bool pumping_ = false;
};

}  // namespace tk
