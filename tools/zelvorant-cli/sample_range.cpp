/*
 * Reads --from, --to and --samples, checking only their form, and turns them into sample numbers
 * later, once the file's rate is known. A time is rounded to the nearest sample at that rate.
 */
#include "sample_range.h"

#include "quantities.h"

#include <algorithm>
#include <cmath>

namespace option_rows {
const OptionDefinition from{"from", nullptr, "POSITION",
                      "ab diesem Sample (0 ist das erste; auch 10k) oder dieser Zeit (1.5s, 250ms, 2min)"};
const OptionDefinition to{"to", nullptr, "POSITION", "bis vor dieses Sample oder diese Zeit (wie --from)"};
}  // namespace option_rows

namespace {

bool is_time(const QString& text)
{
    const QString trimmed = text.trimmed();
    // A text ending in s, min or h counts as a time ("ms" ends with s too); anything else must be
    // a count.
    return trimmed.endsWith(QLatin1Char('s')) || trimmed.endsWith(QStringLiteral("min"))
           || trimmed.endsWith(QLatin1Char('h'));
}

void check_position(const char* option, const QString& text)
{
    // parse_duration refuses zero, so a time such as "0s" or "0.0ms" is accepted here separately.
    const bool zero_time = is_time(text) && text.trimmed().startsWith(QLatin1Char('0'))
                           && text.trimmed().toDouble() == 0.0;  // "0s"
    const bool valid = is_time(text) ? (zero_time || parse_duration(text).has_value()) : parse_count(text).has_value();
    if (!valid)
        throw UsageError(QStringLiteral("--%1 \"%2\" ist weder eine Samplenummer (1000, 10k) noch eine Zeit "
                                        "(1.5s, 250ms, 2min)")
                             .arg(QString::fromLatin1(option), text));
}

std::int64_t position(const QString& text, double rate_hz)
{
    // check_position has already accepted this text as a count.
    if (!is_time(text))
        return *parse_count(text);
    // Only a zero time gives no value here, and it becomes sample 0; e.g. 1.5s at 1 MHz is sample
    // 1500000.
    const double seconds = parse_duration(text).value_or(0.0);
    return std::llround(seconds * rate_hz);
}

}  // namespace

RangeOptions range_options(const ParsedArguments& arguments)
{
    RangeOptions options;
    options.from = arguments.value("from");
    options.to = arguments.value("to");
    if (options.from)
        check_position("from", *options.from);
    if (options.to)
        check_position("to", *options.to);
    if (const auto text = arguments.value("samples")) {
        const auto samples = parse_count(*text);
        // Zero samples are refused, as are texts that are no count.
        if (!samples || *samples < 1)
            throw UsageError(QStringLiteral("\"%1\" ist keine gültige Zahl von Samples (1 oder mehr)").arg(*text));
        if (options.to)
            throw UsageError(QStringLiteral("--samples und --to schließen einander aus"));
        options.samples = samples;
    }
    return options;
}

SampleRange resolve_range(const RangeOptions& options, double rate_hz)
{
    SampleRange range;
    if (options.from)
        range.from = position(*options.from, rate_hz);
    if (options.to)
        range.to = position(*options.to, rate_hz);
    // --samples counts from --from: --from 1000 --samples 500 gives 1000..1500.
    if (options.samples)
        range.to = range.from + *options.samples;
    // to is exclusive, so a to equal to from also gives an empty range.
    if (range.to && *range.to <= range.from)
        throw UsageError(QStringLiteral("Der Ausschnitt ist leer: --to liegt nicht hinter --from"));
    return range;
}
