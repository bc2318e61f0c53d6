#include "commands.h"
#include "common_options.h"
#include "info_report.h"

#include "files/signal_file.h"
#include "platform/failure.h"
#include "platform/file_name.h"

#include <cstdio>

namespace {

const OptionSpec options[] = {
    {"format", nullptr, "sgf|vcd|sr|csv", "Format der Eingabe (Vorgabe: nach der Endung)"},
    {"rate", nullptr, "HZ",
     "Abtastrate in Hz, auch mit Vorsatz: 272.727k, 1M (Vorgabe 272727: die Leitung des\n"
     "Analysators überträgt 3.000.000 Baud mit 11 Bit je Sample, also 272.727 Samples/s;\n"
     "eine sigrok-Sitzung nennt ihre Rate selbst)"},
    {"samples", nullptr, "N",
     "nur die ersten N Samples (auch 10k; eine Signaldatei hält immer 512000;\n"
     "400000 usw. für das, was eine Aufzeichnung gefüllt hat)"},
    {"json", nullptr, nullptr, "dasselbe als JSON"},
};

const CommandSpec spec{
    "info", "EINGABE [OPTIONEN]",
    "Gibt für jeden Kanal aus: Pegel am Anfang, Zahl der Flanken, Zeit high in Prozent,\n"
    "Frequenz und Tastgrad, wenn der Kanal periodisch ist, kürzesten und längsten\n"
    "High- und Low-Puls in Samples und als Zeit.\n"
    "\n"
    "Ein Puls zählt nur ganz: eine Flanke beginnt ihn, eine andere beendet ihn.\n"
    "Periodisch ist ein Kanal mit mindestens drei steigenden Flanken (zwei ganzen Perioden),\n"
    "deren Abstände alle höchstens 1 Sample (Abtastung) plus 5 % vom Mittel abweichen;\n"
    "die Periode ist dieses Mittel, der Tastgrad die Zeit high von der ersten bis zur\n"
    "letzten steigenden Flanke.\n",
    1, "die Eingabe", options};

int run(const ParsedArguments& arguments)
{
    rate_option(arguments);
    const auto samples = samples_option(arguments, signal_file_values);
    const QString& path = arguments.positional()[0];
    const BurstFormat format = chosen_format(path, format_option(arguments));
    const QString shown = path == QLatin1String("-") ? standard_input_name() : shown_file_name(path);

    QStringList notes;
    Burst burst = load_input(arguments, path, format, QStringLiteral("gemessen"), notes);
    print_notes(notes);
    if (samples) {
        if (*samples > burst.samples.size())
            throw Failure(QStringLiteral("%1 hält nur %2 Samples").arg(shown).arg(burst.samples.size()));
        burst.samples.truncate(*samples);
    }
    if (arguments.flag("json"))
        std::fputs(info_json(shown, burst).constData(), stdout);
    else
        std::fputs(info_text(shown, burst).toUtf8().constData(), stdout);
    return 0;
}

}  // namespace

const Command info_command{spec, run};
