/*
 * Picks the serial number of the analyser a capture uses, considering only devices whose serial
 * number could be read. An asked-for serial must match a listed one exactly. Without one, a single
 * device is taken, and none or several devices are reported as a Failure.
 */
#include "device_choice.h"

#include "listed_devices.h"
#include "platform/failure.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace {

std::vector<ListedDevice> devices_with_serial()
{
    std::vector<ListedDevice> devices = list_devices();
    // A device with an unread serial number could not be opened by serial number, so it is dropped
    // from every choice.
    std::erase_if(devices, [](const ListedDevice& device) { return !device.serial_read; });
    return devices;
}

QString serial_and_description(const ListedDevice& device)
{
    return QString::fromLatin1(device.serial) + QStringLiteral(" (") + QString::fromLatin1(device.description)
           + QLatin1Char(')');
}

}  // namespace

QByteArray choose_serial(const std::optional<QByteArray>& asked)
{
    const std::vector<ListedDevice> devices = devices_with_serial();
    if (asked) {
        for (const ListedDevice& device : devices) {
            // The comparison is byte for byte, so the serial must match exactly.
            if (device.serial == *asked)
                return device.serial;
        }
        throw Failure(QStringLiteral("Kein Gerät mit der Seriennummer %1 gefunden").arg(QString::fromLatin1(*asked)));
    }
    if (devices.empty())
        throw Failure(QStringLiteral("Kein Analysator gefunden (mit --demo steht der Demo-Analysator bereit; "
                                     "zelvorant-cli devices nennt, was das Programm sieht)"));
    // With several devices the choice would be ambiguous, so the error lists each one as "serial
    // (description)".
    if (devices.size() > 1) {
        QStringList listed;
        for (const ListedDevice& device : devices)
            listed << serial_and_description(device);
        throw Failure(QStringLiteral("Mehrere Geräte gefunden, --serial wählt eines: ") + listed.join(QStringLiteral(", ")));
    }
    return devices.front().serial;
}
