#pragma once
// The analysers the device layer sees, in its order, as the commands list them.
#include <QByteArray>

#include <vector>

struct ListedDevice {
    bool serial_read = false;  // false: the serial number could not be read
    QByteArray serial;
    QByteArray description;
};

std::vector<ListedDevice> list_devices();
