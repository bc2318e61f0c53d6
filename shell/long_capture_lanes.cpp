/*
 * Draws the eight lanes of a long capture: a time axis on top, a name plate per lane, one picture
 * per lane built from the store's column summaries, with decoded frames and the two markers
 * painted over them. The view (first sample and samples per column) changes through set_view,
 * which repaints, or change_view, which also reports the change. Pictures are rebuilt lazily in
 * paintEvent when marked stale. A left click places marker A and a left drag pans; pressing near a
 * marker drags it, and middle or Shift+left places B. The wheel and keys zoom and pan.
 */
#include "shell/long_capture_lanes.h"

#include "display/long_lane_picture.h"
#include "display/time_axis.h"
#include "platform/failure.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>
#include <vector>

namespace {

// As the main window's lanes, markers and frame behind the lanes.
const QColor lane_background(240, 240, 240);
const QColor frame_color(72, 80, 87);
const QColor marker_a_color(0, 200, 230);
const QColor marker_b_color(255, 0, 200);
// A press counts as grabbing a marker when it is within this many pixels of it; marker_near starts
// its best distance one above this.
constexpr int marker_grip_pixels = 3;
// A press that moves further than this is a drag of the view, not a click.
constexpr int drag_pixels = 4;
// One wheel notch scales the view by 1.5, one key press by 2.
constexpr double zoom_per_notch = 1.5;
constexpr double zoom_per_key = 2.0;

}  // namespace

const std::array<QColor, 8>& LongCaptureLanes::lane_colors()
{
    // Built once on first call and indexed by lane.
    static const std::array<QColor, 8> colors{QColor(13, 13, 13),   QColor(160, 118, 76), QColor(180, 67, 49),
                                              QColor(234, 117, 22), QColor(225, 220, 15), QColor(131, 156, 73),
                                              QColor(68, 105, 157), QColor(107, 85, 132)};
    return colors;
}

LongCaptureLanes::LongCaptureLanes(QWidget* parent, const LongCaptureStore& store)
    : QWidget(parent), store_(store), lane_frames_(std::make_unique<LaneFrames>()),
      frame_painter_(std::make_unique<FramePainter>())
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // lane_top(8), the top a ninth lane would have, is the height that lets all eight lanes fit.
    setMinimumSize(names_width + 200, lane_top(8));
    // Starts as the whole of zero samples until set_samples supplies the length.
    view_ = LongCaptureView::whole(0, lanes_width());
}

QSize LongCaptureLanes::sizeHint() const
{
    return {names_width + 1190, lane_top(8)};
}

void LongCaptureLanes::set_view(const LongCaptureView& view)
{
    // The requested view is fitted to the current width and clamped to the sample count first. An
    // unchanged view with fresh pictures returns early, so repeated calls cost no repaint.
    const LongCaptureView kept = view.resized(lanes_width(), samples_).within(samples_);
    if (kept == view_ && !pictures_stale_)
        return;
    view_ = kept;
    pictures_stale_ = true;
    update();
}

void LongCaptureLanes::change_view(const LongCaptureView& view)
{
    const LongCaptureView before = view_;
    set_view(view);
    // Only changes that survive clamping are reported, so pressing Home when already at sample 0
    // calls nothing. set_view alone reports nothing, for views set from outside.
    if (!(view_ == before) && on_view_changed)
        on_view_changed();
}

void LongCaptureLanes::set_samples(std::int64_t samples)
{
    samples_ = samples;
    // Clamped before refresh so the view never reaches past the new length.
    view_ = view_.within(samples_);
    refresh();
}

void LongCaptureLanes::refresh()
{
    pictures_stale_ = true;
    update();
}

void LongCaptureLanes::set_markers(const LongMarkers& markers)
{
    if (markers == markers_)
        return;
    markers_ = markers;
    update();
    if (on_markers_changed)
        on_markers_changed();
}

void LongCaptureLanes::set_frames(std::shared_ptr<const decode::SamplesDecoding> decoding, decode::ValueBase base)
{
    decoding_ = std::move(decoding);
    base_ = base;
    // Lane boxes are rebuilt from the frames and their setups each time; without a decoding an
    // empty set keeps painting and hit tests simple.
    lane_frames_ = decoding_ ? std::make_unique<LaneFrames>(decoding_->frames, decoding_->setups)
                             : std::make_unique<LaneFrames>();
    update();
}

FrameGeometry LongCaptureLanes::frame_geometry() const
{
    FrameGeometry geometry;
    // The geometry is in lane coordinates, with x = 0 at lane_left(); paintEvent translates the
    // painter and frame_row_at subtracts lane_left() to match.
    geometry.first_sample = view_.first_sample;
    geometry.samples_per_pixel = view_.samples_per_column;
    geometry.width = view_.width;
    for (int c = 0; c < 8; ++c) {
        geometry.lane_top[std::size_t(c)] = lane_top(c);
        geometry.lane_height[std::size_t(c)] = lane_rows;
    }
    return geometry;
}

std::optional<std::size_t> LongCaptureLanes::frame_row_at(QPoint at) const
{
    if (!decoding_)
        return std::nullopt;
    // Below the axis, y falls into bands of lane_pitch, and only the first lane_rows pixels of a
    // band belong to a lane; the rest is gap. The explicit y < axis_height test is needed because
    // division truncates toward zero: axis_height - 1 would give lane 0.
    const int lane = (at.y() - axis_height) / lane_pitch;
    if (at.y() < axis_height || lane >= 8 || (at.y() - axis_height) % lane_pitch >= lane_rows)
        return std::nullopt;
    const std::optional<DrawnBox> box = FramePainter::box_at(*lane_frames_, frame_geometry(), lane, at.x() - lane_left());
    // The box's row is the frame's index in decoding->frames.
    return box ? std::optional(std::size_t(box->box.row)) : std::nullopt;
}

void LongCaptureLanes::resizeEvent(QResizeEvent*)
{
    // The store is told the new width before any columns are read at it.
    store_.make_room_for(lanes_width());
    // A view that showed the whole capture keeps showing all of it at the new width; any other
    // keeps its scale through resized().
    const bool whole = view_.shown_samples() >= double(samples_);
    const LongCaptureView before = view_;
    view_ = whole ? LongCaptureView::whole(samples_, lanes_width()) : view_.resized(lanes_width(), samples_);
    pictures_stale_ = true;
    if (!(before == view_) && on_view_changed)
        on_view_changed();
}

// What each column shows, from the store, into one picture per lane; a
// store that cannot read its file again leaves the lanes empty and says why.
void LongCaptureLanes::draw_lanes()
{
    // Cleared first; a single buffer of width entries is reused for every lane.
    pictures_stale_ = false;
    const int width = view_.width;
    std::vector<ColumnShows> shows(std::size_t(width), ColumnShows::nothing);
    const ColumnSpan span = view_.span();
    for (int lane = 0; lane < 8; ++lane) {
        QImage& picture = pictures_[std::size_t(lane)];
        if (picture.width() != width)
            picture = QImage(width, lane_rows, QImage::Format_RGB32);
        picture.fill(lane_background);
        // After one failed read, later draws only fill the background, and the failure is reported
        // once rather than on every paint.
        if (failed_)
            continue;
        try {
            store_.columns(lane, span, shows.data());
        } catch (const Failure& failure) {
            failed_ = true;
            if (on_failure)
                on_failure(failure.text());
            continue;
        }
        render_long_lane(picture, lane_colors()[std::size_t(lane)].rgb(), shows.data(), width);
    }
}

void LongCaptureLanes::paintEvent(QPaintEvent*)
{
    // Lazy rebuilding means many view changes between paints cost only one draw.
    if (pictures_stale_)
        draw_lanes();
    QPainter painter(this);
    // The frame colour fills everything, so the gaps between lanes and plates show it.
    painter.fillRect(rect(), frame_color);
    paint_axis(painter);
    paint_names(painter);
    for (int lane = 0; lane < 8; ++lane)
        painter.drawImage(lane_left(), lane_top(lane), pictures_[std::size_t(lane)]);
    painter.save();
    // Translated and clipped so frames and markers draw in lane coordinates and cannot spill over
    // the name plates.
    painter.translate(lane_left(), 0);
    painter.setClipRect(0, 0, view_.width, height());
    if (decoding_)
        frame_painter_->paint(painter, *lane_frames_, decoding_->frames, frame_geometry(), base_);
    paint_markers(painter);
    painter.restore();
}

void LongCaptureLanes::paint_axis(QPainter& painter) const
{
    // Guards the division; with no rate the labels count samples as seconds.
    const double rate = store_.rate_hz() > 0 ? store_.rate_hz() : 1;
    painter.setPen(QColor(230, 230, 230));
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    painter.setFont(small);
    for (const AxisTick& tick : axis_ticks(view_.first_sample / rate, view_.samples_per_column / rate, view_.width)) {
        const int x = lane_left() + int(std::lround(tick.x));
        // Ticks that fall past the right edge are skipped.
        if (x >= width())
            continue;
        painter.drawLine(x, axis_height - 6, x, axis_height - 1);
        painter.drawText(x + 3, 2, 200, axis_height - 6, Qt::AlignLeft | Qt::AlignVCenter, tick.label);
    }
}

void LongCaptureLanes::paint_names(QPainter& painter) const
{
    const QStringList names = store_.channel_names();
    for (int lane = 0; lane < 8; ++lane) {
        const QRect plate(0, lane_top(lane), names_width - 2, lane_rows);
        painter.fillRect(plate, lane_colors()[std::size_t(lane)]);
        // The three darkest plate colours get white text.
        painter.setPen(lane == 0 || lane == 6 || lane == 7 ? Qt::white : Qt::black);
        painter.drawText(plate.adjusted(6, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         names.value(lane, QStringLiteral("Signal %1").arg(lane + 1)));
    }
}

std::optional<int> LongCaptureLanes::marker_x(const std::optional<std::int64_t>& sample) const
{
    if (!sample)
        return std::nullopt;
    // Markers outside the view are neither drawn nor grabbable.
    const double x = view_.column_of(*sample);
    if (x < 0 || x >= view_.width)
        return std::nullopt;
    return int(x);
}

void LongCaptureLanes::paint_markers(QPainter& painter) const
{
    for (const auto& [sample, color] : {std::pair{markers_.a, marker_a_color}, std::pair{markers_.b, marker_b_color}}) {
        if (const std::optional<int> x = marker_x(sample))
            painter.fillRect(*x, axis_height, 1, height() - axis_height, color);
    }
}

LongCaptureLanes::Grip LongCaptureLanes::marker_near(double x) const
{
    Grip nearest = Grip::none;
    int distance = marker_grip_pixels + 1;
    for (const auto& [grip, sample] : {std::pair{Grip::a, markers_.a}, std::pair{Grip::b, markers_.b}}) {
        const std::optional<int> shown = marker_x(sample);
        // The strict comparison means a tie keeps A. At x = 10.7, which floors to 10, with A at 12
        // and B at 9, B is nearer and wins.
        if (shown && std::abs(*shown - int(std::floor(x))) < distance) {
            distance = std::abs(*shown - int(std::floor(x)));
            nearest = grip;
        }
    }
    return nearest;
}

void LongCaptureLanes::place(Grip grip, double x)
{
    // With no samples there is nothing to place a marker on.
    if (samples_ <= 0)
        return;
    LongMarkers placed = markers_;
    (grip == Grip::a ? placed.a : placed.b) = view_.sample_under(x, samples_);
    set_markers(placed);
}

void LongCaptureLanes::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    const double x = event->position().x() - lane_left();
    const bool left = event->button() == Qt::LeftButton;
    // B is set with the middle button or Shift+left.
    const bool for_b = event->button() == Qt::MiddleButton || (left && (event->modifiers() & Qt::ShiftModifier));
    if (x < 0 || (!left && !for_b))
        return;
    const Grip near = marker_near(x);
    if (for_b) {
        // B is placed on press, unless the press is already on it, and then follows the mouse
        // while held.
        dragged_ = Grip::b;
        if (near != Grip::b)
            place(Grip::b, x);
        return;
    }
    if (near != Grip::none) {
        dragged_ = near;
        return;
    }
    // A press away from any marker is held until it either moves past drag_pixels (pan) or is
    // released (click).
    press_at_ = event->position();
    view_at_press_ = view_;
    panning_ = false;
}

void LongCaptureLanes::mouseMoveEvent(QMouseEvent* event)
{
    const double x = event->position().x() - lane_left();
    if (on_hover)
        on_hover(x >= 0 && samples_ > 0 ? std::optional(view_.sample_under(x, samples_)) : std::nullopt,
                 event->position().toPoint());
    if (press_at_ && (event->buttons() & Qt::LeftButton)) {
        const double moved = event->position().x() - press_at_->x();
        // Once past drag_pixels, panning stays on even if the mouse comes back. A drag of 50
        // pixels to the right moves the view 50 columns earlier than it was at the press.
        panning_ = panning_ || std::abs(moved) > drag_pixels;
        if (panning_)
            change_view(view_at_press_.moved(-moved, samples_));
        return;
    }
    // Reached only when no pan is pending, because grabbing a marker leaves press_at_ unset.
    if (dragged_ != Grip::none && (event->buttons() & (Qt::LeftButton | Qt::MiddleButton)) && x >= 0)
        place(dragged_, x);
}

void LongCaptureLanes::mouseReleaseEvent(QMouseEvent* event)
{
    // A left press that never panned places A where it was pressed.
    if (press_at_ && !panning_ && event->button() == Qt::LeftButton)
        place(Grip::a, press_at_->x() - lane_left());
    // Any release ends panning and dragging.
    press_at_.reset();
    panning_ = false;
    dragged_ = Grip::none;
}

void LongCaptureLanes::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (on_double_click)
        on_double_click(event->position().toPoint());
}

void LongCaptureLanes::leaveEvent(QEvent*)
{
    if (on_hover)
        on_hover(std::nullopt, {});
}

void LongCaptureLanes::wheelEvent(QWheelEvent* event)
{
    const bool sideways = event->angleDelta().x() != 0 || (event->modifiers() & Qt::ShiftModifier);
    const int notches = wheel_notches_.take(*event);
    // Accepted even when no whole notch has built up, so the event does not pass on to the parent.
    event->accept();
    if (notches == 0)
        return;
    if (sideways) {  // a tenth of the view per notch, forward when turned down
        // Width 1000 and notches -2 move the view 200 columns later.
        change_view(view_.moved(-notches * view_.width / 10.0, samples_));
        return;
    }
    // Turned up (away from the user) zooms in, around the column under the mouse.
    const double x = std::clamp(event->position().x() - lane_left(), 0.0, double(view_.width));
    // pow(1.5, -notches): two notches up give a factor of 1/2.25.
    change_view(view_.zoomed(std::pow(zoom_per_notch, -notches), x, samples_));
}

void LongCaptureLanes::keyPressEvent(QKeyEvent* event)
{
    // Zoom keys keep the middle column fixed.
    const double middle = view_.width / 2.0;
    switch (event->key()) {
    case Qt::Key_Home:
        change_view(view_.starting_at(0, samples_));
        break;
    case Qt::Key_End:
        change_view(view_.starting_at(double(samples_), samples_));
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        change_view(view_.zoomed(1 / zoom_per_key, middle, samples_));
        break;
    case Qt::Key_Minus:
        change_view(view_.zoomed(zoom_per_key, middle, samples_));
        break;
    case Qt::Key_Left:
        change_view(view_.moved(-view_.width / 10.0, samples_));
        break;
    case Qt::Key_Right:
        change_view(view_.moved(view_.width / 10.0, samples_));
        break;
    case Qt::Key_PageUp:
        change_view(view_.moved(-view_.width, samples_));
        break;
    case Qt::Key_PageDown:
        change_view(view_.moved(view_.width, samples_));
        break;
    case Qt::Key_Escape:
        dragged_ = Grip::none;
        // Drops any grabbed marker and clears both markers.
        set_markers({});
        break;
    default:
        // Other keys are left to the base class and are not accepted here.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}
