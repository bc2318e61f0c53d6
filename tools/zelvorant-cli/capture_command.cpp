#include "capture_recording.h"
#include "commands.h"
#include "common_options.h"
#include "quantities.h"

#include "device/capture.h"
#include "files/signal_file.h"

namespace {

const OptionSpec options[] = {
    {"output", "o", "DATEI", "Ausgabe (.sgf, .vcd, .sr, .csv)"},
    {"format", nullptr, "sgf|vcd|sr|csv", "Format der Ausgabe (Vorgabe: nach der Endung)"},
    {"samples", nullptr, "N", "so viele Samples (1..512000, auch 10k; Vorgabe 400000)"},
    {"trigger", nullptr, "KANAL:rising|falling", "erst nach dieser Flanke an Kanal 1..8 aufzeichnen"},
    {"serial", nullptr, "S", "das Gerät mit dieser Seriennummer (Vorgabe: das einzige angeschlossene)"},
    {"demo", nullptr, nullptr, "den Demo-Analysator anbieten (Echtzeit, 272727 Samples/s)"},
    {"names", nullptr, "\"A,B,...\"", "Kanalnamen für VCD, sigrok und CSV"},
    option_rows::csv_rows,
};

const CommandSpec spec{
    "capture", "-o AUSGABE [OPTIONEN]",
    "Zeichnet einen Burst vom Analysator auf (3.000.000 Baud, 8 Datenbits, ungerade Parität,\n"
    "ein Stoppbit; Blöcke zu 10000 Samples) und schreibt ihn nach der Endung der Ausgabe.\n"
    "Auf einem Terminal zeigt ein Balken Samples, Rate und Restzeit, beim Warten auf den Trigger\n"
    "eine Zeile mit Kanal und Flanke; sonst erscheinen nur Fehler. Strg+C bricht ab: das Gerät\n"
    "wird geschlossen und keine Ausgabe geschrieben.\n",
    0, "", options,
    "Exit-Status: 0 nur für einen vollständigen Burst, 1 Fehler, 2 falscher Aufruf,\n"
    "130 mit Strg+C abgebrochen, 143 mit SIGTERM beendet.\n"};

void read_trigger(const QString& trigger, CaptureCommand& command)
{
    const QStringList parts = trigger.split(QLatin1Char(':'));
    bool ok = false;
    const int channel = parts.value(0).toInt(&ok);
    const QString edge = parts.value(1).toLower();
    if (parts.size() != 2 || !ok || channel < 1 || channel > 8
        || (edge != QStringLiteral("rising") && edge != QStringLiteral("falling")))
        throw UsageError(
            QStringLiteral("\"%1\" ist kein Trigger; erwartet KANAL:rising oder KANAL:falling mit KANAL 1 bis 8")
                .arg(trigger));
    command.trigger_channel = channel;
    command.trigger_rising = edge == QStringLiteral("rising");
}

int run(const ParsedArguments& arguments)
{
    CaptureCommand command;
    const auto output = arguments.value("output");
    if (!output)
        throw UsageError(QStringLiteral("Es fehlt die Ausgabe (-o DATEI)"));
    command.output = *output;
    command.format = chosen_format(command.output, format_option(arguments));
    command.demo = arguments.flag("demo");
    if (const auto serial = arguments.value("serial"))
        command.serial = serial->toLatin1();
    if (const auto samples = samples_option(arguments, signal_file_values))
        command.samples = static_cast<std::int32_t>(*samples);
    if (const auto trigger = arguments.value("trigger"))
        read_trigger(*trigger, command);
    command.names = names_option(arguments);
    command.export_options = export_options(arguments);
    check_output(command.output);  // before recording

    install_cancel_signals();
    if (run_capture_command(command) == CaptureResult::Cancelled) {
        print_err(cancel_line(FillPosition));
        return cancel_exit_status();
    }
    return 0;
}

}  // namespace

const Command capture_command{spec, run};
