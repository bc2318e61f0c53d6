/*
 * Implements the import command, which reads a recording and writes it through the same convert
 * routine as export. Here --format names the input format, and the output format follows the
 * output's extension. A standard-output target of "-" is always written as a signal file.
 */
#include "commands.h"
#include "common_options.h"
#include "sample_range.h"

namespace {

const OptionDefinition options[] = {
    {"format", nullptr, "sgf|vcd|sr|csv",
     "Format der Eingabe (Vorgabe: nach der Endung); die Ausgabe \"-\"\n"
     "ist eine Signaldatei auf der Standardausgabe"},
    {"rate", nullptr, "HZ",
     "Abtastrate, mit der VCD- und CSV-Zeiten zu Samples werden, auch 272.727k, 1M\n"
     "(Vorgabe: bei VCD die Rate, die ihr Kommentar nennt, sonst die gröbste, die jede\n"
     "Änderung trennt; bei CSV 272727, die Leitung des Analysators); eine Datei, die\n"
     "ihre Rate nennt, behält sie"},
    {"samples", nullptr, "N", "die ersten N Samples (auch 10k)"},
    option_rows::from,
    option_rows::to,
    option_rows::names,
    option_rows::channels,
    {"csv-rows", nullptr, "sample|change", "CSV-Ausgabe: eine Zeile je Sample (Vorgabe) oder je Änderung"},
};

const CommandDefinition definition{
    "import", "EINGABE AUSGABE [OPTIONEN]",
    "Liest VCD, sigrok-Sitzung, CSV oder eine Signaldatei (\"-\": die Standardeingabe) und\n"
    "schreibt die ersten 8 Logikkanäle nach der Endung der Ausgabe, meist als Signaldatei\n"
    "(.sgf: die ersten 512000 Samples, übrige Werte 0; VCD, sigrok-Sitzung und CSV jede Länge). Von einer sigrok-Sitzung zählen die ersten 8\n"
    "eingeschalteten Logikkanäle. Was dabei wegfällt, steht als Hinweis auf der\n"
    "Standardfehlerausgabe.\n",
    2, "die Eingabe und die Ausgabe", options};

// --names is read before the formats are chosen; the result is unused, and convert reads it again
// when the option is given.
int run(const ParsedArguments& arguments)
{
    names_option(arguments);
    // "-" as the output is a signal file: --format names the input here.
    const QString& output = arguments.positional()[1];
    // "-" has no extension to choose a format by, so it is fixed to a signal file.
    return convert(arguments, chosen_format(arguments.positional()[0], format_option(arguments)),
                   output == QLatin1String("-") ? BurstFormat::Signal : chosen_format(output, std::nullopt));
}

}  // namespace

const Command import_command{definition, run};
