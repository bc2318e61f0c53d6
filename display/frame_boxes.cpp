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

int column(double x)
{
    return static_cast<int>(std::nearbyint(std::clamp(x, -1e9, 1e9)));
}

}  // namespace

QColor decoder_color(int decoder)
{
    return decoder_fills[std::size_t(decoder) % std::size(decoder_fills)];
}

QColor error_color()
{
    return QColor(220, 40, 40);
}

LaneFrames::LaneFrames(const decode::FrameIndex& frames, const std::vector<decode::DecoderSetup>& setups)
{
    for (std::size_t row = 0; row < frames.size(); ++row) {
        const decode::IndexedFrame& f = frames.at(row);
        if (f.decoder < 0 || std::size_t(f.decoder) >= setups.size())
            continue;
        const decode::FrameLanes placed = decode::frame_lanes(setups[std::size_t(f.decoder)], f.frame);
        for (int k = 0; k < placed.count; ++k) {
            const decode::FrameLane& at = placed.lanes[std::size_t(k)];
            if (at.lane < 0 || at.lane >= channel_count)
                continue;
            Lane& lane = lanes_[std::size_t(at.lane)];
            lane.boxes.push_back({f.frame.start, f.frame.end, std::uint32_t(row), at.part});
            const std::int64_t before = lane.latest_end.empty() ? f.frame.end : lane.latest_end.back();
            lane.latest_end.push_back(std::max(before, f.frame.end));
        }
    }
}

std::size_t LaneFrames::first_ending_after(const Lane& lane, std::int64_t sample)
{
    // latest_end never falls, so the first box that may reach past `sample`
    // is found by halving.
    const auto found = std::upper_bound(lane.latest_end.begin(), lane.latest_end.end(), sample);
    return static_cast<std::size_t>(found - lane.latest_end.begin());
}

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
}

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
    const QFontMetrics metrics(font_);
    const double reach = mark_width * geometry.samples_per_pixel;
    const auto from = static_cast<std::int64_t>(std::floor(geometry.first_sample - reach));
    const auto to = static_cast<std::int64_t>(std::ceil(geometry.first_sample + (geometry.width + 1) * geometry.samples_per_pixel + reach));
    for (int lane = 0; lane < channel_count; ++lane) {
        const int top = box_top(geometry, lane);
        int last_thin_column = -1;
        bool last_thin_error = false;
        lanes.for_each_in(lane, from, to, [&](const FrameBox& box) {
            const decode::Frame& frame = frames.at(box.row).frame;
            const bool mark = decode::is_mark(frame.type);
            const DrawnBox drawn = drawn_box(box, lane, mark, geometry);
            if (drawn.right <= 0 || drawn.left >= geometry.width)
                return;
            const bool error = !frame.error.isEmpty();
            const int width = drawn.right - drawn.left;
            // Zoomed far out, many frames share a column: one stroke each
            // column is all that shows (an error's red wins).
            if (width == 1) {
                if (drawn.left == last_thin_column && (last_thin_error || !error))
                    return;
                last_thin_column = drawn.left;
                last_thin_error = error;
            }
            const int height = mark ? box_height - 4 : box_height;
            const int y = mark ? top + 2 : top;
            const QColor fill = error ? error_color() : mark ? mark_color(frame.type) : decoder_color(frames.at(box.row).decoder);
            painter.fillRect(drawn.left, y, width, height, fill);
            if (width >= 3 && !mark) {
                painter.setPen(fill.darker(160));
                painter.drawRect(drawn.left, y, width - 1, height - 1);
            }
            if (width < 6)
                return;
            for (const QString& label : decode::frame_labels(frame, decode::value_part(frame, box.part), base)) {
                const int text = text_width(label);
                if (label.isEmpty() || text > width - 4)
                    continue;
                painter.setPen(error || (mark && frame.type != decode::FrameType::Ack) ? Qt::white : Qt::black);
                const int baseline = y + (height + metrics.ascent() - metrics.descent()) / 2;
                painter.drawText(drawn.left + (width - text) / 2, baseline, label);
                break;
            }
        });
    }
    painter.restore();
}

std::optional<DrawnBox> FramePainter::box_at(const LaneFrames& lanes, const decode::FrameIndex& frames,
                                             const FrameGeometry& geometry, int lane, int x)
{
    if (lane < 0 || lane >= channel_count)
        return std::nullopt;
    const double reach = (mark_width + 1) * geometry.samples_per_pixel;
    const double at = geometry.first_sample + x * geometry.samples_per_pixel;
    std::optional<DrawnBox> found;
    lanes.for_each_in(lane, static_cast<std::int64_t>(std::floor(at - reach)),
                      static_cast<std::int64_t>(std::ceil(at + reach)) + 1, [&](const FrameBox& box) {
                          const DrawnBox drawn =
                              drawn_box(box, lane, decode::is_mark(frames.at(box.row).frame.type), geometry);
                          if (drawn.left <= x && x < drawn.right)
                              found = drawn;
                      });
    return found;
}
