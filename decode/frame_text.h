#pragma once
// How the window names a frame: its value in the base the user chose, the
// short label drawn in its box over the lane, and the summary the read-out
// line gives ("uart rx data 5A").
#include "decode/frame.h"

#include <QString>
#include <QStringList>

namespace decode {

enum class ValueBase { Hex, Ascii, Decimal, Binary };

// "Hex", "ASCII", "Dezimal", "Binär", in the order of ValueBase.
QStringList value_base_names();

// "5A"; "Z" (ASCII, a non-printable byte as "[0A]"); "90"; "01011010"
// (binary, as many digits as the value has bits). Values wider than 64 bits
// are hex in every base. Empty when the frame has no such value.
QString value_text(const FrameValue& value, ValueBase base);

// The texts a frame's box can show, longest first; the painter takes the
// first that fits. `part` is the value the box stands for (an SPI word's
// MOSI or MISO), the frame's own value otherwise.
QStringList frame_labels(const Frame& frame, const FrameValue& part, ValueBase base);

// "uart rx data 5A", "spi word mosi 5A miso 00", "i2c address-write 50",
// with the frame's name and error after it.
QString frame_summary(const Frame& frame, ValueBase base);

}  // namespace decode
