/*
 * Streams a file's samples through stream_burst and narrows each block to the range asked for,
 * then measures that part, writes it to another file or hands it to a caller. RangeFilter resolves
 * the range at the first block, when the rate is known, and throws RangeRead once the range's end
 * is passed. read_through catches that throw and returns the names and rate seen so far, so
 * reading stops early. measure_file then checks the range against the samples actually read.
 */
#include "streamed_files.h"

#include "files/sample_stream_file.h"
#include "platform/failure.h"

#include <algorithm>
#include <array>

namespace {

// Thrown by a consumer once the range is read: the rest of the file is not.
struct RangeRead {};

// Gives each block's part inside the range to `take` (with the number of
// its first sample in the file); throws RangeRead after the range's end.
class RangeFilter {
public:
    explicit RangeFilter(const RangeOptions& options) : options_(options) {}

    template <typename Take>
    void pass(const Burst& file, const std::uint8_t* samples, qsizetype count, Take&& take)
    {
        // The rate comes from the file, so the range is resolved at the first block.
        if (!range_)
            range_ = resolve_range(options_, file.rate_hz);
        const std::int64_t start = std::max(range_->from, read_);
        // The block covers samples read_ up to read_ + count; e.g. range 1000..1500 and a block
        // 800..1200 pass 200 samples from offset 200, with first sample 1000.
        const std::int64_t end = std::min<std::int64_t>(range_->to.value_or(read_ + count), read_ + count);
        if (end > start)
            take(samples + (start - read_), qsizetype(end - start), start);
        read_ += count;
        // The throw leaves stream_burst at once; read_ already includes this block, which is why
        // stopped() repeats the same test.
        if (range_->to && read_ >= *range_->to)
            throw RangeRead{};
    }

    // After the file: its samples (as far as read) and the range taken.
    std::int64_t read() const { return read_; }
    bool stopped() const { return range_ && range_->to && read_ >= *range_->to; }
    SampleRange range(double rate_hz)
    {
        // For a file with no samples pass never ran, so the range is resolved here with the rate
        // that was returned.
        if (!range_)
            range_ = resolve_range(options_, rate_hz);
        return *range_;
    }

private:
    RangeOptions options_;
    std::optional<SampleRange> range_;
    std::int64_t read_ = 0;
};

// The file's names and rate, also when the read stopped at the range's end.
Burst read_through(const QString& path, BurstFormat format, double rate_hz, const SampleConsumer& consumer,
                   QStringList& notes, ReadDetails& details, const QStringList& channels)
{
    Burst seen;
    // Names and rate are copied at each block, because the Burst that stream_burst returns is lost
    // when RangeRead unwinds it.
    const SampleConsumer keeping = [&](const Burst& file, const std::uint8_t* samples, qsizetype count) {
        seen.names = file.names;
        seen.rate_hz = file.rate_hz;
        consumer(file, samples, count);
    };
    try {
        return stream_burst(path, to_interchange(format), rate_hz, keeping, &notes, &details, channels);
    } catch (const RangeRead&) {
        return seen;
    }
}

}  // namespace

InfoFigures measure_file(const QString& path, BurstFormat format, double rate_hz, const RangeOptions& options,
                         QStringList& notes, ReadDetails& details, const QStringList& channels)
{
    BurstMeter meter;
    RangeFilter filter(options);
    const SampleConsumer consumer = [&](const Burst& file, const std::uint8_t* samples, qsizetype count) {
        filter.pass(file, samples, count,
                    [&](const std::uint8_t* part, qsizetype length, std::int64_t) {
                        meter.add({part, std::size_t(length)});
                    });
    };
    const Burst file = read_through(path, format, rate_hz, consumer, notes, details, channels);

    InfoFigures figures;
    figures.names = file.names;
    figures.rate_hz = file.rate_hz;
    // -1 when the read stopped early, since the file's total is then unknown.
    figures.file_samples = filter.stopped() ? -1 : filter.read();
    const SampleRange range = filter.range(file.rate_hz);
    // A start at or past the samples read leaves nothing to measure, unless no range was asked
    // for.
    if (range.from >= filter.read() && !range.whole())
        throw Failure(QStringLiteral("Die Datei hält nur %1 Samples; der Ausschnitt beginnt bei Sample %2")
                          .arg(filter.read())
                          .arg(range.from));
    // Only --samples requires all N samples; a --to past the end is cut to the file.
    if (options.samples && range.to && *range.to > filter.read())
        throw Failure(QStringLiteral("Die Datei hält nur %1 Samples").arg(filter.read()));
    figures.first = range.from;
    // E.g. 1000 samples read, from 200 and to 1500 give 800.
    figures.samples = std::min(range.to.value_or(filter.read()), filter.read()) - range.from;
    for (int c = 0; c < 8; ++c)
        figures.channels[std::size_t(c)] = meter.figures(c);
    return figures;
}

double convert_file(const QString& input, BurstFormat in_format, const QString& output, BurstFormat out_format,
                  double rate_hz, const RangeOptions& options, const std::optional<QStringList>& names,
                  const ExportOptions& export_options, QStringList& notes, ReadDetails& details,
                  const QStringList& channels)
{
    std::optional<SampleStreamFile> out;
    // The output opens at the first block with that block's names and rate; if no block came, it
    // opens after the read, so an empty input still yields a finished file.
    const auto open = [&](const Burst& file) {
        if (!out)
            out.emplace(output, to_interchange(out_format), names.value_or(file.names), file.rate_hz, export_options);
    };
    RangeFilter filter(options);
    const SampleConsumer consumer = [&](const Burst& file, const std::uint8_t* samples, qsizetype count) {
        open(file);
        filter.pass(file, samples, count,
                    [&](const std::uint8_t* part, qsizetype length, std::int64_t) { out->append(part, length); });
    };
    const Burst file = read_through(input, in_format, rate_hz, consumer, notes, details, channels);
    open(file);
    out->finish();
    return file.rate_hz;
}

Burst feed_file(const QString& path, BurstFormat format, double rate_hz, const RangeOptions& range,
                const RangeTaker& take, QStringList& notes, ReadDetails& details, const QStringList& channels)
{
    RangeFilter filter(range);
    const SampleConsumer consumer = [&](const Burst& file, const std::uint8_t* samples, qsizetype count) {
        // take gets each part together with the file's number of its first sample.
        filter.pass(file, samples, count, [&](const std::uint8_t* part, qsizetype length, std::int64_t first) {
            take(file, first, part, length);
        });
    };
    return read_through(path, format, rate_hz, consumer, notes, details, channels);
}
