/*
 * Wraps each device opened through an inner backend so a test can watch and steer its traffic.
 * Writes and delivered reads are appended to a shared ReadLog. Before any read reaches the real
 * device, the log's hooks and thresholds can make it fail at once or hang silently on a manual
 * clock. Everything except open and the device's write and read passes straight through to the
 * inner objects.
 */
#include "tests/support/observed_backend.h"

#include <chrono>

namespace {

class ObservedDevice final : public ftd2xx::Device {
public:
    ObservedDevice(std::shared_ptr<ftd2xx::Device> inner, std::shared_ptr<ReadLog> log)
        : inner_(std::move(inner)), log_(std::move(log))
    {
    }

    FT_STATUS close() override { return inner_->close(); }
    DWORD lead_bound() const override { return inner_->lead_bound(); }
    bool unplugged() const override { return inner_->unplugged(); }
    FT_STATUS purge(DWORD mask) override { return inner_->purge(mask); }
    FT_STATUS set_baud_rate(DWORD baud_rate) override { return inner_->set_baud_rate(baud_rate); }
    FT_STATUS set_data_characteristics(UCHAR word_length, UCHAR stop_bits, UCHAR parity) override
    {
        return inner_->set_data_characteristics(word_length, stop_bits, parity);
    }

    FT_STATUS write(const std::uint8_t* buffer, DWORD n, DWORD& written) override
    {
        log_->written.append(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(n));
        return inner_->write(buffer, n, written);
    }

    FT_STATUS read(std::uint8_t* buffer, DWORD n, DWORD& read, ftd2xx::ReadWait& wait) override
    {
        // The index is taken and counted before any hook or threshold, so failed and silent reads
        // are counted too, and before_read sees the number of this read.
        const int index = log_->reads++;
        // Cleared first so a failed or silent read reports no bytes delivered.
        read = 0;
        if (log_->before_read)
            log_->before_read(index);
        // The failure check comes before the silence check, so a read past both thresholds fails
        // rather than going silent.
        if (log_->fail_from >= 0 && index >= log_->fail_from)
            return log_->fail_status;
        if (log_->silent_from >= 0 && index >= log_->silent_from)
            return stay_silent(wait);
        const FT_STATUS status = inner_->read(buffer, n, read, wait);
        // Only the bytes the inner device says it delivered are logged, not the whole buffer of n.
        log_->received.append(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(read));
        return status;
    }

private:
    FT_STATUS stay_silent(ftd2xx::ReadWait& wait)
    {
        // 60000 / 25 = 2400 steps of simulated time; log_->clock must be set whenever silent_from
        // is, since every step moves it.
        constexpr int minute = 60'000 / ReadLog::silent_step_ms;
        for (int step = 0; step < minute; ++step) {
            if (log_->while_silent)
                log_->while_silent(step);
            log_->clock->now += ReadLog::silent_step_ms;
            log_->silent_ms += ReadLog::silent_step_ms;
            // The read ends as soon as the driver's wait declines another 25 ms with 0 bytes
            // received, so silent_ms shows how long the wait held on.
            if (!wait.keep_waiting(std::chrono::milliseconds(ReadLog::silent_step_ms), 0))
                return FT_IO_ERROR;
        }
        // Reached only if the wait kept going for all 2400 steps.
        log_->runaway = true;
        return FT_IO_ERROR;
    }

    std::shared_ptr<ftd2xx::Device> inner_;
    std::shared_ptr<ReadLog> log_;
};

}  // namespace

FT_STATUS ObservedBackend::open(const QByteArray& serial, std::shared_ptr<ftd2xx::Device>& device)
{
    std::shared_ptr<ftd2xx::Device> inner;
    const FT_STATUS status = inner_->open(serial, inner);
    if (status == FT_OK)
        device = std::make_shared<ObservedDevice>(std::move(inner), log_);
    return status;
}
