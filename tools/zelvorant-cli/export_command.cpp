#include "commands.h"
#include "common_options.h"

#include "files/signal_file.h"

namespace {

const OptionSpec options[] = {
    {"format", nullptr, "vcd|sr|csv|sgf", "Format der Ausgabe (Vorgabe: nach der Endung)"},
    option_rows::rate,
    {"samples", nullptr, "N",
     "die ersten N Samples (1..512000, auch 10k; Vorgabe 512000, alle der Datei;\n"
     "400000 usw. für das, was eine Aufzeichnung gefüllt hat)"},
    option_rows::names,
    option_rows::csv_rows,
};

const CommandSpec spec{
    "export", "EINGABE AUSGABE [OPTIONEN]",
    "Schreibt den Burst einer Signaldatei, VCD-Datei, sigrok-Sitzung oder CSV-Datei (nach der\n"
    "Endung der Eingabe) als Signaldatei (.sgf), VCD (.vcd), sigrok-Sitzung (.sr) oder CSV (.csv).\n"
    "Die Ausgabe entsteht als temporäre Datei und ersetzt eine ältere erst, wenn sie vollständig ist;\n"
    "Geräte und Pipes werden direkt beschrieben, \"-\" ist die Standardausgabe. Eine VCD-Datei hat\n"
    "die gröbste Zeiteinheit (Zehnerpotenz), die jedes Sample trennt: 1 us bei 272727 Hz.\n",
    2, "die Eingabe und die Ausgabe", options};

int run(const ParsedArguments& arguments)
{
    names_option(arguments);
    return convert(arguments, chosen_format(arguments.positional()[0], std::nullopt),
                   chosen_format(arguments.positional()[1], format_option(arguments)));
}

}  // namespace

const Command export_command{spec, run};

int convert(const ParsedArguments& arguments, BurstFormat in_format, BurstFormat out_format)
{
    const QString& input = arguments.positional()[0];
    const QString& output = arguments.positional()[1];
    const auto samples = samples_option(arguments, signal_file_values);
    const ExportOptions export_choice = export_options(arguments);
    check_output(output);

    QStringList notes;
    Burst burst = load_input(arguments, input, in_format, QStringLiteral("übernommen"), notes);
    if (samples)
        burst.samples.truncate(*samples);
    if (arguments.value("names"))
        burst.names = names_option(arguments);
    if (out_format == BurstFormat::Signal && burst.rate_hz != default_rate)
        notes << QStringLiteral("die Rate %1 geht verloren: eine Signaldatei speichert keine Rate")
                     .arg(rate_text(burst.rate_hz));
    print_notes(notes);
    save_burst(output, out_format, burst, export_choice);
    return 0;
}
