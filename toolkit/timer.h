#pragma once
// A timer that runs from its creation unless disabled: enabled, 1000 ms.
#include "toolkit/handler.h"

#include <QTimer>

namespace tk {

class Timer : public QObject {
    Q_OBJECT
public:
    explicit Timer(QObject* parent, int interval_ms = 1000);
    bool enabled() const { return timer_.isActive(); }
    void set_enabled(bool enabled);
    Handler on_timer;

private:
    QTimer timer_;
};

}  // namespace tk
