// zelvorant-cli: bursts without a window. Exports signal files to the
// formats other tools read, imports theirs, records from an analyser and
// measures every channel. Each command is a file of its own (commands.h).
#include "commands.h"
#include "common_options.h"

#include "platform/failure.h"
#include "platform/file_name.h"
#include "platform/version_resource.h"

#include <QByteArray>
#include <QStringList>

#include <csignal>
#include <cstdio>

namespace {

const Command* const commands[] = {&export_command, &import_command, &capture_command, &info_command,
                                    &decode_command, &devices_command};

constexpr char general_help[] =
    "Aufruf: zelvorant-cli BEFEHL [ARGUMENTE] [OPTIONEN]\n"
    "\n"
    "Befehle:\n"
    "  export EINGABE AUSGABE         einen Burst in ein anderes Format schreiben (jedes in jedes)\n"
    "  import EINGABE AUSGABE         ebenso; --format nennt hier das Format der Eingabe\n"
    "  capture -o AUSGABE             vom Analysator ohne Fenster aufzeichnen\n"
    "  info EINGABE                   Messwerte jedes Kanals ausgeben\n"
    "  decode EINGABE -d DEKODER      UART, SPI, I2C und 1-Wire dekodieren\n"
    "  devices                        die Analysatoren, die das Programm sieht, und was fehlt\n"
    "\n"
    "  zelvorant-cli BEFEHL --help    Hilfe zu einem Befehl\n"
    "  zelvorant-cli --version        Version des Programms\n"
    "\n"
    "Formate: .sgf (Signaldatei), .vcd (Value Change Dump), .sr (sigrok-Sitzung), .csv;\n"
    "gewählt nach der Endung oder mit --format sgf|vcd|sr|csv. \"-\" ist die Standardausgabe\n"
    "(export, capture) oder die Standardeingabe (import, info); dann nennt --format das Format.\n"
    "Raten und Zahlen nehmen SI-Vorsätze (1M, 272.727k, 10M), Dauern Einheiten (90s, 10min, 2h).\n"
    "Exit-Status: 0 erledigt, 1 Fehler (Grund auf der Standardfehlerausgabe),\n"
    "2 falscher Aufruf, 130 mit Strg+C abgebrochen, 143 mit SIGTERM beendet.\n";

int run(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs(general_help, stderr);
        return exit_usage;
    }
    const QByteArray name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        std::fputs(general_help, stdout);
        return 0;
    }
    if (name == "--version") {
        std::printf("zelvorant-cli %s\n", get_version(QStringLiteral("/proc/self/exe")).toUtf8().constData());
        return 0;
    }
    for (const Command* command : commands) {
        if (name != command->definition.name)
            continue;
        // Arguments keep the bytes of file names that are no UTF-8.
        QStringList arguments;
        for (int i = 2; i < argc; ++i)
            arguments << file_name_from_bytes(argv[i]);
        const ParsedArguments parsed(command->definition, arguments);
        if (parsed.help_asked()) {
            std::fputs(help_text(command->definition).toUtf8().constData(), stdout);
            return 0;
        }
        return command->run(parsed);
    }
    throw UsageError(QStringLiteral("Unbekannter Befehl \"%1\"").arg(QString::fromUtf8(name)));
}

}  // namespace

int main(int argc, char** argv)
{
    // A write beyond the file size limit fails with its German error (and
    // the unfinished file is removed) instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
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
