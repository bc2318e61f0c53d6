#pragma once
// Which analyser a capture records from, among those whose serial number
// the device layer reads.
#include <QByteArray>

#include <optional>

// The serial number `asked` when such a device is listed, else the only
// device there is. Throws Failure (German) when `asked` is not listed, when
// there is none, or when there are several and none was asked for (the text
// lists them).
QByteArray choose_serial(const std::optional<QByteArray>& asked);
