#pragma once
// A streamed capture's chunks through the decoders on their way to the
// output file (device/recording_file.h).
#include "frame_output.h"

#include "device/capture.h"
#include "device/recording_file.h"

#include <QString>

#include <cstdint>
#include <optional>

// Hands the chunks to the decoders first (up to `total` samples; their frames
// go out at once), then to `next` (the output file) when there is one.
class DecodingSink final : public ChunkSink {
public:
    DecodingSink(DecoderSet& decoders, FrameWriter& frames, const Burst& as_file, ChunkSink* next,
                 std::optional<std::int64_t> total)
        : decoders_(decoders), frames_(frames), as_file_(as_file), next_(next), total_(total)
    {
    }

    bool take(const std::uint8_t* bytes, std::int32_t count) override;
    std::int64_t taken() const { return taken_; }

private:
    DecoderSet& decoders_;
    FrameWriter& frames_;
    const Burst& as_file_;
    ChunkSink* next_;
    std::optional<std::int64_t> total_;
    std::int64_t taken_ = 0;
};
