/*
 * Implements the devices command. It lists every analyser, prints its serial number, description
 * and interface letter, and tries to open it once to report whether it is ready or why it does not
 * open. Each successful open is closed again at once. The whole report is built in memory and
 * written to standard output in one piece.
 */
#include "commands.h"
#include "common_options.h"
#include "listed_devices.h"

#include "device/backends.h"
#include "device/d2xx_unit.h"

#include <cstdio>

namespace {

const OptionDefinition options[] = {
    {"demo", nullptr, nullptr, "auch den Demo-Analysator zeigen"},
};

const CommandDefinition definition{
    "devices", "[OPTIONEN]",
    "Nennt jeden Analysator, den das Programm sieht: Seriennummer, Beschreibung und\n"
    "Schnittstelle (A oder B bei Brücken mit zweien). Jeder wird zur Probe geöffnet und\n"
    "gleich wieder geschlossen; einer, der sich nicht öffnen lässt, steht mit Grund und\n"
    "Abhilfe da (die udev-Regel, der serielle Treiber ftdi_sio, ein anderes Programm).\n",
    0, "", options,
    "Exit-Status: 0 mindestens ein Analysator ist zu sehen, 1 keiner.\n"};

QString interface_of(const ListedDevice& device)
{
    // A description ending in a space and then A or B, such as "X A", yields "A". Anything else,
    // including a description of two characters or fewer, yields "-".
    const qsizetype size = device.description.size();
    if (size > 2 && device.description[size - 2] == ' '
        && (device.description.endsWith('A') || device.description.endsWith('B')))
        return QString(QLatin1Char(device.description.back()));
    return QStringLiteral("-");
}

// Why a device does not open, and what to do.
QString open_problem(const ListedDevice& device)
{
    // An empty serial number cannot address this device itself. The open with an empty serial is
    // done only for the hint that ft_last_open_failure_hint gives afterwards.
    if (device.serial.isEmpty()) {
        // An open of no serial number meets the unreadable bridges and says why.
        Open_USB_Device_By_Serial_Number(QByteArray());
        const QString hint = ft_last_open_failure_hint();
        return QStringLiteral("Die Seriennummer ist nicht lesbar. ")
               + (hint.isEmpty() ? QStringLiteral("Kein Zugriff auf das USB-Gerät.") : hint);
    }
    // The device is closed again straight after a successful open, and the empty result means
    // "ready".
    if (Open_USB_Device_By_Serial_Number(device.serial) == FT_OK) {
        CloseFTDevice();
        return {};
    }
    QString hint = ft_last_open_failure_hint();
    // Without a reason from libusb it is most often in use elsewhere.
    if (hint.isEmpty())
        hint = QStringLiteral("Das Gerät lässt sich nicht öffnen; meist ist es bereits geöffnet oder wird von einem "
                              "anderen Programm benutzt.");
    // Only a hint that names another program gets the remedy appended. Its lines are indented
    // later by run.
    if (hint.contains(QStringLiteral("anderen Programm")))
        hint += QStringLiteral("\nAbhilfe: das andere Programm beenden (etwa eine laufende Aufzeichnung oder das "
                               "Fenster von Zelvorant). Hält der serielle Treiber ftdi_sio die Schnittstelle "
                               "(/dev/ttyUSB*) und gibt sie nicht her, löst \"sudo rmmod ftdi_sio\" ihn; die "
                               "udev-Regel von Zelvorant erlaubt, ihn ohne root abzulösen.");
    return hint;
}

int run(const ParsedArguments& arguments)
{
    ErrorReportEnabled = false;
    // The demo device is enabled before listing, so that it appears among the devices.
    if (arguments.flag("demo"))
        ft_enable_demo_devices(1, true);
    const std::vector<ListedDevice> devices = list_devices();
    // No device gives exit status 1, as the command's epilog states.
    if (devices.empty()) {
        print_err(QStringLiteral("Kein Analysator zu sehen. Ist er eingesteckt? \"lsusb\" sollte eine Zeile mit "
                                 "0403: (FTDI) zeigen."));
        return exit_failure;
    }
    QString text;
    for (const ListedDevice& device : devices) {
        text += QStringLiteral("%1  %2  Schnittstelle %3\n")
                    .arg(device.serial.isEmpty() ? QStringLiteral("?") : QString::fromLatin1(device.serial),
                         QString::fromLatin1(device.description), interface_of(device));
        const QString problem = open_problem(device);
        if (problem.isEmpty())
            text += QStringLiteral("  bereit\n");
        else
            text += QStringLiteral("  nicht zu öffnen: ") + QString(problem).replace(QLatin1Char('\n'), QStringLiteral("\n    "))
                    + QLatin1Char('\n');
    }
    std::fputs(text.toUtf8().constData(), stdout);
    return 0;
}

}  // namespace

const Command devices_command{definition, run};
