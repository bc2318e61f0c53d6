#include "device/demo/demo_analyser.h"
#include "device/demo/firmware.h"

#include <QByteArray>
#include <algorithm>
#include <thread>

namespace demo {
namespace {

using std::chrono::nanoseconds;

class SteadyClock final : public Clock {
public:
    nanoseconds now() override { return std::chrono::steady_clock::now().time_since_epoch(); }
    void sleep_for(nanoseconds duration) override { std::this_thread::sleep_for(duration); }
};

// Line slots elapsed after `elapsed`, and the time at which a slot begins.
// 3,000,000 baud at 11 bits a byte is 3 bytes every 11,000 ns; the reduced
// ratio keeps the products far from overflow for any realistic run time.
constexpr std::uint64_t slot_bytes = line_baud / 1'000'000;                     // 3
constexpr std::uint64_t slot_nanoseconds = line_bits_per_byte * 1'000'000'000 / 1'000'000;  // 11,000
static_assert(line_baud % 1'000'000 == 0);

std::uint64_t slots_after(nanoseconds elapsed)
{
    const auto ns = static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed.count(), 0));
    return ns * slot_bytes / slot_nanoseconds;
}

nanoseconds slot_time(std::uint64_t slot)
{
    const std::uint64_t ns = (slot * slot_nanoseconds + slot_bytes - 1) / slot_bytes;
    return nanoseconds(static_cast<std::int64_t>(ns));
}


class DemoDevice final : public ftd2xx::Device {
public:
    DemoDevice(int index, bool paced, std::shared_ptr<Clock> clock, std::shared_ptr<bool> in_use)
        : firmware_(static_cast<std::uint64_t>(index) * device_signal_spacing, receive_queue_capacity),
          paced_(paced), clock_(std::move(clock)), opened_at_(clock_->now()), in_use_(std::move(in_use))
    {
        *in_use_ = true;
    }
    ~DemoDevice() override { close(); }

    FT_STATUS close() override
    {
        // Only once: a read still holding this device must not free the
        // device slot again after it was reopened.
        if (!open_)
            return FT_INVALID_HANDLE;
        open_ = false;
        *in_use_ = false;
        return FT_OK;
    }

    FT_STATUS purge(DWORD mask) override
    {
        catch_up();
        if (mask & FT_PURGE_RX)
            firmware_.drop_queue();
        return FT_OK;  // writes reach the firmware at once: nothing to drop for TX
    }

    FT_STATUS set_baud_rate(DWORD) override { return FT_OK; }
    FT_STATUS set_data_characteristics(UCHAR, UCHAR, UCHAR) override { return FT_OK; }

    FT_STATUS write(const std::uint8_t* buffer, DWORD n, DWORD& written) override
    {
        catch_up();
        // As on a bridge: the bytes sent before the command (those that came
        // after the host's purge) are not read; the firmware knows the slot.
        firmware_.drop_queue();
        firmware_.receive(buffer, n);
        written = n;
        return FT_OK;
    }

    FT_STATUS read(std::uint8_t* buffer, DWORD n, DWORD& read, ftd2xx::ReadWait& wait) override
    {
        read = 0;
        nanoseconds slept{0};
        for (;;) {
            catch_up();
            read += static_cast<DWORD>(firmware_.take(buffer + read, n - read));
            if (read == n)
                return FT_OK;
            if (slept > nanoseconds{0} && !wait.keep_waiting(slept, read))
                return FT_IO_ERROR;
            if (!paced_) {
                // Never more than the queue holds, or bytes of this read would be lost.
                firmware_.run_until(firmware_.slot() + std::min<std::uint64_t>(n - read, receive_queue_capacity));
                continue;
            }
            slept = time_until_ready(n - read);
            clock_->sleep_for(slept);
        }
    }

private:
    void catch_up()
    {
        if (paced_)
            firmware_.run_until(slots_after(clock_->now() - opened_at_));
    }

    // How long to sleep before `missing` more bytes can be there: until their
    // last slot while streaming, at most ReadWait::max_sleep.
    nanoseconds time_until_ready(std::uint64_t missing)
    {
        const nanoseconds longest = ftd2xx::ReadWait::max_sleep;
        if (firmware_.armed())
            return longest;
        const nanoseconds ready = slot_time(firmware_.slot() + missing) - (clock_->now() - opened_at_);
        return std::clamp(ready, nanoseconds(std::chrono::microseconds(50)), longest);
    }

    Firmware firmware_;
    bool paced_;
    std::shared_ptr<Clock> clock_;
    nanoseconds opened_at_;
    std::shared_ptr<bool> in_use_;
    bool open_ = true;
};

class DemoBackend final : public ftd2xx::Backend {
public:
    DemoBackend(int count, bool paced, std::shared_ptr<Clock> clock) : paced_(paced), clock_(std::move(clock))
    {
        for (int i = 0; i < count; ++i)
            in_use_.push_back(std::make_shared<bool>(false));
    }

    FT_STATUS count(DWORD& devices) override
    {
        devices = static_cast<DWORD>(in_use_.size());
        return FT_OK;
    }

    FT_STATUS text(DWORD index, ftd2xx::TextKind kind, QByteArray& text) override
    {
        if (index >= in_use_.size())
            return FT_DEVICE_NOT_FOUND;
        text = kind == ftd2xx::TextKind::Serial ? serial_number(static_cast<int>(index)) : QByteArray(description);
        return FT_OK;
    }

    FT_STATUS open(const QByteArray& serial, std::shared_ptr<ftd2xx::Device>& device) override
    {
        hint_.clear();
        for (int i = 0; i < static_cast<int>(in_use_.size()); ++i) {
            if (serial_number(i) != serial)
                continue;
            // Like a real bridge, a device opens only once at a time.
            if (*in_use_[i]) {
                hint_ = QStringLiteral("Das Gerät ist bereits geöffnet.");
                return FT_DEVICE_NOT_OPENED;
            }
            device = std::make_shared<DemoDevice>(i, paced_, clock_, in_use_[i]);
            return FT_OK;
        }
        return FT_DEVICE_NOT_FOUND;
    }

    QString last_open_failure_hint() const override { return hint_; }

private:
    bool paced_;
    std::shared_ptr<Clock> clock_;
    std::vector<std::shared_ptr<bool>> in_use_;
    QString hint_;
};

}  // namespace

QByteArray serial_number(int index)
{
    return QByteArray("ZV") + QByteArray::number(index + 1).rightJustified(6, '0');
}

std::shared_ptr<Clock> system_clock()
{
    static const auto clock = std::make_shared<SteadyClock>();
    return clock;
}

std::shared_ptr<ftd2xx::Backend> make_backend(int count, bool paced, std::shared_ptr<Clock> clock)
{
    return std::make_shared<DemoBackend>(std::max(count, 0), paced, std::move(clock));
}

}  // namespace demo
