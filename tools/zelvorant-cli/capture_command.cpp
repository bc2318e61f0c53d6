/*
 * Defines the capture command: its options, help text and run function, which turns the parsed
 * arguments into a CaptureCommand and hands it to run_capture_command. read_length settles how
 * many samples to record, or continuous recording, and rejects lengths a signal file cannot hold;
 * read_trigger parses the trigger edge. The output is checked and the cancel signals installed
 * before recording starts, and the capture's result is turned into the exit status.
 */
#include "cancel_signals.h"
#include "capture_recording.h"
#include "commands.h"
#include "common_options.h"
#include "quantities.h"

#include "device/capture.h"
#include "files/signal_file.h"

#include <algorithm>
#include <cmath>

namespace {

// One row per option: long name, short name or none, value placeholder or none for a flag, and
// help text; the trailing true on --decode appears to be a flag of that row. option_rows::csv_rows
// adds the CSV options.
const OptionDefinition options[] = {
    {"output", "o", "DATEI", "Ausgabe (.sgf, .vcd, .sr, .csv)"},
    {"format", nullptr, "sgf|vcd|sr|csv", "Format der Ausgabe (Vorgabe: nach der Endung)"},
    {"samples", nullptr, "N", "so viele Samples, beliebig viele (auch 10k, 10M; Vorgabe 400000)"},
    {"time", nullptr, "DAUER", "so lange aufzeichnen: 90s, 10min, 2h (272727 Samples je Sekunde)"},
    {"continuous", nullptr, nullptr,
     "aufzeichnen, bis Strg+C oder SIGTERM kommt; die Ausgabe wird dann\nvervollständigt (nicht als .sgf)"},
    {"trigger", nullptr, "KANAL:rising|falling", "erst nach dieser Flanke an Kanal 1..8 aufzeichnen"},
    {"serial", nullptr, "S", "das Gerät mit dieser Seriennummer (Vorgabe: das einzige angeschlossene)"},
    {"demo", nullptr, nullptr, "den Demo-Analysator anbieten (Echtzeit, 272727 Samples/s)"},
    {"names", nullptr, "\"A,B,...\"", "Kanalnamen für VCD, sigrok und CSV"},
    {"decode", nullptr, "DEKODER",
     "die Frames dieses Dekoders zeigen, während die Samples ankommen (wie bei decode\n"
     "--decoder; mehrere mit mehreren --decode), als Text auf der Standardausgabe;\n"
     "mit oder ohne -o (bei .sgf erst am Ende)",
     true},
    option_rows::csv_rows,
};

// Name, usage line, description, a count and a string, the options, and the exit status text shown
// in the help.
const CommandDefinition definition{
    "capture", "-o AUSGABE [OPTIONEN] | --decode DEKODER [OPTIONEN]",
    "Zeichnet vom Analysator auf (3.000.000 Baud, 8 Datenbits, ungerade Parität, ein Stoppbit;\n"
    "Blöcke zu 10000 Samples) und schreibt nach der Endung der Ausgabe. VCD, sigrok-Sitzung\n"
    "und CSV entstehen, während die Samples ankommen, mit gleichbleibendem Speicherbedarf, für\n"
    "jede Länge; eine Signaldatei (.sgf) hält höchstens 512000 Samples.\n"
    "Gehen Daten verloren oder kommen sie verfälscht an, endet die Aufzeichnung beim letzten\n"
    "guten Sample: die Datei ist vollständig und hält alles davor (Exit-Status 1). Scheitert\n"
    "das Schreiben (Datenträger voll), wird die unvollständige Datei entfernt.\n"
    "Auf einem Terminal zeigt eine Zeile Samples, Dauer, Rate, geschriebene Bytes und Restzeit,\n"
    "beim Warten auf den Trigger Kanal und Flanke; sonst erscheinen nur Fehler. Strg+C bricht\n"
    "--samples und --time ab (keine Ausgabe) und beendet --continuous (die Ausgabe ist\n"
    "vollständig).\n",
    0, "", options,
    "Exit-Status: 0 für eine vollständige Aufzeichnung (auch --continuous mit Strg+C), 1 Fehler,\n"
    "2 falscher Aufruf, 130 mit Strg+C abgebrochen, 143 mit SIGTERM beendet.\n"};

void read_length(const ParsedArguments& arguments, CaptureCommand& command)
{
    // Counts how many of the three length options are present; more than one is a usage error.
    const int given = int(arguments.value("samples").has_value()) + int(arguments.value("time").has_value())
                      + int(arguments.flag("continuous"));
    if (given > 1)
        throw UsageError(QStringLiteral("--samples, --time und --continuous schließen einander aus"));
    // The value is limited to 2^53 samples.
    if (const auto samples = samples_option(arguments, std::int64_t(1) << 53))
        command.samples = *samples;
    if (const auto text = arguments.value("time")) {
        const auto seconds = parse_duration(*text);
        if (!seconds)
            throw UsageError(QStringLiteral("\"%1\" ist keine Dauer (etwa 90s, 10min, 2h)").arg(*text));
        // A duration that rounds to 0 samples still records one.
        command.samples = std::max<std::int64_t>(1, std::llround(*seconds * analyser_rate_hz));
    }
    if (arguments.flag("continuous"))
        command.length = CaptureCommand::Length::Continuous;
    // The checks below apply only to signal files; the other formats take any length.
    if (command.format != BurstFormat::Signal)
        return;
    if (command.length == CaptureCommand::Length::Continuous)
        throw UsageError(QStringLiteral("Eine Signaldatei (.sgf) hält höchstens %1 Samples; --continuous braucht "
                                        ".sr, .vcd oder .csv")
                             .arg(signal_file_values));
    // When no length option is given, command.samples keeps its default and is checked the same
    // way.
    if (command.samples > signal_file_values)
        throw UsageError(QStringLiteral("Eine Signaldatei (.sgf) hält höchstens %1 Samples, nicht %2; für mehr "
                                        ".sr, .vcd oder .csv wählen")
                             .arg(signal_file_values)
                             .arg(command.samples));
}

void read_trigger(const QString& trigger, CaptureCommand& command)
{
    // "3:Rising" splits into "3" and "Rising", giving channel 3 and a rising edge; the edge is
    // compared in lower case.
    const QStringList parts = trigger.split(QLatin1Char(':'));
    bool ok = false;
    // value() returns an empty string for a missing part, so "3" alone reaches the check below
    // without going out of range.
    const int channel = parts.value(0).toInt(&ok);
    const QString edge = parts.value(1).toLower();
    // Exactly two parts are needed, so "3:rising:x" is rejected as well.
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
    command.decoder_choices = arguments.values("decode");
    const auto output = arguments.value("output");
    // --decode alone is enough; the frames then go to standard output.
    if (!output && command.decoder_choices.isEmpty())
        throw UsageError(QStringLiteral("Es fehlt die Ausgabe (-o DATEI)"));
    // Standard output is used by --decode's text, so it cannot also take the file.
    if (output == QStringLiteral("-") && !command.decoder_choices.isEmpty())
        throw UsageError(QStringLiteral("--decode zeigt die Frames auf der Standardausgabe; -o - geht dann nicht"));
    command.output = output.value_or(QString());
    // Without an output file the format is Csv.
    command.format = output ? chosen_format(command.output, format_option(arguments)) : BurstFormat::Csv;
    command.demo = arguments.flag("demo");
    if (const auto serial = arguments.value("serial"))
        command.serial = serial->toLatin1();
    read_length(arguments, command);
    if (const auto trigger = arguments.value("trigger"))
        read_trigger(*trigger, command);
    command.names = names_option(arguments);
    command.export_options = export_options(arguments);
    if (output)
        check_output(command.output);  // before recording

    // Installed only after every argument is checked, so a usage error still ends the program the
    // usual way.
    install_cancel_signals();
    switch (run_capture_command(command)) {
    case CaptureResult::Cancelled:
        print_err(QStringLiteral("Aufzeichnung abgebrochen nach %1 Samples").arg(samples_recorded()));
        // 130 or 143, depending on which signal came.
        return cancel_exit_status();
    case CaptureResult::Ended:
        // Ctrl-C is how a continuous capture ends; SIGTERM still says it came.
        return cancel_exit_status() == exit_terminated ? exit_terminated : 0;
    case CaptureResult::Complete:
        break;
    }
    // A complete recording of the asked length returns 0.
    return 0;
}

}  // namespace

// Pairs the definition with run under the command's name.
const Command capture_command{definition, run};
