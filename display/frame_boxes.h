#pragma once
// A decoding's frames over the lanes: each frame as a box on the lane that
// carries it (decode/frame_lanes.h), its value centred in it, shortened or a
// bare box when it is narrower than its text, errors in red, I2C's start,
// stop and acknowledge as small marks. Drawn over the lanes' pictures, which
// stay untouched; only the frames in view are looked at.
#include "decode/frame_index.h"
#include "decode/frame_lanes.h"
#include "decode/frame_text.h"
#include "display/edge_lists.h"

#include <QFont>
#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class QPainter;

struct FrameBox {
    std::int64_t start = 0;  // the frame's first sample
    std::int64_t end = 0;    // the sample after its last
    std::uint32_t row = 0;   // the frame's row in the index
    decode::ValuePart part = decode::ValuePart::Value;
    bool mark = false;   // drawn as a small mark
    bool error = false;  // the frame has an error
};

// The boxes of each lane, ordered by start. A long capture has millions of
// them, so a box is kept in 16 bytes (its start, its frame's row, its length
// with what it is); the latest end and the errors and marks so far are kept
// per block of boxes, and looked up within a block by going through it.
class LaneFrames {
public:
    LaneFrames() = default;
    LaneFrames(const decode::FrameIndex& frames, const std::vector<decode::DecoderSetup>& setups);

    // The boxes of `lane` that overlap [from, to), in order of start.
    template <typename Visit>
    void for_each_in(int lane, std::int64_t from, std::int64_t to, Visit visit) const
    {
        const Lane& l = lanes_[std::size_t(lane)];
        for (std::size_t i = first_ending_after(l, from); i < l.boxes.size() && l.boxes[i].start < to; ++i) {
            if (end_of(l, i) > from)
                visit(box_of(l, i));
        }
    }
    std::size_t count(int lane) const { return lanes_[std::size_t(lane)].boxes.size(); }
    FrameBox box(int lane, std::size_t index) const { return box_of(lanes_[std::size_t(lane)], index); }
    std::int64_t start(int lane, std::size_t index) const { return lanes_[std::size_t(lane)].boxes[index].start; }
    // The first box of a lane that may end after `sample` (all before it
    // end at or before it).
    std::size_t first_ending_after(int lane, std::int64_t sample) const
    {
        return first_ending_after(lanes_[std::size_t(lane)], sample);
    }
    // The first box at or after `from` that starts at or after `sample`.
    std::size_t first_starting_from(int lane, std::int64_t sample, std::size_t from) const;
    // The latest end among the lane's boxes up to `index`.
    std::int64_t latest_end(int lane, std::size_t index) const;
    // Whether a box in [first, last) has an error, or is a mark.
    bool error_among(int lane, std::size_t first, std::size_t last) const
    {
        const Lane& l = lanes_[std::size_t(lane)];
        return flagged_before(l, last, error_flag) != flagged_before(l, first, error_flag);
    }
    bool mark_among(int lane, std::size_t first, std::size_t last) const
    {
        const Lane& l = lanes_[std::size_t(lane)];
        return flagged_before(l, last, mark_flag) != flagged_before(l, first, mark_flag);
    }

private:
    // The length's bits, then the part (two bits), mark, error.
    static constexpr int length_bits = 28;
    static constexpr std::uint32_t long_length = (1u << length_bits) - 1;  // the end lies in long_ends
    static constexpr std::uint32_t mark_flag = 1u << 30;
    static constexpr std::uint32_t error_flag = 1u << 31;
    static constexpr std::size_t block_boxes = 32;

    struct Stored {
        std::int64_t start = 0;
        std::uint32_t row = 0;
        std::uint32_t length_and_kind = 0;
    };
    static_assert(sizeof(Stored) == 16);
    struct Block {
        std::int64_t latest_end = 0;  // among the boxes up to this block's last
        std::uint32_t errors_before = 0;  // boxes with an error before this block
        std::uint32_t marks_before = 0;
    };
    struct Lane {
        std::vector<Stored> boxes;
        std::vector<Block> blocks;
        std::vector<std::pair<std::uint32_t, std::int64_t>> long_ends;  // box, end: for lengths past the field
        std::uint32_t errors = 0;  // all boxes with an error
        std::uint32_t marks = 0;
    };
    void add(Lane& lane, const FrameBox& box);
    static std::int64_t end_of(const Lane& lane, std::size_t index)
    {
        const Stored& s = lane.boxes[index];
        const std::uint32_t length = s.length_and_kind & long_length;
        return length != long_length ? s.start + length : long_end(lane, index);
    }
    static std::int64_t long_end(const Lane& lane, std::size_t index);
    static FrameBox box_of(const Lane& lane, std::size_t index);
    static std::size_t first_ending_after(const Lane& lane, std::int64_t sample);
    static std::uint32_t flagged_before(const Lane& lane, std::size_t index, std::uint32_t flag);

    std::array<Lane, channel_count> lanes_;
};

// Where the lanes are: the frame sample at column 0 (it may lie between
// samples), the samples a column spans, the width in columns, each lane's
// top row and height.
struct FrameGeometry {
    double first_sample = 0;
    double samples_per_pixel = 1;
    int width = 0;
    std::array<int, channel_count> lane_top{};
    std::array<int, channel_count> lane_height{};

    double x_of(std::int64_t sample) const { return (double(sample) - first_sample) / samples_per_pixel; }
};

// A box as drawn: its columns [left, right) and its lane's rows.
struct DrawnBox {
    FrameBox box;
    int lane = 0;
    int left = 0;
    int right = 0;
};

class FramePainter {
public:
    FramePainter();

    void paint(QPainter& painter, const LaneFrames& lanes, const decode::FrameIndex& frames,
               const FrameGeometry& geometry, decode::ValueBase base);
    // The box drawn over column x of a lane (the one drawn last, on top).
    static std::optional<DrawnBox> box_at(const LaneFrames& lanes, const FrameGeometry& geometry, int lane, int x);
    // The rows of a lane's boxes (for the pictures' tests).
    static int box_top(const FrameGeometry& geometry, int lane) { return geometry.lane_top[std::size_t(lane)] + 8; }
    static constexpr int box_height = 14;

private:
    int text_width(const QString& text);
    static std::size_t sharing_column(const LaneFrames& lanes, int lane, std::size_t first, const DrawnBox& drawn,
                                      const FrameGeometry& geometry);
    void paint_box(QPainter& painter, const DrawnBox& drawn, const decode::Frame& frame, int decoder,
                   const FrameGeometry& geometry, decode::ValueBase base);

    QFont font_;
    int text_rise_ = 0;  // ascent less descent: centres a label's baseline
    QHash<QString, int> widths_;
};

// The columns a box takes: at least one, a mark at least mark_width.
DrawnBox drawn_box(const FrameBox& box, int lane, bool mark, const FrameGeometry& geometry);
inline constexpr int mark_width = 9;

// The fill of a decoder's boxes (the decoder's place among those chosen)
// and of frames with an error.
QColor decoder_color(int decoder);
QColor error_color();
