/*
 * Turns a burst, or figures measured elsewhere, into the info report. figures_of measures all 8
 * channels of a burst held in memory, and info_text and info_json render an InfoFigures. The Burst
 * overloads measure first and then render. Every time shown is a sample count divided by rate_hz.
 */
#include "info_report.h"

#include "measurements.h"

#include "platform/channel_name.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <span>

namespace {

// The span views the array's own bytes without a copy, so it is valid only while that array lives
// unchanged.
std::span<const std::uint8_t> bytes_of(const QByteArray& samples)
{
    return {reinterpret_cast<const std::uint8_t*>(samples.constData()), static_cast<std::size_t>(samples.size())};
}

QString channel_name(const InfoFigures& burst, int channel)
{
    // A missing or empty name falls back to the default name of that channel.
    if (channel < burst.names.size() && !burst.names[channel].isEmpty())
        return burst.names[channel];
    return default_channel_name(channel);
}

QString samples_text(std::int64_t samples)
{
    return samples == 1 ? QStringLiteral("1 Sample") : QStringLiteral("%1 Samples").arg(samples);
}

QString pulse_text(const PulseWidths& widths, double rate)
{
    // A channel with no complete pulse gets a phrase instead of figures.
    if (widths.count == 0)
        return QStringLiteral("keine ganzen Pulse");
    // At 272727 Hz, a shortest pulse of 3 samples is shown with a time of 3/272727 s, about 11 µs.
    return QStringLiteral("kürzester %1 (%2), längster %3 (%4), %5 ganze")
        .arg(samples_text(widths.shortest), duration_text(double(widths.shortest) / rate),
             samples_text(widths.longest), duration_text(double(widths.longest) / rate))
        .arg(widths.count);
}

QString percent_text(double fraction)
{
    // A fraction of 0.5 gives "50.00 %".
    return QString::number(fraction * 100.0, 'f', 2) + QStringLiteral(" %");
}

QJsonValue pulse_json(const PulseWidths& widths, double rate)
{
    // The null fields keep the same keys as a channel with pulses, so that readers of the JSON see
    // one shape.
    if (widths.count == 0)
        return QJsonObject{{QStringLiteral("count"), 0},
                           {QStringLiteral("shortest_samples"), QJsonValue::Null},
                           {QStringLiteral("longest_samples"), QJsonValue::Null},
                           {QStringLiteral("shortest_s"), QJsonValue::Null},
                           {QStringLiteral("longest_s"), QJsonValue::Null}};
    return QJsonObject{{QStringLiteral("count"), double(widths.count)},
                       {QStringLiteral("shortest_samples"), double(widths.shortest)},
                       {QStringLiteral("longest_samples"), double(widths.longest)},
                       {QStringLiteral("shortest_s"), double(widths.shortest) / rate},
                       {QStringLiteral("longest_s"), double(widths.longest) / rate}};
}

}  // namespace

InfoFigures figures_of(const Burst& burst)
{
    InfoFigures figures;
    figures.names = burst.names;
    figures.rate_hz = burst.rate_hz;
    // A whole burst is both the measured part and the file, so info_text shows no "Ausschnitt"
    // line for it.
    figures.samples = figures.file_samples = burst.samples.size();
    for (int channel = 0; channel < 8; ++channel)
        figures.channels[std::size_t(channel)] = measure_channel(bytes_of(burst.samples), channel);
    return figures;
}

QString info_text(const QString& shown_name, const Burst& burst)
{
    return info_text(shown_name, figures_of(burst));
}

QByteArray info_json(const QString& shown_name, const Burst& burst)
{
    return info_json(shown_name, figures_of(burst));
}

QString info_text(const QString& shown_name, const InfoFigures& burst)
{
    const double rate = burst.rate_hz;
    QString text = QStringLiteral("Datei: %1\n%2 bei %3 (%4 je Sample, zusammen %5)\n")
                       .arg(shown_name, samples_text(burst.samples), frequency_text(rate),
                            duration_text(1.0 / rate), duration_text(double(burst.samples) / rate));
    // The "Ausschnitt" line appears only for a cut. A negative file_samples means the full length
    // is unknown, and the " von ..." part is then left out.
    if (burst.samples != burst.file_samples)
        text += QStringLiteral("Ausschnitt: ab Sample %1 (%2)%3\n")
                    .arg(burst.first)
                    .arg(duration_text(double(burst.first) / rate),
                         burst.file_samples < 0 ? QString()
                                                : QStringLiteral(" von %1").arg(samples_text(burst.file_samples)));
    for (int channel = 0; channel < 8; ++channel) {
        const ChannelFigures& figures = burst.channels[std::size_t(channel)];
        text += QStringLiteral("\nKanal %1 (%2)\n").arg(channel + 1).arg(channel_name(burst, channel));
        text += QStringLiteral("  Pegel am Anfang: %1\n").arg(figures.start_level);
        text += QStringLiteral("  Flanken:         %1\n").arg(figures.edges);
        text += QStringLiteral("  Zeit high:       %1\n").arg(percent_text(figures.high_fraction()));
        // Frequency is the rate divided by the period. For example, 272727 Hz with a period of 100
        // samples gives about 2727 Hz.
        if (figures.period_samples)
            text += QStringLiteral("  Periodisch:      %1, Tastgrad %2 (Periode %3)\n")
                        .arg(frequency_text(rate / *figures.period_samples), percent_text(*figures.duty),
                             duration_text(*figures.period_samples / rate));
        else
            text += QStringLiteral("  Periodisch:      nein\n");
        text += QStringLiteral("  High-Pulse:      %1\n").arg(pulse_text(figures.high, rate));
        text += QStringLiteral("  Low-Pulse:       %1\n").arg(pulse_text(figures.low, rate));
    }
    return text;
}

QByteArray info_json(const QString& shown_name, const InfoFigures& burst)
{
    const double rate = burst.rate_hz;
    QJsonArray channels;
    for (int channel = 0; channel < 8; ++channel) {
        const ChannelFigures& figures = burst.channels[std::size_t(channel)];
        QJsonObject entry{{QStringLiteral("channel"), channel + 1},
                          {QStringLiteral("name"), channel_name(burst, channel)},
                          {QStringLiteral("start_level"), figures.start_level},
                          {QStringLiteral("edges"), double(figures.edges)},
                          {QStringLiteral("high_percent"), figures.high_fraction() * 100.0},
                          {QStringLiteral("periodic"), figures.period_samples.has_value()},
                          {QStringLiteral("high_pulses"), pulse_json(figures.high, rate)},
                          {QStringLiteral("low_pulses"), pulse_json(figures.low, rate)}};
        // Frequency and duty are null for a channel that is not periodic, rather than being left
        // out.
        entry.insert(QStringLiteral("frequency_hz"),
                     figures.period_samples ? QJsonValue(rate / *figures.period_samples) : QJsonValue(QJsonValue::Null));
        entry.insert(QStringLiteral("duty_percent"),
                     figures.duty ? QJsonValue(*figures.duty * 100.0) : QJsonValue(QJsonValue::Null));
        channels.append(entry);
    }
    // file_samples becomes null when it is negative, as in the text form, where the length is then
    // left unstated.
    const QJsonObject report{{QStringLiteral("file"), shown_name},
                             {QStringLiteral("samples"), double(burst.samples)},
                             {QStringLiteral("first_sample"), double(burst.first)},
                             {QStringLiteral("file_samples"),
                              burst.file_samples < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(double(burst.file_samples))},
                             {QStringLiteral("rate_hz"), rate},
                             {QStringLiteral("channels"), channels}};
    return QJsonDocument(report).toJson(QJsonDocument::Indented);
}
