#include "capture_recording.h"

#include "device/analyser_line.h"
#include "device/backends.h"
#include "device/capture.h"
#include "device/d2xx_unit.h"
#include "files/sample_stream_file.h"
#include "listed_devices.h"
#include "platform/analyser_burst.h"
#include "platform/failure.h"
#include "platform/file_name.h"
#include "platform/system_error.h"
#include "progress.h"
#include "quantities.h"

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<bool> cancel_requested{false};
std::atomic<int> cancel_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

std::int64_t recorded = 0;

extern "C" void on_cancel_signal(int signal)
{
    cancel_signal.store(signal);
    cancel_requested.store(true);
}

// One terminal line on standard error, redrawn in place at most every
// 100 ms, never wider than the terminal.
class StatusLine {
public:
    StatusLine() : shown_(isatty(STDERR_FILENO) == 1) {}
    ~StatusLine() { finish(); }
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    bool shown() const { return shown_; }
    bool due()
    {
        if (!shown_ || (drawn_.isValid() && drawn_.elapsed() < 100))
            return false;
        drawn_.start();
        return true;
    }
    static int width()
    {
        winsize size{};
        if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
            return size.ws_col;
        return 80;
    }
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
    QElapsedTimer drawn_;
};

// Progress and cancels for the capture core.
class CommandLineCaptureHost final : public CaptureHost {
public:
    CommandLineCaptureHost(StatusLine& line, const CaptureCommand& command, const SampleStreamFile* file)
        : line_(line), command_(command), file_(file)
    {
        waiting_.start();
        if (command_.trigger_channel)
            line_.show(armed_line(*command_.trigger_channel, command_.trigger_rising, 0, StatusLine::width()));
    }

    void chunk_stored() override
    {
        const std::int64_t stored = file_ ? file_->samples() : FillPosition;
        if (!first_chunk_) {
            first_chunk_ = stored;
            since_first_.start();
            since_start_.start();
        }
        if (!line_.due())
            return;
        CaptureProgress progress;
        progress.stored = stored;
        if (command_.length == CaptureCommand::Length::Samples)
            progress.total = command_.samples;
        progress.elapsed_s = double(since_start_.elapsed()) / 1000.0;
        if (const qint64 ms = since_first_.elapsed(); ms > 0 && stored > *first_chunk_)
            progress.rate = double(stored - *first_chunk_) * 1000.0 / double(ms);
        progress.bytes = file_ ? file_->bytes() : 0;
        line_.show(progress_line(progress, StatusLine::width()));
    }
    void handle_pending_input() override { check_cancel(); }
    void while_waiting() override
    {
        check_cancel();
        if (command_.trigger_channel && !first_chunk_) {
            const auto seconds = static_cast<std::uint32_t>(waiting_.elapsed() / 1000);
            if (seconds != shown_seconds_) {
                shown_seconds_ = seconds;
                line_.show(armed_line(*command_.trigger_channel, command_.trigger_rising, seconds * 1000,
                                      StatusLine::width()));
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
    const SampleStreamFile* file_;
    QElapsedTimer waiting_;
    QElapsedTimer since_first_;
    QElapsedTimer since_start_;
    std::optional<std::int64_t> first_chunk_;
    std::uint32_t shown_seconds_ = 0;
};

// Hands the chunks to the output file, up to the samples asked for; a
// failing write ends the capture and is kept for the report.
class FileSink final : public ChunkSink {
public:
    FileSink(SampleStreamFile& file, std::optional<std::int64_t> total) : file_(file), total_(total) {}

    bool take(const std::uint8_t* bytes, std::int32_t count) override
    {
        std::int64_t wanted = count;
        if (total_)
            wanted = std::min<std::int64_t>(count, *total_ - file_.samples());
        try {
            file_.append(bytes, wanted);
        } catch (const Failure& failure) {
            write_failure = failure.text();
            return false;
        }
        recorded = file_.samples();
        return !total_ || file_.samples() < *total_;
    }

    QString write_failure;

private:
    SampleStreamFile& file_;
    std::optional<std::int64_t> total_;
};

// Closes the device however the command ends.
class OpenDevice {
public:
    OpenDevice() = default;
    ~OpenDevice() { CloseFTDevice(); }
    OpenDevice(const OpenDevice&) = delete;
    OpenDevice& operator=(const OpenDevice&) = delete;
};

QByteArray pick_serial(const CaptureCommand& command)
{
    std::vector<ListedDevice> devices = list_devices();
    std::erase_if(devices, [](const ListedDevice& device) { return !device.serial_read; });
    if (command.serial) {
        for (const ListedDevice& device : devices) {
            if (device.serial == *command.serial)
                return device.serial;
        }
        throw Failure(QStringLiteral("Kein Gerät mit der Seriennummer %1 gefunden")
                          .arg(QString::fromLatin1(*command.serial)));
    }
    if (devices.empty())
        throw Failure(QStringLiteral("Kein Analysator gefunden (mit --demo steht der Demo-Analysator bereit; "
                                     "zelvorant-cli devices nennt, was das Programm sieht)"));
    if (devices.size() > 1) {
        QStringList listed;
        for (const ListedDevice& device : devices)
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

QString output_name(const QString& path)
{
    return path == QLatin1String("-") ? QStringLiteral("Standardausgabe") : shown_file_name(absolute_file_name(path));
}

// Runs the capture core on the open device; the trigger command first.
CaptureOutcome record(const CaptureCommand& command, CaptureRequest request, const SampleStreamFile* file)
{
    ChunkSize = capture_chunk_bytes;
    StatusLine line;
    if (command.trigger_channel)
        send_trigger_command(command.trigger_rising ? 1 : 0, static_cast<std::uint8_t>(*command.trigger_channel));
    request.armed = command.trigger_channel.has_value();
    CommandLineCaptureHost host(line, command, file);
    return run_capture(request, host);
}

void print_lead_note(const CaptureOutcome& outcome)
{
    if (outcome.lead_bound > 0)
        std::fprintf(stderr, "%s\n", lead_note(outcome.lead_bound).toLocal8Bit().constData());
}

bool cancelled(const CaptureOutcome& outcome)
{
    return cancel_requested.load() || outcome.end == CaptureOutcome::End::Cancelled
           || outcome.end == CaptureOutcome::End::EndedWithInner;
}

// One burst in the buffer, written as a signal file.
CaptureResult record_burst(const CaptureCommand& command, const QByteArray& serial)
{
    std::vector<std::uint8_t> buffer(burst_buffer_size, 0);
    const auto sample_count = static_cast<std::int32_t>(command.samples);
    CaptureOutcome outcome;
    {
        OpenDevice device;
        connect_device(serial);
        if (cancel_requested.load())
            return CaptureResult::Cancelled;
        outcome = record(command, {buffer.data(), burst_buffer_size, &sample_count}, nullptr);
    }
    recorded = FillPosition;
    if (cancelled(outcome))
        return CaptureResult::Cancelled;
    if (outcome.end == CaptureOutcome::End::Failed)
        throw Failure(outcome.failure);
    print_lead_note(outcome);
    // As the window keeps it: positions 1..N of the buffer.
    Burst burst;
    burst.samples = QByteArray(reinterpret_cast<const char*>(buffer.data() + 1), sample_count);
    burst.names = command.names;
    save_burst(command.output, command.format, burst, command.export_options);
    return CaptureResult::Complete;
}

// Chunks streamed to the output as they come.
CaptureResult record_stream(const CaptureCommand& command, const QByteArray& serial)
{
    const bool continuous = command.length == CaptureCommand::Length::Continuous;
    SampleStreamFile file(command.output, to_interchange(command.format), command.names, analyser_rate_hz,
                          command.export_options);
    FileSink sink(file, continuous ? std::nullopt : std::optional<std::int64_t>(command.samples));
    CaptureOutcome outcome;
    {
        OpenDevice device;
        connect_device(serial);
        if (cancel_requested.load())
            return CaptureResult::Cancelled;
        CaptureRequest request;
        request.sink = &sink;
        outcome = record(command, request, &file);
    }
    const QString shown = output_name(command.output);
    if (!sink.write_failure.isEmpty())
        throw Failure(QStringLiteral("%1; die Aufzeichnung endete nach %2 Samples, die unvollständige Datei ist "
                                     "entfernt")
                          .arg(sink.write_failure)
                          .arg(file.samples()));
    const bool stopped = cancelled(outcome);
    if (stopped && !continuous)
        return CaptureResult::Cancelled;
    print_lead_note(outcome);
    file.finish();
    if (outcome.end == CaptureOutcome::End::Failed)
        throw Failure(QStringLiteral("%1. Die Aufzeichnung endet vor Sample %2 (nach %3); %4 ist vollständig und "
                                     "hält die %5 Samples davor")
                          .arg(outcome.failure)
                          .arg(file.samples() + 1)
                          .arg(clock_text(double(file.samples()) / analyser_rate_hz))
                          .arg(shown)
                          .arg(file.samples()));
    return stopped ? CaptureResult::Ended : CaptureResult::Complete;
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

std::int64_t samples_recorded()
{
    return recorded;
}

CaptureResult run_capture_command(const CaptureCommand& command)
{
    ErrorReportEnabled = false;
    if (command.demo)
        ft_enable_demo_devices(1, true);
    if (cancel_requested.load())
        return CaptureResult::Cancelled;
    const QByteArray serial = pick_serial(command);
    if (command.format == BurstFormat::Signal)
        return record_burst(command, serial);
    return record_stream(command, serial);
}
