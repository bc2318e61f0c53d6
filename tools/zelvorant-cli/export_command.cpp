/*
 * Implements the export command and the convert routine that import shares. Conversions between
 * streamable formats go through convert_file block by block. Any conversion that involves a signal
 * file loads the burst into memory, cuts it to the range, applies --names and saves it. Notes
 * always reach standard error before the output is written, or before a Failure from the streamed
 * path is rethrown.
 */
#include "commands.h"
#include "common_options.h"

#include "streamed_files.h"

#include "files/signal_file.h"
#include "platform/failure.h"

#include <algorithm>

namespace {

const OptionDefinition options[] = {
    {"format", nullptr, "vcd|sr|csv|sgf", "Format der Ausgabe (Vorgabe: nach der Endung)"},
    option_rows::rate,
    {"samples", nullptr, "N",
     "die ersten N Samples (auch 10k; Vorgabe: alle der Datei, bei einer Signaldatei\n"
     "512000; 400000 usw. für das, was eine Aufzeichnung gefüllt hat)"},
    option_rows::from,
    option_rows::to,
    option_rows::names,
    option_rows::channels,
    option_rows::csv_rows,
};

const CommandDefinition definition{
    "export", "EINGABE AUSGABE [OPTIONEN]",
    "Schreibt den Burst einer Signaldatei, VCD-Datei, sigrok-Sitzung oder CSV-Datei (nach der\n"
    "Endung der Eingabe) als Signaldatei (.sgf), VCD (.vcd), sigrok-Sitzung (.sr) oder CSV (.csv).\n"
    "Die Ausgabe entsteht als temporäre Datei und ersetzt eine ältere erst, wenn sie vollständig ist;\n"
    "Geräte und Pipes werden direkt beschrieben, \"-\" ist die Standardausgabe. Eine VCD-Datei hat\n"
    "die gröbste Zeiteinheit (Zehnerpotenz), die jedes Sample trennt: 1 us bei 272727 Hz.\n"
    "Zwischen VCD, sigrok-Sitzung und CSV wird jede Länge Block für Block übertragen, mit\n"
    "gleichbleibendem Speicherbedarf; eine Signaldatei hält höchstens 512000 Samples.\n",
    2, "die Eingabe und die Ausgabe", options};

int run(const ParsedArguments& arguments)
{
    // The result is discarded here; convert reads --names again only when the option is given.
    names_option(arguments);
    // The input format follows its file name alone, while --format chooses the output format.
    return convert(arguments, chosen_format(arguments.positional()[0], std::nullopt),
                   chosen_format(arguments.positional()[1], format_option(arguments)));
}

}  // namespace

const Command export_command{definition, run};

int convert(const ParsedArguments& arguments, BurstFormat in_format, BurstFormat out_format)
{
    const QString& input = arguments.positional()[0];
    const QString& output = arguments.positional()[1];
    const RangeOptions range = range_options(arguments);
    const ExportOptions export_choice = export_options(arguments);
    // Names are replaced only when --names is given; otherwise the file's own names are kept.
    const std::optional<QStringList> names =
        arguments.value("names") ? std::optional<QStringList>(names_option(arguments)) : std::nullopt;
    check_output(output);

    // Neither side is a signal file, so the data is streamed with constant memory and the rate the
    // file names is reported afterwards.
    if (in_format != BurstFormat::Signal && out_format != BurstFormat::Signal) {
        QStringList notes;
        ReadDetails details;
        const double rate = rate_option(arguments);
        try {
            const double file_rate =
                convert_file(input, in_format, output, out_format, rate, range, names, export_choice, notes, details,
                             channels_option(arguments));
            note_rate(arguments, details, file_rate, notes);
        } catch (const Failure&) {
            print_notes(notes);
            throw;
        }
        print_notes(notes);
        return 0;
    }
    // A signal file holds at most signal_file_values samples, so a larger --samples is rejected as
    // a usage error.
    if (range.samples && *range.samples > signal_file_values)
        throw UsageError(QStringLiteral("\"%1\" ist keine gültige Zahl von Samples (1 bis %2)")
                             .arg(*arguments.value("samples"))
                             .arg(signal_file_values));
    QStringList notes;
    Burst burst = load_input(arguments, input, in_format, QStringLiteral("übernommen"), notes);
    const SampleRange part = resolve_range(range, burst.rate_hz);
    // from is clamped to the burst, and a length of -1 keeps the rest. For example, --from 1000
    // --to 5000 gives mid(1000, 4000), and a --from past the end gives an empty burst.
    burst.samples = burst.samples.mid(qsizetype(std::min<std::int64_t>(part.from, burst.samples.size())),
                                      part.to ? qsizetype(*part.to - part.from) : -1);
    if (names)
        burst.names = *names;
    // A signal file stores no rate, so any rate other than the analyser's is noted as lost.
    if (out_format == BurstFormat::Signal && burst.rate_hz != default_rate)
        notes << QStringLiteral("die Rate %1 geht verloren: eine Signaldatei speichert keine Rate")
                     .arg(rate_text(burst.rate_hz));
    print_notes(notes);
    save_burst(output, out_format, burst, export_choice);
    return 0;
}
