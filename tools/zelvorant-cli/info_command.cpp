/*
 * Implements the info command, which measures each channel of a recording and prints the figures
 * as text or JSON. Formats other than signal files are measured by measure_file while streaming. A
 * signal file is loaded whole, checked against the range, cut, and measured by figures_of. Notes
 * reach standard error before the report, and also before a Failure from the streamed path is
 * rethrown.
 */
#include "commands.h"
#include "common_options.h"
#include "info_report.h"
#include "streamed_files.h"

#include "files/signal_file.h"
#include "platform/failure.h"
#include "platform/file_name.h"

#include <cstdio>

namespace {

const OptionDefinition options[] = {
    {"format", nullptr, "sgf|vcd|sr|csv", "Format der Eingabe (Vorgabe: nach der Endung)"},
    {"rate", nullptr, "HZ",
     "Abtastrate in Hz, auch mit Vorsatz: 272.727k, 1M (Vorgabe 272727: die Leitung des\n"
     "Analysators überträgt 3.000.000 Baud mit 11 Bit je Sample, also 272.727 Samples/s;\n"
     "eine sigrok-Sitzung nennt ihre Rate selbst)"},
    {"samples", nullptr, "N",
     "nur die ersten N Samples (auch 10k; eine Signaldatei hält immer 512000;\n"
     "400000 usw. für das, was eine Aufzeichnung gefüllt hat)"},
    option_rows::from,
    option_rows::to,
    option_rows::channels,
    {"json", nullptr, nullptr, "dasselbe als JSON"},
};

const CommandDefinition definition{
    "info", "EINGABE [OPTIONEN]",
    "Gibt für jeden Kanal aus: Pegel am Anfang, Zahl der Flanken, Zeit high in Prozent,\n"
    "Frequenz und Tastgrad, wenn der Kanal periodisch ist, kürzesten und längsten\n"
    "High- und Low-Puls in Samples und als Zeit.\n"
    "\n"
    "Ein Puls zählt nur ganz: eine Flanke beginnt ihn, eine andere beendet ihn.\n"
    "Periodisch ist ein Kanal mit mindestens drei steigenden Flanken (zwei ganzen Perioden),\n"
    "deren Abstände alle höchstens 1 Sample (Abtastung) plus 5 % vom Mittel abweichen;\n"
    "die Periode ist dieses Mittel, der Tastgrad die Zeit high von der ersten bis zur\n"
    "letzten steigenden Flanke.\n"
    "\n"
    "VCD, sigrok-Sitzung und CSV werden in jeder Länge ganz gelesen, Block für Block mit\n"
    "gleichbleibendem Speicherbedarf; --from und --to wählen einen Ausschnitt.\n",
    1, "die Eingabe", options};

int run(const ParsedArguments& arguments)
{
    const double rate = rate_option(arguments);
    const RangeOptions range = range_options(arguments);
    const QString& path = arguments.positional()[0];
    const BurstFormat format = chosen_format(path, format_option(arguments));
    // Standard input has no file name of its own, so it gets the name that standard_input_name
    // gives.
    const QString shown = path == QLatin1String("-") ? standard_input_name() : shown_file_name(path);

    QStringList notes;
    InfoFigures figures;
    if (format != BurstFormat::Signal) {
        ReadDetails details;
        try {
            figures = measure_file(path, format, rate, range, notes, details, channels_option(arguments));
        } catch (const Failure&) {
            print_notes(notes);
            throw;
        }
        // The rate is known only once the file has been read, so the note on --rate follows the
        // measurement.
        note_rate(arguments, details, figures.rate_hz, notes);
    } else {
        Burst burst = load_input(arguments, path, format, QStringLiteral("gemessen"), notes);
        const SampleRange part = resolve_range(range, burst.rate_hz);
        // A --to past the end, or a --from at or past it, is a Failure. For example, a
        // 512000-sample file with --from 600000 fails. Without --to, value_or(0) lets the first
        // test pass.
        if (part.to.value_or(0) > burst.samples.size() || part.from >= burst.samples.size())
            throw Failure(QStringLiteral("%1 hält nur %2 Samples").arg(shown).arg(burst.samples.size()));
        // The size is taken before the cut so the report can say how much of the file the range
        // covers.
        const qsizetype file_samples = burst.samples.size();
        burst.samples = burst.samples.mid(qsizetype(part.from), part.to ? qsizetype(*part.to - part.from) : -1);
        figures = figures_of(burst);
        // figures_of counted only the cut part. Setting first and file_samples after it makes the
        // text show the cut's offset and the file's full length.
        figures.first = part.from;
        figures.file_samples = file_samples;
    }
    print_notes(notes);
    if (arguments.flag("json"))
        std::fputs(info_json(shown, figures).constData(), stdout);
    else
        std::fputs(info_text(shown, figures).toUtf8().constData(), stdout);
    return 0;
}

}  // namespace

const Command info_command{definition, run};
