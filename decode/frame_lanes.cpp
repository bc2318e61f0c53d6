/*
 * Finds the lanes of a decoder setup on which a frame is drawn, each paired with the frame value
 * it shows, and looks that value up again through value_part. frame_lanes picks the role names by
 * frame type and fills a FrameLanes through add. add skips roles the setup lacks and anything past
 * the two slots. is_mark picks out the point-like I2C conditions.
 */
#include "decode/frame_lanes.h"

namespace decode {

namespace {

void add(FrameLanes& lanes, const DecoderSetup& setup, const char* role, ValuePart part = ValuePart::Value)
{
    // A role the setup lacks adds nothing, so a Transfer without "cs" yields count 0. The count
    // check drops a third lane.
    if (setup.has_lane(role) && lanes.count < int(lanes.lanes.size()))
        lanes.lanes[std::size_t(lanes.count++)] = {setup.lane(role), part};
}

}  // namespace

// Only Data and Break use `role`; every other type names its lane role itself.
FrameLanes frame_lanes(const DecoderSetup& setup, FrameType type, const char* role)
{
    FrameLanes lanes;
    switch (type) {
    case FrameType::Data:
    case FrameType::Break:
        add(lanes, setup, role);
        break;
    // MOSI is added first and so takes lanes[0]; with only a MISO lane, MISO lands in lanes[0].
    case FrameType::Word:
        add(lanes, setup, "mosi", ValuePart::Mosi);
        add(lanes, setup, "miso", ValuePart::Miso);
        break;
    case FrameType::Transfer:
        add(lanes, setup, "cs");
        break;
    case FrameType::Start:
    case FrameType::RepeatedStart:
    case FrameType::AddressRead:
    case FrameType::AddressWrite:
    case FrameType::DataRead:
    case FrameType::DataWrite:
    case FrameType::Ack:
    case FrameType::Nack:
    case FrameType::Stop:
        add(lanes, setup, "sda");
        break;
    case FrameType::Reset:
    case FrameType::Presence:
    case FrameType::Byte:
    case FrameType::RomCommand:
        add(lanes, setup, "owr");
        break;
    // A Bit gets no lane, so count stays 0.
    case FrameType::Bit:
        break;
    }
    return lanes;
}

const FrameValue& value_part(const Frame& frame, ValuePart part)
{
    switch (part) {
    case ValuePart::Mosi:
        return frame.mosi;
    case ValuePart::Miso:
        return frame.miso;
    case ValuePart::Value:
        break;
    }
    // Value, and any value outside the switch, falls back to the frame's own value.
    return frame.value;
}

bool is_mark(FrameType type)
{
    switch (type) {
    case FrameType::Start:
    case FrameType::RepeatedStart:
    case FrameType::Stop:
    case FrameType::Ack:
    case FrameType::Nack:
        return true;
    default:
        return false;
    }
}

}  // namespace decode
