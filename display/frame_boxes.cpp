/*
 * Turns a decoding's frames into per-lane box tables and paints them over the lanes. LaneFrames is
 * built once from a frame index and its decoder setups: Placing finds each row's lanes, and each
 * box is packed into 16 bytes with per-block summaries for searching. FramePainter then walks only
 * the boxes near the view. In each lane it collapses narrow boxes that share a column into single
 * strokes, and paints wider boxes with a fill, an outline and a label. box_at repeats the same
 * column mapping for hit tests, so paint and box_at should get the same LaneFrames and geometry.
 */
#include "display/frame_boxes.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Light fills, so that the lane's trace and the box's text both read.
const QColor decoder_fills[] = {
    QColor(255, 214, 102), QColor(140, 205, 255), QColor(170, 230, 150), QColor(240, 170, 225),
    QColor(255, 170, 120), QColor(190, 180, 250), QColor(150, 230, 220), QColor(225, 225, 140),
};

// Start and RepeatedStart share a colour; every type not named here gets the acknowledge colour.
QColor mark_color(decode::FrameType type)
{
    switch (type) {
    case decode::FrameType::Start:
    case decode::FrameType::RepeatedStart:
        return QColor(60, 170, 70);
    case decode::FrameType::Stop:
        return QColor(40, 110, 200);
    case decode::FrameType::Nack:
        return QColor(235, 120, 30);
    default:
        return QColor(200, 200, 60);  // ack
    }
}

// Rounds to the nearest column. The clamp keeps far-off samples, which are large at high zoom,
// inside int range before the conversion.
int column(double x)
{
    return static_cast<int>(std::nearbyint(std::clamp(x, -1e9, 1e9)));
}

}  // namespace

// Wraps around the eight fills, so decoder 9 gets the same fill as decoder 1.
QColor decoder_color(int decoder)
{
    return decoder_fills[std::size_t(decoder) % std::size(decoder_fills)];
}

QColor error_color()
{
    return QColor(220, 40, 40);
}

namespace {

// The lanes of a frame, looked up once for each decoder, type and role.
class Placing {
public:
    // Keeps a reference to the setups, so they must outlive the Placing. The role is compared by
    // pointer, not by its characters.
    explicit Placing(const std::vector<decode::DecoderSetup>& setups) : setups_(setups) {}
    // None for a frame of no decoder chosen.
    const decode::FrameLanes* lanes_of(int decoder, decode::FrameType type, const char* role)
    {
        // Rows whose decoder is outside the setups get no lanes, and so no boxes.
        if (decoder < 0 || std::size_t(decoder) >= setups_.size())
            return nullptr;
        const auto same = [&](const Known& k) { return k.decoder == decoder && k.type == type && k.role == role; };
        // Checks the entry hit last time before searching all known entries.
        if (last_ < known_.size() && same(known_[last_]))
            return &known_[last_].lanes;
        // When nothing matches, last_ equals the size, and the push_back below makes that index
        // valid.
        last_ = std::size_t(std::find_if(known_.begin(), known_.end(), same) - known_.begin());
        if (last_ == known_.size())
            known_.push_back({decoder, type, role, decode::frame_lanes(setups_[std::size_t(decoder)], type, role)});
        return &known_[last_].lanes;
    }

private:
    struct Known {
        int decoder;
        decode::FrameType type;
        const char* role;
        decode::FrameLanes lanes;
    };
    const std::vector<decode::DecoderSetup>& setups_;
    std::vector<Known> known_;
    std::size_t last_ = 0;
};

}  // namespace

// Two passes over the rows: the first counts boxes per lane, the second stores them.
// first_ending_after and first_starting_from search the boxes by start, so the index's rows must
// come in start order within each lane.
LaneFrames::LaneFrames(const decode::FrameIndex& frames, const std::vector<decode::DecoderSetup>& setups)
{
    Placing placing(setups);
    const auto each_box = [&](auto put) {
        for (std::size_t row = 0; row < frames.size(); ++row) {
            const decode::FrameLanes* placed = placing.lanes_of(frames.decoder(row), frames.type(row), frames.role(row));
            for (int k = 0; placed && k < placed->count; ++k) {
                const decode::FrameLane& at = placed->lanes[std::size_t(k)];
                // Lanes outside the display's channels are dropped in both passes, so the counts
                // match the adds.
                if (at.lane >= 0 && at.lane < channel_count)
                    put(at, row);
            }
        }
    };
    // Counted first, so that each lane takes just the room it needs.
    std::array<std::size_t, channel_count> counts{};
    each_box([&](const decode::FrameLane& at, std::size_t) { ++counts[std::size_t(at.lane)]; });
    for (std::size_t lane = 0; lane < lanes_.size(); ++lane) {
        lanes_[lane].boxes.reserve(counts[lane]);
        // One block per 32 boxes, rounded up: 33 boxes need 2 blocks.
        lanes_[lane].blocks.reserve((counts[lane] + block_boxes - 1) / block_boxes);
    }
    each_box([&](const decode::FrameLane& at, std::size_t row) {
        add(lanes_[std::size_t(at.lane)], {frames.start(row), frames.end(row), std::uint32_t(row), at.part,
                                           decode::is_mark(frames.type(row)), frames.has_error(row)});
    });
}

// Packs the length into the low 28 bits, the part into bits 28–29, the mark into bit 30 and the
// error into bit 31. For example, start 1000 and end 1250 store a length of 250.
void LaneFrames::add(Lane& lane, const FrameBox& box)
{
    const std::size_t index = lane.boxes.size();
    std::uint32_t kind = (std::uint32_t(box.part) << length_bits) | (box.mark ? mark_flag : 0) | (box.error ? error_flag : 0);
    const std::int64_t length = box.end - box.start;
    // Negative lengths and lengths too long for the field store the all-ones value; the real end
    // goes into long_ends, appended in index order.
    if (length >= 0 && length < std::int64_t(long_length)) {
        kind |= std::uint32_t(length);
    } else {
        kind |= long_length;
        lane.long_ends.push_back({std::uint32_t(index), box.end});
    }
    lane.boxes.push_back({box.start, box.row, kind});
    // Each 32nd box opens a block. Its latest_end carries over the previous block's value, so the
    // value is a running maximum that never falls. The error and mark counts are taken before this
    // box is added.
    if (index % block_boxes == 0)
        lane.blocks.push_back({lane.blocks.empty() ? box.end : lane.blocks.back().latest_end, lane.errors, lane.marks});
    lane.blocks.back().latest_end = std::max(lane.blocks.back().latest_end, box.end);
    lane.errors += box.error ? 1 : 0;
    lane.marks += box.mark ? 1 : 0;
}

// Binary search by box index works because long_ends is appended in index order. It is only
// reached for boxes holding the all-ones length, so an entry exists.
std::int64_t LaneFrames::long_end(const Lane& lane, std::size_t index)
{
    const auto found = std::lower_bound(lane.long_ends.begin(), lane.long_ends.end(), index,
                                        [](const auto& known, std::size_t i) { return known.first < i; });
    return found->second;
}

FrameBox LaneFrames::box_of(const Lane& lane, std::size_t index)
{
    const Stored& s = lane.boxes[index];
    return {s.start,
            end_of(lane, index),
            s.row,
            decode::ValuePart((s.length_and_kind >> length_bits) & 3),
            (s.length_and_kind & mark_flag) != 0,
            (s.length_and_kind & error_flag) != 0};
}

// Every box in blocks before the found one ends at or before `sample`. The found block's running
// maximum exceeds `sample`, so the loop stops inside that block. For example, with sample 500 and
// block latest ends 400 and 700, the scan starts at box 32.
std::size_t LaneFrames::first_ending_after(const Lane& lane, std::int64_t sample)
{
    // The blocks' latest ends never fall, so the first block that reaches
    // past `sample` is found by halving; in it, the first box that does.
    const auto block = std::upper_bound(lane.blocks.begin(), lane.blocks.end(), sample,
                                        [](std::int64_t s, const Block& b) { return s < b.latest_end; });
    if (block == lane.blocks.end())
        return lane.boxes.size();
    std::size_t index = std::size_t(block - lane.blocks.begin()) * block_boxes;
    while (end_of(lane, index) <= sample)
        ++index;
    return index;
}

// Seeds with the previous block's running maximum, which covers every earlier box, then takes the
// maximum through this block up to index. For index 40, that is blocks[0] and then boxes 32..40.
std::int64_t LaneFrames::latest_end(int lane, std::size_t index) const
{
    const Lane& l = lanes_[std::size_t(lane)];
    const std::size_t first = index / block_boxes * block_boxes;
    std::int64_t latest = first > 0 ? l.blocks[first / block_boxes - 1].latest_end : end_of(l, first);
    for (std::size_t i = first; i <= index; ++i)
        latest = std::max(latest, end_of(l, i));
    return latest;
}

// Counts flagged boxes below index as the block's snapshot plus a scan of the block's earlier
// boxes. For index 70, that is block 2's count plus boxes 64..69. An index past the last block's
// start, such as the box count when it is a multiple of 32, takes the lane totals. Any flag other
// than error_flag counts marks.
std::uint32_t LaneFrames::flagged_before(const Lane& lane, std::size_t index, std::uint32_t flag)
{
    const std::size_t block = index / block_boxes;
    if (block >= lane.blocks.size())  // all of them
        return flag == error_flag ? lane.errors : lane.marks;
    std::uint32_t count = flag == error_flag ? lane.blocks[block].errors_before : lane.blocks[block].marks_before;
    for (std::size_t i = block * block_boxes; i < index; ++i)
        count += (lane.boxes[i].length_and_kind & flag) != 0 ? 1 : 0;
    return count;
}

// `from` is clamped to the box count. The binary search assumes starts are sorted from there on.
std::size_t LaneFrames::first_starting_from(int lane, std::int64_t sample, std::size_t from) const
{
    const std::vector<Stored>& boxes = lanes_[std::size_t(lane)].boxes;
    const auto found = std::lower_bound(boxes.begin() + std::ptrdiff_t(std::min(from, boxes.size())), boxes.end(), sample,
                                        [](const Stored& box, std::int64_t s) { return box.start < s; });
    return std::size_t(found - boxes.begin());
}

// A box always covers at least one column. A mark is widened to mark_width around its centre: left
// 100 and right 102 give centre 101 and columns 97..105.
DrawnBox drawn_box(const FrameBox& box, int lane, bool mark, const FrameGeometry& geometry)
{
    DrawnBox drawn{box, lane, column(geometry.x_of(box.start)), column(geometry.x_of(box.end))};
    if (drawn.right <= drawn.left)
        drawn.right = drawn.left + 1;
    if (mark && drawn.right - drawn.left < mark_width) {
        const int centre = (drawn.left + drawn.right) / 2;
        drawn.left = centre - mark_width / 2;
        drawn.right = drawn.left + mark_width;
    }
    return drawn;
}

FramePainter::FramePainter() : font_(QStringLiteral("DejaVu Sans"))
{
    font_.setPixelSize(10);
    const QFontMetrics metrics(font_);
    // Used in paint_box to centre a label's baseline vertically in the box.
    text_rise_ = metrics.ascent() - metrics.descent();
}

// Caches widths by text. Past 4096 entries the whole cache is dropped rather than trimmed.
int FramePainter::text_width(const QString& text)
{
    const auto known = widths_.constFind(text);
    if (known != widths_.cend())
        return *known;
    if (widths_.size() > 4096)
        widths_.clear();  // values seldom repeat past that many
    const int width = QFontMetrics(font_).horizontalAdvance(text);
    widths_.insert(text, width);
    return width;
}

void FramePainter::paint(QPainter& painter, const LaneFrames& lanes, const decode::FrameIndex& frames,
                         const FrameGeometry& geometry, decode::ValueBase base)
{
    painter.save();
    painter.setFont(font_);
    // Widens the sample range by mark_width columns each way, so marks whose widened box reaches
    // into view are drawn.
    const double reach = mark_width * geometry.samples_per_pixel;
    const auto from = static_cast<std::int64_t>(std::floor(geometry.first_sample - reach));
    const auto to = static_cast<std::int64_t>(
        std::ceil(geometry.first_sample + (geometry.width + 1) * geometry.samples_per_pixel + reach));
    for (int lane = 0; lane < channel_count; ++lane) {
        const std::size_t count = lanes.count(lane);
        // Strokes of one colour in adjacent columns are filled as one.
        struct Run {
            int left = 0, right = 0;
            QColor color;
        } run;
        const auto flush = [&] {
            if (run.right > run.left)
                painter.fillRect(run.left, box_top(geometry, lane), run.right - run.left, box_height, run.color);
            run = {};
        };
        // Starts at the first box that can end after `from` and stops at the first box starting at
        // or past `to`.
        std::size_t i = lanes.first_ending_after(lane, from);
        while (i < count && lanes.start(lane, i) < to) {
            const FrameBox box = lanes.box(lane, i);
            const DrawnBox drawn = drawn_box(box, lane, box.mark, geometry);
            // Marks and boxes wider than one column are painted alone. A one-column box may
            // swallow the following boxes that share its column.
            const std::size_t next = box.mark || drawn.right - drawn.left > 1 ? i + 1 : sharing_column(lanes, lane, i, drawn, geometry);
            // Boxes out of view are skipped, but the index still advances past their group.
            if (drawn.right > 0 && drawn.left < geometry.width) {
                if (next > i + 1) {  // one stroke for all of them, red if one has an error
                    const QColor color =
                        lanes.error_among(lane, i, next) ? error_color() : decoder_color(frames.decoder(box.row));
                    // A stroke extends the run only when it is in the next column and has the same
                    // colour.
                    if (run.right != drawn.left || run.color != color)
                        flush();
                    if (run.right == run.left)
                        run = {drawn.left, drawn.left, color};
                    run.right = drawn.left + 1;
                } else {
                    // The run is flushed before a full box, so drawing order, and with it what
                    // lies on top, follows box order.
                    flush();
                    paint_box(painter, drawn, frames.at(box.row), frames.decoder(box.row), geometry, base);
                }
            }
            i = next;
        }
        flush();
    }
    painter.restore();
}

// Zoomed far out many frames share a column: where the boxes from `first`
// on all start in the column of box `first` and end by the next one, the
// index after the last of them; otherwise first + 1. Found by halving, so a
// redraw looks at columns, not at every frame.
std::size_t FramePainter::sharing_column(const LaneFrames& lanes, int lane, std::size_t first, const DrawnBox& drawn,
                                         const FrameGeometry& geometry)
{
    // column() rounds, so column c covers x below c + 0.5. This is the sample where the next
    // column begins. For example, with spp 100, first sample 0 and left 5, it is 550.
    const double column_end = geometry.first_sample + (drawn.left + 0.5) * geometry.samples_per_pixel;
    // The boxes from first + 1 up to `after` start before that sample, so they share the column.
    const std::size_t after = lanes.first_starting_from(lane, static_cast<std::int64_t>(std::ceil(column_end)), first + 1);
    if (after <= first + 1)
        return first + 1;
    // Ends by the next column: each of them one column wide, as this one.
    if (double(lanes.latest_end(lane, after - 1)) > column_end + geometry.samples_per_pixel)
        return first + 1;
    // Marks keep their own width, so a group containing one is not collapsed.
    return lanes.mark_among(lane, first + 1, after) ? first + 1 : after;
}

void FramePainter::paint_box(QPainter& painter, const DrawnBox& drawn, const decode::Frame& frame, int decoder,
                             const FrameGeometry& geometry, decode::ValueBase base)
{
    const FrameBox& box = drawn.box;
    const int top = box_top(geometry, drawn.lane);
    const int width = drawn.right - drawn.left;
    // Marks are drawn 4 rows shorter, inset by 2 rows.
    const int height = box.mark ? box_height - 4 : box_height;
    const int y = box.mark ? top + 2 : top;
    // An error's red takes precedence over a mark's colour, which takes precedence over the
    // decoder's fill.
    const QColor fill = box.error ? error_color() : box.mark ? mark_color(frame.type) : decoder_color(decoder);
    painter.fillRect(drawn.left, y, width, height, fill);
    if (width >= 3 && !box.mark) {
        painter.setPen(fill.darker(160));
        painter.drawRect(drawn.left, y, width - 1, height - 1);
    }
    // The text in the part of the box that is in view.
    const int left = std::max(drawn.left, 0);
    // Labels are centred on the part of the box inside [0, width), not on the whole box.
    const int shown = std::min(drawn.right, geometry.width) - left;
    if (shown < 6)
        return;
    // Takes the first non-empty label that fits with at least 2 columns to spare on each side; if
    // none fits, the box stays bare.
    for (const QString& label : decode::frame_labels(frame, decode::value_part(frame, box.part), base)) {
        const int text = text_width(label);
        if (label.isEmpty() || text > shown - 4)
            continue;
        painter.setPen(box.error || (box.mark && frame.type != decode::FrameType::Ack) ? Qt::white : Qt::black);
        // Centres the text: with height 14 and a rise of 6, the baseline is y + 10.
        const int baseline = y + (height + text_rise_) / 2;
        painter.drawText(left + (shown - text) / 2, baseline, label);
        break;
    }
}

std::optional<DrawnBox> FramePainter::box_at(const LaneFrames& lanes, const FrameGeometry& geometry, int lane, int x)
{
    if (lane < 0 || lane >= channel_count)
        return std::nullopt;
    // Searches one column further than a mark can reach, since a mark's drawn columns extend past
    // its samples.
    const double reach = (mark_width + 1) * geometry.samples_per_pixel;
    const double at = geometry.first_sample + x * geometry.samples_per_pixel;
    std::optional<DrawnBox> found;
    lanes.for_each_in(lane, static_cast<std::int64_t>(std::floor(at - reach)),
                      static_cast<std::int64_t>(std::ceil(at + reach)) + 1, [&](const FrameBox& box) {
                          const DrawnBox drawn = drawn_box(box, lane, box.mark, geometry);
                          // Boxes come in start order, so the last one covering x is kept; it is
                          // the one painted on top.
                          if (drawn.left <= x && x < drawn.right)
                              found = drawn;
                      });
    return found;
}
