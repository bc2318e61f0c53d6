// The display's part of the main window: the edge lists, the lanes, the
// position and zoom bars and the sample-count list.
#include "shell/main_window.h"

#include "display/lane_renderer.h"
#include "display/sample_buffer.h"
#include "display/view.h"
#include "platform/int_conversion.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"
#include "toolkit/image.h"
#include "toolkit/scroll_bar.h"

void TForm1::prepaire_data()
{
    // Lane drawing still queued reads the lists: it runs before they change.
    for (const LaneEntry& lane : lanes())
        lane.control->canvas().flush();
    build_edge_lists(SampleBuffer, SampleCount, EdgeLists, EdgeCounts, LevelPlanes);
    // The decoders follow the burst; their frames show when they are done.
    start_decoding();
}

void TForm1::clear_disp(tk::Image* lane)
{
    tk::Canvas& canvas = lane->canvas();
    canvas.set_brush_solid(true);
    canvas.set_brush_color(QColor(240, 240, 240));
    // Of the outline only the column x = 0 falls inside, in the pen's colour;
    // the rest is brush, so this sets every pixel and what was queued before
    // it need never be drawn.
    const int width = lane->width();
    const int height = lane->height();
    canvas.repaint_all_later([width, height](tk::Canvas& c) { c.Rectangle(0, -1, width + 2, height + 2); });
}

void TForm1::clear_all()
{
    for (const LaneEntry& lane : lanes())
        clear_disp(lane.control);
}

void TForm1::draw_raw_data(tk::Image* lane, const QColor& color, int channel)
{
    tk::Canvas& canvas = lane->canvas();
    canvas.set_pen_color(color);
    // Drawn when the lane is next shown or read: a handler that runs the view
    // sequence twice costs one drawing.
    const EdgeRecord* list = EdgeLists[channel];
    const std::int32_t count = EdgeCounts[channel];
    const LevelPlane& plane = LevelPlanes[channel];
    const QRgb rgb = color.rgb();
    canvas.draw_later([=, &plane, columns = lane_columns()](tk::Canvas& c) {
        render_lane(c.image(), rgb, list, count, plane, *columns);
    });
}

std::shared_ptr<const LaneColumns> TForm1::lane_columns()
{
    const LaneView view{ViewStart, SamplesPerPixel};
    if (!lane_columns_ || lane_columns_->view().view_start != view.view_start ||
        lane_columns_->view().samples_per_pixel != view.samples_per_pixel)
        lane_columns_ = std::make_shared<const LaneColumns>(view, lane_width);
    return lane_columns_;
}

void TForm1::refresh_all()
{
    const auto entries = lanes();
    for (int channel = 0; channel < channel_count; ++channel)
        draw_raw_data(entries[channel].control, entries[channel].color, channel);
    lanes_redrawn();
}

void TForm1::redraw_sequence()
{
    clear_all();
    prepaire_data();
    refresh_all();
}

void TForm1::view_sequence()
{
    clear_all();
    refresh_all();
}

void TForm1::ScrollBar2Change()
{
    WindowWidth = window_width_for_zoom(SampleCount, ScrollBar2->position());
    SamplesPerPixel = static_cast<double>(WindowWidth) / Image9->width();
    ScrollBar1->set_max(SampleCount - WindowWidth + 1);
    ViewEnd = ViewStart + WindowWidth;
    view_sequence();
}

void TForm1::ScrollBar1Change()
{
    ViewStart = ScrollBar1->position();
    Label9->set_caption(QString::number(ViewStart));
    ViewEnd = ScrollBar1->position() + WindowWidth;
    Label10->set_caption(QString::number(ViewEnd));
    view_sequence();
}

// kept on purpose: only SampleCount changes; the view, the position bar and
// the edge lists follow at the next zoom change or redraw.
void TForm1::ComboBox2Change()
{
    SampleCount = str_to_int(ComboBox2->item_text(ComboBox2->item_index()));
}
