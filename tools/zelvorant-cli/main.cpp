// zelvorant-cli: bursts without a window. Exports signal files to the
// formats other tools read, imports theirs, records from an analyser and
// measures every channel.
#include "burst_files.h"
#include "capture_command.h"
#include "info_report.h"

#include "device/capture.h"
#include "display/sample_buffer.h"
#include "files/signal_file.h"
#include "platform/failure.h"
#include "platform/file_name.h"
#include "platform/version_resource.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>

namespace {

constexpr int exit_failure = 1;
constexpr int exit_usage = 2;
constexpr int exit_cancelled = 130;  // as a shell reports a program ended by Ctrl-C

constexpr char general_help[] =
    "Aufruf: zelvorant-cli BEFEHL [ARGUMENTE] [OPTIONEN]\n"
    "\n"
    "Befehle:\n"
    "  export EINGABE AUSGABE         einen Burst in ein anderes Format schreiben (jedes in jedes)\n"
    "  import EINGABE AUSGABE         ebenso; --format nennt hier das Format der Eingabe\n"
    "  capture -o AUSGABE             einen Burst ohne Fenster vom Analysator aufzeichnen\n"
    "  info EINGABE                   Messwerte jedes Kanals ausgeben\n"
    "\n"
    "  zelvorant-cli BEFEHL --help    Hilfe zu einem Befehl\n"
    "  zelvorant-cli --version        Version des Programms\n"
    "\n"
    "Formate: .sgf (Signaldatei), .vcd (Value Change Dump), .sr (sigrok-Sitzung), .csv;\n"
    "gewählt nach der Endung oder mit --format sgf|vcd|sr|csv. \"-\" ist die Standardausgabe\n"
    "(export, capture) oder die Standardeingabe (import, info); dann nennt --format das Format.\n"
    "Exit-Status: 0 erledigt, 1 Fehler (Grund auf der Standardfehlerausgabe),\n"
    "2 falscher Aufruf, 130 mit Strg+C abgebrochen.\n";

constexpr char rate_help[] =
    "  --rate HZ         Abtastrate in Hz (Vorgabe 272727: die Leitung des Analysators\n"
    "                    überträgt 3.000.000 Baud mit 11 Bit je Sample, also 272.727 Samples/s)\n";

constexpr char export_help[] =
    "Aufruf: zelvorant-cli export EINGABE AUSGABE [OPTIONEN]\n"
    "\n"
    "Schreibt den Burst einer Signaldatei, VCD-Datei, sigrok-Sitzung oder CSV-Datei (nach der\n"
    "Endung der Eingabe) als Signaldatei (.sgf), VCD (.vcd), sigrok-Sitzung (.sr) oder CSV (.csv).\n"
    "Die Ausgabe entsteht als temporäre Datei und ersetzt eine ältere erst, wenn sie vollständig ist;\n"
    "Geräte und Pipes werden direkt beschrieben, \"-\" ist die Standardausgabe. Eine VCD-Datei hat\n"
    "die gröbste Zeiteinheit (Zehnerpotenz), die jedes Sample trennt: 1 us bei 272727 Hz.\n"
    "\n"
    "  --format vcd|sr|csv|sgf   Format der Ausgabe (Vorgabe: nach der Endung)\n"
    "{rate}"
    "  --samples N       die ersten N Samples (1..512000; Vorgabe 512000, alle der Datei;\n"
    "                    400000 usw. für das, was eine Aufzeichnung gefüllt hat)\n"
    "  --names \"A,B,...\" Kanalnamen, höchstens 8 (Vorgabe: die der Eingabe)\n"
    "  --csv-rows sample|change  CSV: eine Zeile je Sample (Vorgabe) oder je Änderung\n";

constexpr char import_help[] =
    "Aufruf: zelvorant-cli import EINGABE AUSGABE [OPTIONEN]\n"
    "\n"
    "Liest VCD, sigrok-Sitzung, CSV oder eine Signaldatei (\"-\": die Standardeingabe) und\n"
    "schreibt die ersten 8 Logikkanäle und die ersten 512000 Samples nach der Endung der Ausgabe,\n"
    "meist als Signaldatei (.sgf; übrige Werte 0). Von einer sigrok-Sitzung zählen die ersten 8\n"
    "eingeschalteten Logikkanäle. Was dabei wegfällt, steht als Hinweis auf der\n"
    "Standardfehlerausgabe.\n"
    "\n"
    "  --format sgf|vcd|sr|csv   Format der Eingabe (Vorgabe: nach der Endung); die Ausgabe \"-\"\n"
    "                    ist eine Signaldatei auf der Standardausgabe\n"
    "  --rate HZ         Abtastrate, mit der VCD- und CSV-Zeiten zu Samples werden (Vorgabe 272727:\n"
    "                    die Leitung des Analysators überträgt 3.000.000 Baud mit 11 Bit je Sample);\n"
    "                    eine Datei, die ihre Rate nennt, behält sie\n"
    "  --samples N       die ersten N Samples\n"
    "  --names \"A,B,...\" Kanalnamen, höchstens 8 (Vorgabe: die der Eingabe)\n"
    "  --csv-rows sample|change  CSV-Ausgabe: eine Zeile je Sample (Vorgabe) oder je Änderung\n";

constexpr char capture_help[] =
    "Aufruf: zelvorant-cli capture -o AUSGABE [OPTIONEN]\n"
    "\n"
    "Zeichnet einen Burst vom Analysator auf (3.000.000 Baud, 8 Datenbits, ungerade Parität,\n"
    "ein Stoppbit; Blöcke zu 10000 Samples) und schreibt ihn nach der Endung der Ausgabe.\n"
    "Auf einem Terminal zeigt ein Balken Samples, Rate und Restzeit, beim Warten auf den Trigger\n"
    "eine Zeile mit Kanal und Flanke; sonst erscheinen nur Fehler. Strg+C bricht ab: das Gerät\n"
    "wird geschlossen und keine Ausgabe geschrieben.\n"
    "\n"
    "  -o, --output DATEI   Ausgabe (.sgf, .vcd, .sr, .csv)\n"
    "  --format sgf|vcd|sr|csv   Format der Ausgabe (Vorgabe: nach der Endung)\n"
    "  --samples N       10000, 50000, 100000, 200000, 300000 oder 400000 (Vorgabe 400000)\n"
    "  --trigger KANAL:rising|falling   erst nach dieser Flanke an Kanal 1..8 aufzeichnen\n"
    "  --serial S        das Gerät mit dieser Seriennummer (Vorgabe: das einzige angeschlossene)\n"
    "  --demo            den Demo-Analysator anbieten (Echtzeit, 272727 Samples/s)\n"
    "  --names \"A,B,...\" Kanalnamen für VCD, sigrok und CSV\n"
    "  --csv-rows sample|change  CSV: eine Zeile je Sample (Vorgabe) oder je Änderung\n"
    "\n"
    "Exit-Status: 0 nur für einen vollständigen Burst, 1 Fehler, 2 falscher Aufruf,\n"
    "130 abgebrochen.\n";

constexpr char info_help[] =
    "Aufruf: zelvorant-cli info EINGABE [OPTIONEN]\n"
    "\n"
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
    "  --format sgf|vcd|sr|csv   Format der Eingabe (Vorgabe: nach der Endung)\n"
    "{rate}"
    "                    (eine sigrok-Sitzung nennt ihre Rate selbst)\n"
    "  --samples N       nur die ersten N Samples (eine Signaldatei hält immer 512000;\n"
    "                    400000 usw. für das, was eine Aufzeichnung gefüllt hat)\n"
    "  --json            dasselbe als JSON\n";

// Wrong arguments: the text, then a hint to the help; exit status 2.
class UsageError {
public:
    explicit UsageError(QString message) : text(std::move(message)) {}
    QString text;
};

void print_err(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

void print_help(const char* text)
{
    const QString help = QString::fromUtf8(text).replace(QStringLiteral("{rate}"), QString::fromUtf8(rate_help));
    std::fputs(help.toUtf8().constData(), stdout);
}

// The arguments of one command: positional ones in order, options by name.
struct Arguments {
    QStringList positional;
    QHash<QString, QString> values;
    std::set<QString> flags;
    bool help = false;

    std::optional<QString> value(const QString& name) const
    {
        const auto found = values.find(name);
        return found == values.end() ? std::nullopt : std::optional<QString>(*found);
    }
};

Arguments parse(int argc, char** argv, const QStringList& with_value, const QStringList& flags,
                const QHash<QString, QString>& short_names = {})
{
    Arguments arguments;
    bool options_end = false;
    for (int i = 2; i < argc; ++i) {
        const QByteArray raw = argv[i];
        if (options_end || !raw.startsWith('-') || raw == "-") {
            arguments.positional << file_name_from_bytes(raw);
            continue;
        }
        if (raw == "--") {
            options_end = true;
            continue;
        }
        QString name = QString::fromUtf8(raw);
        std::optional<QString> inline_value;
        if (const auto equals = name.indexOf(QLatin1Char('=')); name.startsWith(QStringLiteral("--")) && equals > 0) {
            inline_value = QString::fromUtf8(raw.mid(equals + 1));
            name = name.left(equals);
        }
        if (short_names.contains(name))
            name = short_names.value(name);
        if (name == QStringLiteral("--help") || name == QStringLiteral("-h")) {
            arguments.help = true;
        } else if (flags.contains(name)) {
            if (inline_value)
                throw UsageError(QStringLiteral("Die Option %1 nimmt keinen Wert").arg(name));
            arguments.flags.insert(name);
        } else if (with_value.contains(name)) {
            if (!inline_value) {
                if (i + 1 >= argc)
                    throw UsageError(QStringLiteral("Der Option %1 fehlt ihr Wert").arg(name));
                inline_value = file_name_from_bytes(argv[++i]);
            }
            if (arguments.values.contains(name))
                throw UsageError(QStringLiteral("Die Option %1 ist doppelt angegeben").arg(name));
            arguments.values.insert(name, *inline_value);
        } else {
            throw UsageError(QStringLiteral("Unbekannte Option \"%1\"").arg(name));
        }
    }
    return arguments;
}

void expect_positional(const Arguments& arguments, qsizetype count, const QString& what)
{
    if (arguments.positional.size() < count)
        throw UsageError(QStringLiteral("Es fehlt %1").arg(what));
    if (arguments.positional.size() > count)
        throw UsageError(QStringLiteral("Überzähliges Argument \"%1\"").arg(shown_file_name(arguments.positional[count])));
}

// The analyser's rate: 3,000,000 baud, 11 bits per sample.
constexpr double default_rate = 272727.0;

double rate_option(const Arguments& arguments)
{
    const auto text = arguments.value(QStringLiteral("--rate"));
    if (!text)
        return default_rate;
    bool ok = false;
    const double rate = text->toDouble(&ok);
    if (!ok || !std::isfinite(rate) || rate <= 0 || rate > 1e12)
        throw UsageError(QStringLiteral("\"%1\" ist keine gültige Abtastrate (eine Zahl in Hz über 0)").arg(*text));
    return rate;
}

std::optional<std::int32_t> samples_option(const Arguments& arguments, std::int32_t most)
{
    const auto text = arguments.value(QStringLiteral("--samples"));
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int samples = text->toInt(&ok);
    if (!ok || samples < 1 || samples > most)
        throw UsageError(QStringLiteral("\"%1\" ist keine gültige Zahl von Samples (1 bis %2)").arg(*text).arg(most));
    return samples;
}

std::optional<QString> format_option(const Arguments& arguments)
{
    const auto name = arguments.value(QStringLiteral("--format"));
    if (name && !burst_format_named(*name))
        throw UsageError(QStringLiteral("Unbekanntes Format \"%1\" (bekannt: sgf, vcd, sr, csv)").arg(*name));
    return name;
}

QStringList names_option(const Arguments& arguments)
{
    QStringList names = default_channel_names();
    if (const auto text = arguments.value(QStringLiteral("--names"))) {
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

ExportOptions export_options(const Arguments& arguments)
{
    ExportOptions options;
    if (const auto rows = arguments.value(QStringLiteral("--csv-rows"))) {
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
    try {
        return choose_burst_format(path, named);
    } catch (const Failure& failure) {
        throw UsageError(failure.text());
    }
}

void print_notes(const QStringList& notes)
{
    for (const QString& note : notes)
        print_err(QStringLiteral("Hinweis: ") + note);
}

// Reads the input of export, import or info and says in notes what the
// command makes of its rate and length.
Burst load_input(const Arguments& arguments, const QString& path, BurstFormat format, const QString& use,
                 QStringList& notes)
{
    const double rate = rate_option(arguments);
    ReadDetails details;
    Burst burst = load_burst(path, format, rate, &notes, &details);
    const bool rate_given = arguments.value(QStringLiteral("--rate")).has_value();
    if (rate_given && details.rate_named && burst.rate_hz != rate)
        notes << QStringLiteral("die Datei nennt ihre Rate selbst: es gilt %1, nicht --rate %2")
                     .arg(rate_text(burst.rate_hz), rate_text(rate));
    if (format == BurstFormat::Signal && !arguments.value(QStringLiteral("--samples")))
        notes << QStringLiteral("eine Signaldatei hält immer %1 Positionen; alle %1 werden %2 (--samples N für die "
                                "ersten N, etwa die einer Aufzeichnung)")
                     .arg(signal_file_values)
                     .arg(use);
    return burst;
}

// Export and import: any format to any.
int convert(const Arguments& arguments, BurstFormat in_format, BurstFormat out_format)
{
    const QString& input = arguments.positional[0];
    const QString& output = arguments.positional[1];
    const auto samples = samples_option(arguments, signal_file_values);
    const ExportOptions options = export_options(arguments);
    check_output(output);

    QStringList notes;
    Burst burst = load_input(arguments, input, in_format, QStringLiteral("übernommen"), notes);
    if (samples)
        burst.samples.truncate(*samples);
    if (arguments.value(QStringLiteral("--names")))
        burst.names = names_option(arguments);
    if (out_format == BurstFormat::Signal && burst.rate_hz != default_rate)
        notes << QStringLiteral("die Rate %1 geht verloren: eine Signaldatei speichert keine Rate")
                     .arg(rate_text(burst.rate_hz));
    print_notes(notes);
    save_burst(output, out_format, burst, options);
    return 0;
}

int export_command(int argc, char** argv)
{
    const Arguments arguments = parse(argc, argv, {"--format", "--rate", "--samples", "--names", "--csv-rows"}, {});
    if (arguments.help) {
        print_help(export_help);
        return 0;
    }
    expect_positional(arguments, 2, QStringLiteral("die Eingabe und die Ausgabe"));
    names_option(arguments);
    return convert(arguments, chosen_format(arguments.positional[0], std::nullopt),
                   chosen_format(arguments.positional[1], format_option(arguments)));
}

int import_command(int argc, char** argv)
{
    const Arguments arguments = parse(argc, argv, {"--format", "--rate", "--samples", "--names", "--csv-rows"}, {});
    if (arguments.help) {
        print_help(import_help);
        return 0;
    }
    expect_positional(arguments, 2, QStringLiteral("die Eingabe und die Ausgabe"));
    names_option(arguments);
    // "-" as the output is a signal file: --format names the input here.
    const QString& output = arguments.positional[1];
    return convert(arguments, chosen_format(arguments.positional[0], format_option(arguments)),
                   output == QLatin1String("-") ? BurstFormat::Signal : chosen_format(output, std::nullopt));
}

int info_command(int argc, char** argv)
{
    const Arguments arguments = parse(argc, argv, {"--format", "--rate", "--samples"}, {"--json"});
    if (arguments.help) {
        print_help(info_help);
        return 0;
    }
    expect_positional(arguments, 1, QStringLiteral("die Eingabe"));
    rate_option(arguments);
    const auto samples = samples_option(arguments, signal_file_values);
    const QString& path = arguments.positional[0];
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
    if (arguments.flags.count(QStringLiteral("--json")))
        std::fputs(info_json(shown, burst).constData(), stdout);
    else
        std::fputs(info_text(shown, burst).toUtf8().constData(), stdout);
    return 0;
}

int capture_command(int argc, char** argv)
{
    const Arguments arguments =
        parse(argc, argv, {"--output", "--format", "--samples", "--trigger", "--serial", "--names", "--csv-rows"},
              {"--demo"}, {{QStringLiteral("-o"), QStringLiteral("--output")}});
    if (arguments.help) {
        std::fputs(capture_help, stdout);
        return 0;
    }
    expect_positional(arguments, 0, {});
    CaptureCommand command;
    const auto output = arguments.value(QStringLiteral("--output"));
    if (!output)
        throw UsageError(QStringLiteral("Es fehlt die Ausgabe (-o DATEI)"));
    command.output = *output;
    command.format = chosen_format(command.output, format_option(arguments));
    command.demo = arguments.flags.count(QStringLiteral("--demo")) > 0;
    if (const auto serial = arguments.value(QStringLiteral("--serial")))
        command.serial = serial->toLatin1();
    if (const auto text = arguments.value(QStringLiteral("--samples"))) {
        bool ok = false;
        command.samples = text->toInt(&ok);
        if (!ok || std::find(std::begin(sample_count_choices), std::end(sample_count_choices), command.samples)
                       == std::end(sample_count_choices))
            throw UsageError(QStringLiteral("\"%1\" ist keine der Sample-Zahlen 10000, 50000, 100000, 200000, "
                                            "300000, 400000")
                                 .arg(*text));
    }
    if (const auto trigger = arguments.value(QStringLiteral("--trigger"))) {
        const QStringList parts = trigger->split(QLatin1Char(':'));
        bool ok = false;
        const int channel = parts.value(0).toInt(&ok);
        const QString edge = parts.value(1).toLower();
        if (parts.size() != 2 || !ok || channel < 1 || channel > 8
            || (edge != QStringLiteral("rising") && edge != QStringLiteral("falling")))
            throw UsageError(
                QStringLiteral("\"%1\" ist kein Trigger; erwartet KANAL:rising oder KANAL:falling mit KANAL 1 bis 8")
                    .arg(*trigger));
        command.trigger_channel = channel;
        command.trigger_rising = edge == QStringLiteral("rising");
    }
    command.names = names_option(arguments);
    command.export_options = export_options(arguments);
    check_output(command.output);  // before recording

    install_cancel_signals();
    if (run_capture_command(command) == CaptureResult::Cancelled) {
        print_err(cancel_line(FillPosition));
        return exit_cancelled;
    }
    return 0;
}

int run(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs(general_help, stderr);
        return exit_usage;
    }
    const QByteArray command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(general_help, stdout);
        return 0;
    }
    if (command == "--version") {
        std::printf("zelvorant-cli %s\n", get_version(QStringLiteral("/proc/self/exe")).toUtf8().constData());
        return 0;
    }
    if (command == "export")
        return export_command(argc, argv);
    if (command == "import")
        return import_command(argc, argv);
    if (command == "capture")
        return capture_command(argc, argv);
    if (command == "info")
        return info_command(argc, argv);
    throw UsageError(QStringLiteral("Unbekannter Befehl \"%1\"").arg(QString::fromUtf8(command)));
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const UsageError& error) {
        print_err(QStringLiteral("zelvorant-cli: ") + error.text);
        print_err(QStringLiteral("Hilfe: zelvorant-cli --help, zelvorant-cli BEFEHL --help"));
        return exit_usage;
    } catch (const Failure& failure) {
        print_err(QStringLiteral("zelvorant-cli: ") + failure.text());
        return exit_failure;
    }
}
