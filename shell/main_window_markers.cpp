// The lanes as an instrument: two markers set and moved with the mouse, the
// time and frequency between them in the "Marker" box, and a read-out line
// for the sample under the mouse. None of it changes the lanes' pictures:
// the markers are drawn by a transparent area laid over the lanes.
#include "shell/main_window.h"

#include "display/sample_buffer.h"
#include "display/view.h"
#include "toolkit/controls.h"
#include "toolkit/overlay.h"
#include "toolkit/style.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace {

// Apart from the lanes' traces, their background and the frame between them.
const QColor marker_a_color(0, 200, 230);
const QColor marker_b_color(255, 0, 200);
// How close (in pixels) a press must come to a marker to take hold of it.
constexpr int marker_grip_pixels = 3;

}  // namespace

void TForm1::create_lane_area()
{
    QWidget* c = client();
    // Over the eight lanes, from the first one's top to the last one's bottom.
    lane_area = new tk::Overlay(c, 197, 42, lane_width, 245 + lane_height(7) - 42);
    lane_area->setObjectName(QStringLiteral("LaneArea"));
    // Between the position labels, in the strip above the lanes.
    read_out_line = tk::styled_label(c, 250, 22, rate_read_out(burst_rate_hz_),
                                     tk::font(QStringLiteral("Tahoma"), 11), tk::grey_text);
    read_out_line->setObjectName(QStringLiteral("ReadOutLine"));
}

void TForm1::connect_lane_area()
{
    lane_area->on_paint = [this](QPainter& painter) {
        paint_frames(painter);
        paint_markers(painter);
    };
    lane_area->on_mouse_down = [this](const QMouseEvent& event) { lane_mouse_down(event); };
    lane_area->on_mouse_move = [this](const QMouseEvent& event) { lane_mouse_move(event); };
    lane_area->on_mouse_up = [this](const QMouseEvent&) { dragged_ = MarkerGrip::None; };
    lane_area->on_mouse_leave = [this] {
        sample_under_mouse_.reset();
        show_position_read_out();
    };
    lane_area->on_wheel = [this](int notches, Qt::KeyboardModifiers modifiers) { lane_area_wheel(notches, modifiers); };
    lane_area->on_key = [this](const QKeyEvent& event) { return lane_area_key(event.key(), event.modifiers()); };
    clear_markers_command->on_click = [this] { clear_markers(); };
}

void TForm1::set_markers(const Markers& markers)
{
    markers_ = markers;
    show_marker_read_outs();
    lane_area->update();
}

void TForm1::clear_markers()
{
    dragged_ = MarkerGrip::None;
    set_markers({});
}

std::int32_t TForm1::burst_last_sample() const
{
    // Every edge list closes at the last sample of the burst it was built from.
    return EdgeCounts[0] > 0 ? EdgeLists[0][EdgeCounts[0]].Position : SampleCount;
}

std::int32_t TForm1::sample_at(double x) const
{
    return sample_at_column(x, ViewStart, SamplesPerPixel, burst_last_sample());
}

std::optional<int> TForm1::marker_x(const std::optional<std::int32_t>& position) const
{
    if (!position || !(SamplesPerPixel > 0))
        return std::nullopt;
    const int x = lane_x(*position, ViewStart, SamplesPerPixel);
    if (x < 0 || x >= lane_area->width())
        return std::nullopt;  // outside the view
    return x;
}

TForm1::MarkerGrip TForm1::marker_near(int x) const
{
    MarkerGrip nearest = MarkerGrip::None;
    int distance = marker_grip_pixels + 1;
    for (const auto& [grip, position] : {std::pair{MarkerGrip::A, markers_.a}, std::pair{MarkerGrip::B, markers_.b}}) {
        const std::optional<int> shown = marker_x(position);
        if (shown && std::abs(*shown - x) < distance) {
            distance = std::abs(*shown - x);
            nearest = grip;
        }
    }
    return nearest;
}

// A left press takes hold of the marker under it or places marker A there; a
// middle or shift-left press places (or takes) marker B. Holding the button
// drags the marker.
void TForm1::lane_mouse_down(const QMouseEvent& event)
{
    const bool left = event.button() == Qt::LeftButton;
    const bool for_b = event.button() == Qt::MiddleButton || (left && (event.modifiers() & Qt::ShiftModifier));
    if (!left && !for_b)
        return;
    const double x = event.position().x();
    const MarkerGrip near = marker_near(static_cast<int>(std::floor(x)));
    dragged_ = for_b ? MarkerGrip::B : (near != MarkerGrip::None ? near : MarkerGrip::A);
    if (near == dragged_)
        return;  // taken hold of: it moves with the mouse from here
    Markers placed = markers_;
    (dragged_ == MarkerGrip::A ? placed.a : placed.b) = sample_at(x);
    set_markers(placed);
}

void TForm1::lane_mouse_move(const QMouseEvent& event)
{
    const double x = event.position().x();
    sample_under_mouse_ = sample_at(x);
    mouse_at_ = event.position().toPoint();
    show_position_read_out();
    if (dragged_ == MarkerGrip::None || !(event.buttons() & (Qt::LeftButton | Qt::MiddleButton)))
        return;
    Markers moved = markers_;
    (dragged_ == MarkerGrip::A ? moved.a : moved.b) = *sample_under_mouse_;
    if (moved != markers_)
        set_markers(moved);
}

void TForm1::paint_markers(QPainter& painter) const
{
    for (const auto& [position, color] : {std::pair{markers_.a, marker_a_color}, std::pair{markers_.b, marker_b_color}}) {
        if (const std::optional<int> x = marker_x(position))
            painter.fillRect(*x, 0, 1, lane_area->height(), color);
    }
}

void TForm1::show_marker_read_outs()
{
    dispdmarker->set_caption(delta_read_out(markers_, burst_rate_hz_));
    dispfreq->set_caption(frequency_read_out(markers_, burst_rate_hz_));
}

void TForm1::show_position_read_out()
{
    if (!sample_under_mouse_) {
        read_out_line->set_caption(rate_read_out(burst_rate_hz_));
        return;
    }
    // Over a decoded frame its name takes the levels' place, so that the
    // line stays within the strip above the lanes.
    const QString frame = frame_read_out();
    QString text = frame.isEmpty() ? position_read_out(*sample_under_mouse_, burst_rate_hz_, LevelPlanes)
                                   : frame + QStringLiteral(" | ") + sample_time_read_out(*sample_under_mouse_, burst_rate_hz_);
    if (*sample_under_mouse_ <= lead_samples_)
        text += QStringLiteral(" | evtl. vor der Flanke");
    read_out_line->set_caption(text);
}

void TForm1::lanes_redrawn()
{
    lane_area->update();
    show_marker_read_outs();  // the burst's rate may have changed
    if (!sample_under_mouse_)
        show_position_read_out();
    // The mouse stays where it is; the sample under it may be another one.
    if (sample_under_mouse_ && lane_area->underMouse()) {
        sample_under_mouse_ = sample_at(lane_area->mapFromGlobal(QCursor::pos()).x());
        show_position_read_out();
    }
}
