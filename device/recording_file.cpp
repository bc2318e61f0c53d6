/*
 * Feeds a capture's chunks into a SampleStreamFile and ends the file. OutputFileSink appends each
 * chunk, capped at an optional total, and keeps a write failure's text instead of letting it
 * escape. After the capture, throw_if_write_failed turns that text into a Failure, and
 * complete_output finishes the file and then throws if the capture itself failed.
 */
#include "device/recording_file.h"

#include "files/sample_stream_file.h"
#include "platform/analyser_burst.h"
#include "platform/clock_text.h"
#include "platform/failure.h"
#include "platform/file_name.h"
#include "platform/system_error.h"

#include <algorithm>

namespace {

QString shown_output_name(const QString& path)
{
    // "-" names standard output, which has no file name to show.
    return path == QLatin1String("-") ? QStringLiteral("Standardausgabe") : shown_file_name(absolute_file_name(path));
}

}  // namespace

bool OutputFileSink::take(const std::uint8_t* bytes, std::int32_t count)
{
    std::int64_t wanted = count;
    // Only the part up to the total is written. With a total of 1000, 990 samples written and a
    // chunk of 64, ten are appended.
    if (total_)
        wanted = std::min<std::int64_t>(count, *total_ - file_.samples());
    try {
        file_.append(bytes, wanted);
    } catch (const Failure& failure) {
        // The exception does not leave take: the text is kept and false stops the capture.
        write_failure_ = failure.text();
        return false;
    }
    // False once the total is reached, which ends the capture; without a total every chunk is
    // taken.
    return !total_ || file_.samples() < *total_;
}

void throw_if_write_failed(const OutputFileSink& sink, const SampleStreamFile& file)
{
    if (sink.write_failure().isEmpty())
        return;
    // Only a replacement is removed; standard output, a device or a file
    // written in place keeps what reached it.
    const QString removed =
        file.removed_unless_finished() ? QStringLiteral(", die unvollständige Datei ist entfernt") : QString();
    throw Failure(QStringLiteral("%1; die Aufzeichnung endete nach %2 Samples%3")
                      .arg(sink.write_failure())
                      .arg(file.samples())
                      .arg(removed));
}

void complete_output(SampleStreamFile& file, const CaptureOutcome& outcome, const QString& path)
{
    // The file is finished before the outcome is checked, so a failed capture still leaves a
    // complete file holding every good sample.
    file.finish();
    if (outcome.end != CaptureOutcome::End::Failed)
        return;
    // Samples are counted from one here: samples() + 1 is the first sample that is missing.
    throw Failure(QStringLiteral("%1. Die Aufzeichnung endet vor Sample %2 (nach %3); %4 ist vollständig und "
                                 "hält die %5 Samples davor")
                      .arg(outcome.failure)
                      .arg(file.samples() + 1)
                      .arg(clock_text(double(file.samples()) / analyser_rate_hz))
                      .arg(shown_output_name(path))
                      .arg(file.samples()));
}
