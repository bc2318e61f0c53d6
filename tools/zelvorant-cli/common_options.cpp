/*
 * Holds the option rows that several commands share, together with helpers that read and check
 * those options' values. Wrong values throw UsageError in German. load_input reads an input file
 * using the rate and channel options and adds notes about the rate it used and, for signal files,
 * about how many positions it takes.
 */
#include "common_options.h"

#include "files/signal_file.h"
#include "quantities.h"

#include "platform/failure.h"

#include <cstdio>

namespace option_rows {
const OptionDefinition rate{"rate", nullptr, "HZ",
                      "Abtastrate in Hz, auch mit Vorsatz: 272.727k, 1M (Vorgabe: bei VCD die Rate, die\n"
                      "ihr Kommentar nennt, sonst die gröbste, die jede Änderung trennt; sonst 272727: die\n"
                      "Leitung des Analysators überträgt 3.000.000 Baud mit 11 Bit je Sample)"};
const OptionDefinition names{"names", nullptr, "\"A,B,...\"", "Kanalnamen, höchstens 8 (Vorgabe: die der Eingabe)"};
const OptionDefinition channels{"channels", nullptr, "\"N,NAME,...\"",
                                "diese Kanäle der Datei auf Spur 1 bis 8, nach ihrer Nummer in der Datei (ab 1)\n"
                                "oder ihrem Namen (Vorgabe: die ersten acht)"};
const OptionDefinition csv_rows{"csv-rows", nullptr, "sample|change",
                          "CSV: eine Zeile je Sample (Vorgabe) oder je Änderung"};
}  // namespace option_rows

void print_err(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

void print_notes(const QStringList& notes)
{
    // Each note gets the "Hinweis: " prefix.
    for (const QString& note : notes)
        print_err(QStringLiteral("Hinweis: ") + note);
}

double rate_option(const ParsedArguments& arguments)
{
    const auto text = arguments.value("rate");
    // Without --rate, rate_from_file is handed on in place of a given rate.
    if (!text)
        return rate_from_file;
    const auto rate = parse_rate(*text);
    if (!rate)
        throw UsageError(QStringLiteral("\"%1\" ist keine gültige Abtastrate (eine Zahl in Hz über 0, auch 272.727k, 1M)")
                             .arg(*text));
    return *rate;
}

std::optional<std::int64_t> samples_option(const ParsedArguments& arguments, std::int64_t most)
{
    const auto text = arguments.value("samples");
    if (!text)
        return std::nullopt;
    const auto samples = parse_count(*text);
    // Both ends count: with most 512000, "0" and "600000" are refused and "512000" is taken.
    if (!samples || *samples < 1 || *samples > most)
        throw UsageError(QStringLiteral("\"%1\" ist keine gültige Zahl von Samples (1 bis %2)").arg(*text).arg(most));
    return samples;
}

std::optional<QString> format_option(const ParsedArguments& arguments)
{
    const auto name = arguments.value("format");
    // Only checked here; the name itself is returned for choose_burst_format.
    if (name && !burst_format_named(*name))
        throw UsageError(QStringLiteral("Unbekanntes Format \"%1\" (bekannt: sgf, vcd, sr, csv)").arg(*name));
    return name;
}

QStringList names_option(const ParsedArguments& arguments)
{
    // Given names replace the defaults by position: "A,,C" gives A, the second default, C, then
    // the remaining defaults.
    QStringList names = default_channel_names();
    if (const auto text = arguments.value("names")) {
        const QStringList given = text->split(QLatin1Char(','));
        if (given.size() > 8)
            throw UsageError(QStringLiteral("--names nennt %1 Kanäle, der Analysator hat 8").arg(given.size()));
        for (qsizetype i = 0; i < given.size(); ++i) {
            if (!given[i].trimmed().isEmpty())
                names[i] = given[i].trimmed();
        }
    }
    return names;
}

ExportOptions export_options(const ParsedArguments& arguments)
{
    ExportOptions options;
    // Without --csv-rows the ExportOptions default stays.
    if (const auto rows = arguments.value("csv-rows")) {
        if (*rows == QStringLiteral("sample"))
            options.csv_rows = CsvRows::PerSample;
        else if (*rows == QStringLiteral("change"))
            options.csv_rows = CsvRows::PerChange;
        else
            throw UsageError(QStringLiteral("--csv-rows kennt \"change\" und \"sample\", nicht \"%1\"").arg(*rows));
    }
    return options;
}

BurstFormat chosen_format(const QString& path, const std::optional<QString>& named)
{
    // A format that cannot be chosen is a usage fault, so it is rethrown as UsageError.
    try {
        return choose_burst_format(path, named);
    } catch (const Failure& failure) {
        throw UsageError(failure.text());
    }
}

QStringList channels_option(const ParsedArguments& arguments)
{
    const auto text = arguments.value("channels");
    // An empty list when --channels is absent.
    if (!text)
        return {};
    QStringList channels;
    for (const QString& channel : text->split(QLatin1Char(',')))
        channels << channel.trimmed();
    // Refused are more than eight entries and any empty one, such as in "1,,3" or a trailing
    // comma.
    if (channels.size() > 8 || channels.contains(QString()))
        throw UsageError(QStringLiteral("--channels nennt 1 bis 8 Kanäle, durch Kommas getrennt, nicht \"%1\"").arg(*text));
    return channels;
}

void note_rate(const ParsedArguments& arguments, const ReadDetails& details, double file_rate, QStringList& notes)
{
    const double rate = rate_option(arguments);
    // Noted when --rate was given but the file names a different rate of its own, which wins.
    if (arguments.value("rate") && details.rate_named && file_rate != rate)
        notes << QStringLiteral("die Datei nennt ihre Rate selbst: es gilt %1, nicht --rate %2")
                     .arg(rate_text(file_rate), rate_text(rate));
    // Noted when no rate was given and the rate was derived from the file's change times.
    if (!arguments.value("rate") && details.rate_from_times)
        notes << QStringLiteral("gelesen mit %1, der gröbsten Rate, die jede Änderung der Datei trennt "
                                "(--rate wählt eine andere)")
                     .arg(rate_text(file_rate));
}

Burst load_input(const ParsedArguments& arguments, const QString& path, BurstFormat format, const QString& use,
                 QStringList& notes)
{
    const double rate = rate_option(arguments);
    ReadDetails details;
    Burst burst = load_burst(path, format, rate, &notes, &details, channels_option(arguments));
    // Compared with the burst's rate, the one actually used for reading.
    note_rate(arguments, details, burst.rate_hz, notes);
    // Without --samples every position of a signal file is used, which the note says along with
    // `use`.
    if (format == BurstFormat::Signal && !arguments.value("samples"))
        notes << QStringLiteral("eine Signaldatei hält immer %1 Positionen; alle %1 werden %2 (--samples N für die "
                                "ersten N, etwa die einer Aufzeichnung)")
                     .arg(signal_file_values)
                     .arg(use);
    return burst;
}
