#pragma once
// A backend for capture tests. It wraps another backend (the demo analyser or
// the scripted test backend) and lets a test watch and steer every read of its
// devices: the bytes written and delivered, an action before each read, and a
// device that fails or falls silent from a chosen read on.
#include "device/ftd2xx/backend.h"
#include "platform/tick_clock.h"

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <memory>

// A tick count that moves only when the test moves it.
class ManualClock final : public TickClock {
public:
    std::uint32_t now = 0;
    std::uint32_t tick_count() override { return now; }
};

struct ReadLog {
    int reads = 0;         // reads that reached the device
    QByteArray written;    // every byte written, in order
    QByteArray received;   // every byte delivered, in order

    // Runs as read `index` (counted from 0) starts, before anything arrives.
    std::function<void(int index)> before_read;

    // From read `fail_from` on, reads fail at once with `fail_status`.
    int fail_from = -1;
    FT_STATUS fail_status = FT_IO_ERROR;

    // From read `silent_from` on, nothing arrives: the read sleeps in steps of
    // `silent_step_ms` on `clock`, telling the driver's wait each time, until
    // the wait ends it. `while_silent` runs before each step (step from 0).
    int silent_from = -1;
    static constexpr std::uint32_t silent_step_ms = 25;
    ManualClock* clock = nullptr;
    std::function<void(int step)> while_silent;
    std::uint32_t silent_ms = 0;  // simulated time spent silent
    bool runaway = false;         // a silent read was never ended (one simulated minute)
};

class ObservedBackend final : public ftd2xx::Backend {
public:
    ObservedBackend(std::shared_ptr<ftd2xx::Backend> inner, std::shared_ptr<ReadLog> log)
        : inner_(std::move(inner)), log_(std::move(log))
    {
    }

    FT_STATUS count(DWORD& devices) override { return inner_->count(devices); }
    FT_STATUS text(DWORD index, ftd2xx::TextKind kind, QByteArray& text) override
    {
        return inner_->text(index, kind, text);
    }
    FT_STATUS open(const QByteArray& serial, std::shared_ptr<ftd2xx::Device>& device) override;

private:
    std::shared_ptr<ftd2xx::Backend> inner_;
    std::shared_ptr<ReadLog> log_;
};
