#pragma once
// Which lane carries a frame, so the window can draw it where it happened:
// a UART byte on its rx or tx line, an SPI word on the MOSI and on the MISO
// lane (each with its own value) and a transfer on CS, I2C on SDA, 1-Wire on
// its line. A 1-Wire bit lies inside its byte and is not drawn on its own,
// nor a transfer without CS.
#include "decode/frame.h"
#include "decode/protocols.h"

#include <array>

namespace decode {

enum class ValuePart : std::uint8_t { Value, Mosi, Miso };

struct FrameLane {
    int lane = 0;
    ValuePart part = ValuePart::Value;
};

struct FrameLanes {
    std::array<FrameLane, 2> lanes{};
    int count = 0;
};

FrameLanes frame_lanes(const DecoderSetup& setup, FrameType type, const char* role);
inline FrameLanes frame_lanes(const DecoderSetup& setup, const Frame& frame)
{
    return frame_lanes(setup, frame.type, frame.role);
}

// The value a part stands for.
const FrameValue& value_part(const Frame& frame, ValuePart part);

// Frames drawn as small marks rather than boxes (I2C's start, stop and
// acknowledge conditions).
bool is_mark(FrameType type);

}  // namespace decode
