/*
 * Runs the capture command without a window. It first picks the device's serial, then takes one of
 * two paths. A signal file with an output gets one burst in a buffer that is saved after the
 * capture. Every other case streams chunks to an output-file sink, a decoding sink, or both.
 * record_on_device ties opening and closing the device to one scope, and record sends the trigger
 * before run_capture starts. Decoders are begun before the recording and finished after it, and
 * each path stores its sample count in `recorded` for samples_recorded.
 */
#include "capture_recording.h"

#include "cancel_signals.h"
#include "capture_output.h"
#include "capture_status_line.h"
#include "device/analyser_line.h"
#include "device/backends.h"
#include "device/capture.h"
#include "device/d2xx_unit.h"
#include "device_choice.h"
#include "frame_output.h"
#include "files/sample_stream_file.h"
#include "platform/analyser_burst.h"
#include "platform/failure.h"

#include <cstdio>
#include <vector>

namespace {

// Samples of the last recording, set once run_capture has returned: FillPosition for a burst, the
// file's or the decoders' count for a stream.
std::int64_t recorded = 0;

// Closes the device when it goes, however the recording ends; opening is
// connect_device's.
class DeviceClosedAtScopeEnd {
public:
    DeviceClosedAtScopeEnd() = default;
    ~DeviceClosedAtScopeEnd() { CloseFTDevice(); }
    DeviceClosedAtScopeEnd(const DeviceClosedAtScopeEnd&) = delete;
    DeviceClosedAtScopeEnd& operator=(const DeviceClosedAtScopeEnd&) = delete;
};

// Opens the device and sets up the analyser's line.
void connect_device(const QByteArray& serial)
{
    // A failed open throws Failure naming the serial, so the recording never starts.
    if (Open_USB_Device_By_Serial_Number(serial) != FT_OK) {
        QString text = QStringLiteral("Fehler beim Verbinden mit %1").arg(QString::fromLatin1(serial));
        // The hint is appended only when there is one.
        const QString hint = ft_last_open_failure_hint();
        if (!hint.isEmpty())
            text += QStringLiteral(": ") + hint;
        throw Failure(text);
    }
    set_up_analyser_line();
}

// Runs the capture core on the open device; the trigger command first.
CaptureOutcome record(const CaptureCommand& command, CaptureRequest request, const SampleStreamFile* file)
{
    // Set before every capture so that each one starts with capture_chunk_bytes.
    ChunkSize = capture_chunk_bytes;
    StatusLine line;
    // The trigger command goes out before the host and the capture exist; rising edge is sent as
    // 1, falling as 0.
    if (command.trigger_channel)
        send_trigger_command(command.trigger_rising ? 1 : 0, static_cast<std::uint8_t>(*command.trigger_channel));
    // `request` is this function's copy; it is armed exactly when a trigger channel was given.
    request.armed = command.trigger_channel.has_value();
    // Declared after `line`, so the host is destroyed first: its final progress draw happens
    // before the StatusLine ends the line.
    CommandLineCaptureHost host(line, command, file);
    return run_capture(request, host);
}

// Connects, records and closes the device again. Nothing when Ctrl-C or
// SIGTERM came before the recording could start.
std::optional<CaptureOutcome> record_on_device(const QByteArray& serial, const CaptureCommand& command,
                                               const CaptureRequest& request, const SampleStreamFile* file)
{
    // Made before connect_device so that the device is closed even when opening or the capture
    // throws.
    DeviceClosedAtScopeEnd device;
    connect_device(serial);
    // A cancel that came while connecting returns nothing; the guard still closes the device.
    if (cancel_requested())
        return std::nullopt;
    return record(command, request, file);
}

void print_lead_note(const CaptureOutcome& outcome)
{
    // Nothing is printed when lead_bound is zero.
    if (outcome.lead_bound > 0)
        std::fprintf(stderr, "%s\n", lead_note(outcome.lead_bound).toLocal8Bit().constData());
}

bool cancelled(const CaptureOutcome& outcome)
{
    // A signal seen here counts as a cancel even when the capture core reported another end.
    return cancel_requested() || outcome.end == CaptureOutcome::End::Cancelled
           || outcome.end == CaptureOutcome::End::EndedWithInner;
}

// The capture as the decoders see it: the analyser's rate, the names given.
Burst capture_as_file(const CaptureCommand& command)
{
    Burst burst;
    // Without given names the decoders get the default ones.
    burst.names = command.names.isEmpty() ? default_channel_names() : command.names;
    burst.rate_hz = analyser_rate_hz;
    return burst;
}

// One burst in the buffer, written as a signal file.
CaptureResult record_burst(const CaptureCommand& command, const QByteArray& serial)
{
    // The decoders take the burst once it is complete.
    const Burst as_file = capture_as_file(command);
    std::optional<FrameWriter> frames;
    std::optional<DecoderSet> decoders;
    // Decoders exist only when chosen; they are begun now but get the samples only after the burst
    // is complete.
    if (!command.decoder_choices.isEmpty()) {
        frames.emplace(QStringLiteral("-"), decode::FrameLines::Text);
        decoders.emplace(command.decoder_choices, *frames);
        decoders->begin(as_file);
    }
    std::vector<std::uint8_t> buffer(burst_buffer_size, 0);
    const auto sample_count = static_cast<std::int32_t>(command.samples);
    // No stream file, so the host shows FillPosition as the stored count.
    const auto outcome = record_on_device(serial, command, {buffer.data(), burst_buffer_size, &sample_count}, nullptr);
    if (!outcome)
        return CaptureResult::Cancelled;
    // Set before the cancel check so that the cancel line can report how far the recording got.
    recorded = FillPosition;
    if (cancelled(*outcome))
        return CaptureResult::Cancelled;
    if (outcome->end == CaptureOutcome::End::Failed)
        throw Failure(outcome->failure);
    print_lead_note(*outcome);
    if (decoders) {
        // The burst's samples start at buffer position 1; the decoders count them from sample 0.
        decoders->take(as_file, 0, buffer.data() + 1, sample_count);
        decoders->finish(as_file);
        frames->finish();
    }
    // As the window keeps it: positions 1..N of the buffer.
    Burst burst;
    burst.samples = QByteArray(reinterpret_cast<const char*>(buffer.data() + 1), sample_count);
    // The saved file gets the names as given, possibly empty, not the defaults that as_file holds.
    burst.names = command.names;
    save_burst(command.output, command.format, burst, command.export_options);
    return CaptureResult::Complete;
}

// Chunks streamed to the output as they come, and to the decoders.
CaptureResult record_stream(const CaptureCommand& command, const QByteArray& serial)
{
    const bool continuous = command.length == CaptureCommand::Length::Continuous;
    // A continuous capture has no total, so the sinks take chunks until it is stopped.
    const std::optional<std::int64_t> total = continuous ? std::nullopt : std::optional<std::int64_t>(command.samples);
    std::optional<SampleStreamFile> file;
    std::optional<OutputFileSink> file_sink;
    // The output file and its sink exist only when an output path was given.
    if (!command.output.isEmpty()) {
        file.emplace(command.output, to_interchange(command.format), command.names, analyser_rate_hz,
                     command.export_options);
        file_sink.emplace(*file, total);
    }
    std::optional<FrameWriter> frames;
    std::optional<DecoderSet> decoders;
    std::optional<DecodingSink> decoding;
    const Burst as_file = capture_as_file(command);
    if (!command.decoder_choices.isEmpty()) {
        frames.emplace(QStringLiteral("-"), decode::FrameLines::Text);
        decoders.emplace(command.decoder_choices, *frames);
        decoders->begin(as_file);
        // The decoding sink sits in front and hands each chunk on to the file sink when there is
        // one.
        decoding.emplace(*decoders, *frames, as_file, file_sink ? &*file_sink : nullptr, total);
    }
    CaptureRequest request;
    // The decoding sink when decoders were chosen, otherwise the file sink.
    request.sink = decoding ? static_cast<ChunkSink*>(&*decoding) : &*file_sink;
    const auto outcome = record_on_device(serial, command, request, file ? &*file : nullptr);
    if (!outcome)
        return CaptureResult::Cancelled;
    // With a file its count wins; otherwise the decoders' count of samples taken.
    recorded = file ? file->samples() : decoding->taken();
    // A failed write throws before anything else is reported.
    if (file)
        throw_if_write_failed(*file_sink, *file);
    const bool stopped = cancelled(*outcome);
    // Finished even after a cancel, so the frames of the samples seen are still written.
    if (decoders) {
        decoders->finish(as_file);
        frames->finish();
    }
    // A stopped fixed-length capture leaves no output; a stopped continuous one goes on to
    // complete its file and returns Ended.
    if (stopped && !continuous)
        return CaptureResult::Cancelled;
    print_lead_note(*outcome);
    // With a file, complete_output handles the outcome; without one, a failure is thrown here.
    if (file)
        complete_output(*file, *outcome, command.output);
    else if (outcome->end == CaptureOutcome::End::Failed)
        throw Failure(outcome->failure);
    return stopped ? CaptureResult::Ended : CaptureResult::Complete;
}

}  // namespace

std::int64_t samples_recorded()
{
    return recorded;
}

CaptureResult run_capture_command(const CaptureCommand& command)
{
    ErrorReportEnabled = false;
    // Demo devices are enabled before choose_serial so that they can be chosen.
    if (command.demo)
        ft_enable_demo_devices(1, true);
    if (cancel_requested())
        return CaptureResult::Cancelled;
    const QByteArray serial = choose_serial(command.serial);
    // Only a signal file with an output path takes the burst path; signal format with decoders and
    // no output streams.
    if (command.format == BurstFormat::Signal && !command.output.isEmpty())
        return record_burst(command, serial);
    return record_stream(command, serial);
}
