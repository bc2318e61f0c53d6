#pragma once
// The long-capture window's lanes: the eight lanes of a LongCaptureStore in
// the main window's lane style, under a time axis, with the channel names
// on the left, the decoders' frames and the two markers drawn over them.
// The mouse and keys act on the view and the markers: the wheel zooms
// around the mouse (Shift+wheel moves), a drag moves the view, a left click
// places marker A, a shift or middle click marker B, a press on a marker
// drags it; Home/End, +/-, Left/Right, Page Up/Down, Esc clears the markers.
#include "decode/samples_decoding.h"
#include "display/frame_boxes.h"
#include "display/long_capture_read_outs.h"
#include "display/long_capture_store.h"
#include "display/long_capture_view.h"
#include "toolkit/wheel_notches.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class LongCaptureLanes : public QWidget {
    Q_OBJECT
public:
    LongCaptureLanes(QWidget* parent, const LongCaptureStore& store);

    static constexpr int axis_height = 24;
    static constexpr int names_width = 90;
    static constexpr int lane_pitch = 32;  // a 30-pixel lane and 2 between lanes
    static constexpr int lane_rows = 30;
    static const std::array<QColor, 8>& lane_colors();
    // The widget's x of the lanes' column 0, and a lane's top row.
    static int lane_left() { return names_width; }
    static int lane_top(int lane) { return axis_height + lane * lane_pitch; }

    int lanes_width() const { return std::max(width() - names_width, 1); }
    const LongCaptureView& view() const { return view_; }
    void set_view(const LongCaptureView& view);
    // The samples the view may cover (what is ready).
    void set_samples(std::int64_t samples);
    std::int64_t samples() const { return samples_; }
    // Drawn again from the store (more of it is ready).
    void refresh();

    const LongMarkers& markers() const { return markers_; }
    void set_markers(const LongMarkers& markers);

    // The frames to draw (none: nothing drawn).
    void set_frames(std::shared_ptr<const decode::SamplesDecoding> decoding, decode::ValueBase base);
    std::optional<std::size_t> frame_row_at(QPoint at) const;
    FrameGeometry frame_geometry() const;

    // The sample under the mouse, or none when it left.
    std::function<void(std::optional<std::int64_t> sample, QPoint at)> on_hover;
    std::function<void()> on_view_changed;
    std::function<void()> on_markers_changed;
    std::function<void(QPoint at)> on_double_click;
    // A query of the store failed (the file changed): its German text.
    std::function<void(const QString& failure)> on_failure;

    // The pictures of the lanes as drawn last (for tests).
    const QImage& lane_picture(int lane) const { return pictures_[std::size_t(lane)]; }

protected:
    QSize sizeHint() const override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class Grip { none, a, b };
    void draw_lanes();
    void paint_axis(QPainter& painter) const;
    void paint_names(QPainter& painter) const;
    void paint_markers(QPainter& painter) const;
    std::optional<int> marker_x(const std::optional<std::int64_t>& sample) const;
    Grip marker_near(double x) const;
    void place(Grip grip, double x);
    void change_view(const LongCaptureView& view);

    const LongCaptureStore& store_;
    LongCaptureView view_;
    std::int64_t samples_ = 0;
    std::array<QImage, 8> pictures_;
    bool pictures_stale_ = true;
    bool failed_ = false;
    LongMarkers markers_;
    std::shared_ptr<const decode::SamplesDecoding> decoding_;
    std::unique_ptr<LaneFrames> lane_frames_;
    std::unique_ptr<FramePainter> frame_painter_;
    decode::ValueBase base_ = decode::ValueBase::Hex;

    Grip dragged_ = Grip::none;
    // A left press away from the markers: a click places A, a drag moves.
    std::optional<QPointF> press_at_;
    LongCaptureView view_at_press_;
    bool panning_ = false;
    tk::WheelNotches wheel_notches_;
};
