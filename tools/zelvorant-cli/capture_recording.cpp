#include "capture_recording.h"

#include "device/analyser_line.h"
#include "device/capture.h"
#include "device/d2xx_unit.h"
#include "device/demo/demo_analyser.h"
#include "display/sample_buffer.h"
#include "platform/failure.h"
#include "progress.h"

#include <QElapsedTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<bool> cancel_requested{false};
std::atomic<int> cancel_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

extern "C" void on_cancel_signal(int signal)
{
    cancel_signal.store(signal);
    cancel_requested.store(true);
}

// One terminal line on standard error, rewritten in place.
class StatusLine {
public:
    StatusLine() : shown_(isatty(STDERR_FILENO) == 1) {}
    ~StatusLine() { finish(); }
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    void show(const QString& text)
    {
        if (!shown_)
            return;
        std::fprintf(stderr, "\r%s\x1b[K", text.toLocal8Bit().constData());
        std::fflush(stderr);
        used_ = true;
    }
    // Ends the line so that later messages start on a fresh one.
    void finish()
    {
        if (used_)
            std::fputc('\n', stderr);
        used_ = false;
    }

private:
    bool shown_;
    bool used_ = false;
};

class CommandLineCaptureHost final : public CaptureHost {
public:
    CommandLineCaptureHost(StatusLine& line, const CaptureCommand& command) : line_(line), command_(command)
    {
        waiting_.start();
        if (command_.trigger_channel)
            line_.show(armed_line(*command_.trigger_channel, command_.trigger_rising, 0));
    }

    void chunk_stored() override
    {
        CaptureProgress progress{FillPosition, command_.samples, std::nullopt};
        if (!first_chunk_) {
            first_chunk_ = FillPosition;
            since_first_.start();
        } else if (const qint64 ms = since_first_.elapsed(); ms > 0) {
            progress.rate = double(FillPosition - *first_chunk_) * 1000.0 / double(ms);
        }
        line_.show(progress_line(progress));
    }
    void handle_pending_input() override { check_cancel(); }
    void while_waiting() override
    {
        check_cancel();
        if (command_.trigger_channel && !first_chunk_) {
            const auto seconds = static_cast<std::uint32_t>(waiting_.elapsed() / 1000);
            if (seconds != shown_seconds_) {
                shown_seconds_ = seconds;
                line_.show(armed_line(*command_.trigger_channel, command_.trigger_rising, seconds * 1000));
            }
        }
    }

private:
    static void check_cancel()
    {
        if (cancel_requested.load())
            cancel_captures();
    }

    StatusLine& line_;
    const CaptureCommand& command_;
    QElapsedTimer waiting_;
    QElapsedTimer since_first_;
    std::optional<std::int32_t> first_chunk_;
    std::uint32_t shown_seconds_ = 0;
};

// Closes the device however the command ends.
class OpenDevice {
public:
    OpenDevice() = default;
    ~OpenDevice() { CloseFTDevice(); }
    OpenDevice(const OpenDevice&) = delete;
    OpenDevice& operator=(const OpenDevice&) = delete;
};

struct DeviceEntry {
    QByteArray serial;
    QByteArray description;
};

std::vector<DeviceEntry> list_devices()
{
    std::vector<DeviceEntry> devices;
    if (GetFTDeviceCount() != FT_OK)
        return devices;
    for (DWORD i = 0; i < DeviceCount; ++i) {
        DeviceEntry entry;
        if (GetFTDeviceSerialNo(static_cast<std::int32_t>(i)) != FT_OK)
            continue;
        entry.serial = DeviceString;
        if (GetFTDeviceDescription(static_cast<std::int32_t>(i)) == FT_OK)
            entry.description = DeviceString;
        devices.push_back(entry);
    }
    return devices;
}

QByteArray pick_serial(const CaptureCommand& command)
{
    const std::vector<DeviceEntry> devices = list_devices();
    if (command.serial) {
        for (const DeviceEntry& device : devices) {
            if (device.serial == *command.serial)
                return device.serial;
        }
        throw Failure(QStringLiteral("Kein Gerät mit der Seriennummer %1 gefunden")
                          .arg(QString::fromLatin1(*command.serial)));
    }
    if (devices.empty())
        throw Failure(QStringLiteral("Kein Analysator gefunden (mit --demo steht der Demo-Analysator bereit)"));
    if (devices.size() > 1) {
        QStringList listed;
        for (const DeviceEntry& device : devices)
            listed << QString::fromLatin1(device.serial) + QStringLiteral(" (") + QString::fromLatin1(device.description)
                          + QLatin1Char(')');
        throw Failure(QStringLiteral("Mehrere Geräte gefunden, --serial wählt eines: ") + listed.join(QStringLiteral(", ")));
    }
    return devices.front().serial;
}

void connect_device(const QByteArray& serial)
{
    if (Open_USB_Device_By_Serial_Number(serial) != FT_OK) {
        QString text = QStringLiteral("Fehler beim Verbinden mit %1").arg(QString::fromLatin1(serial));
        const QString hint = ft_last_open_failure_hint();
        if (!hint.isEmpty())
            text += QStringLiteral(": ") + hint;
        throw Failure(text);
    }
    set_up_analyser_line();
}

}  // namespace

void install_cancel_signals()
{
    struct sigaction action = {};
    action.sa_handler = on_cancel_signal;
    action.sa_flags = SA_RESTART;  // the flag is looked at between chunks and while a read waits
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
}

int cancel_exit_status()
{
    return cancel_signal.load() == SIGTERM ? 143 : 130;
}

CaptureResult run_capture_command(const CaptureCommand& command)
{
    ErrorReportEnabled = false;
    if (command.demo)
        ft_enable_demo_devices(1, true);
    if (cancel_requested.load())
        return CaptureResult::Cancelled;

    const QByteArray serial = pick_serial(command);
    std::vector<std::uint8_t> buffer(sample_buffer_size, 0);
    CaptureOutcome outcome;
    {
        OpenDevice device;
        connect_device(serial);
        if (cancel_requested.load())
            return CaptureResult::Cancelled;
        ChunkSize = 10000;
        const std::int32_t sample_count = command.samples;
        StatusLine line;
        if (command.trigger_channel)
            send_trigger_command(command.trigger_rising ? 1 : 0, static_cast<std::uint8_t>(*command.trigger_channel));
        CommandLineCaptureHost host(line, command);
        outcome = run_capture({buffer.data(), sample_buffer_size, &sample_count, command.trigger_channel.has_value()},
                              host);
    }
    if (cancel_requested.load() || outcome.end == CaptureOutcome::End::Cancelled
        || outcome.end == CaptureOutcome::End::EndedWithInner)
        return CaptureResult::Cancelled;
    if (outcome.end == CaptureOutcome::End::Failed)
        throw Failure(outcome.failure);
    if (outcome.lead_bound > 0)
        std::fprintf(stderr, "%s\n", lead_note(outcome.lead_bound).toLocal8Bit().constData());

    // As the window keeps it: positions 1..N of the buffer.
    Burst burst;
    burst.samples = QByteArray(reinterpret_cast<const char*>(buffer.data() + 1), command.samples);
    burst.names = command.names;
    save_burst(command.output, command.format, burst, command.export_options);
    return CaptureResult::Complete;
}
