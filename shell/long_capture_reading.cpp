/*
 * Keeps at most one reading started ahead, remembered with its path in a function-local static.
 * start_long_capture_reading links three parts: a file source, the store that takes ownership of
 * it, and the build that reads the source into the store. start_read_ahead keeps such a reading.
 * take_read_ahead hands it over once, and only for the same path. drop_read_ahead discards it.
 */
#include "shell/long_capture_reading.h"

#include "display/long_capture_build.h"
#include "display/long_capture_store.h"
#include "files/interchange.h"
#include "files/long_file_source.h"
#include "platform/failure.h"

#include <QFileInfo>

namespace {

struct ReadAhead {
    QString path;
    LongCaptureReading reading;
};

// Only the GUI thread starts, takes or drops it.
std::optional<ReadAhead>& read_ahead()
{
    static std::optional<ReadAhead> started;
    return started;
}

}  // namespace

LongCaptureReading start_long_capture_reading(const QString& path)
{
    const std::optional<InterchangeFormat> format = format_for_path(path);
    if (!format)
        throw Failure(QStringLiteral("%1: keine VCD-, sigrok- oder CSV-Datei").arg(QFileInfo(path).fileName()));
    auto source = std::make_unique<LongFileSource>(path, *format);
    LongCaptureReading reading;
    reading.source = source.get();
    reading.store = std::make_unique<LongCaptureStore>(std::move(source));
    // The source pointer taken before the move stays valid because the store now owns the source,
    // and the build reads from it into the store.
    reading.build = std::make_unique<LongCaptureBuild>(*reading.source, *reading.store);
    return reading;
}

void start_read_ahead(const QString& path)
{
    drop_read_ahead();
    try {
        // A Failure leaves no read ahead, so the window's own call throws it again and shows the
        // reason.
        read_ahead() = ReadAhead{path, start_long_capture_reading(path)};
    } catch (const Failure&) {
    }
}

std::optional<LongCaptureReading> take_read_ahead(const QString& path)
{
    std::optional<ReadAhead>& started = read_ahead();
    // A different path leaves the started read in place until it is dropped or replaced.
    if (!started || started->path != path)
        return std::nullopt;
    LongCaptureReading reading = std::move(started->reading);
    started.reset();
    return reading;
}

void drop_read_ahead()
{
    read_ahead().reset();  // the build (cancelled, waited for) goes before its store
}
