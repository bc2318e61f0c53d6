// The decoders' part of the main window: decoders chosen in "Protokoll
// dekodieren..." or on the command line run over the burst whenever it
// changed, off the GUI thread; their frames are drawn over the lanes by the
// area that draws the markers, named in the read-out line and listed in
// "Dekodierte Daten". Nothing of the burst's handlers changes: the decoding
// starts after the edge lists were built and shows when it is done.
#include "shell/main_window.h"

#include "decode/samples_decoding.h"
#include "display/frame_boxes.h"
#include "display/sample_buffer.h"
#include "display/view.h"
#include "shell/burst_decoding.h"
#include "shell/command_line.h"
#include "shell/decoded_data_window.h"
#include "shell/decoder_removal.h"
#include "shell/decoder_dialog.h"
#include "toolkit/controls.h"
#include "toolkit/dialog_service.h"
#include "toolkit/handler.h"
#include "toolkit/image.h"
#include "toolkit/menu.h"
#include "toolkit/overlay.h"
#include "toolkit/scroll_bar.h"

#include <QActionGroup>
#include <QMenu>
#include <QMouseEvent>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <cmath>

// Adds the decoder entries to the "Signale" menu. The removal submenu stays disabled until
// decoders_changed finds a decoder. Each value base becomes one checkable item in a QActionGroup,
// which by default keeps one item checked at a time. An item's position in the menu is its
// ValueBase value, and set_value_base relies on that when it checks items by index.
void TForm1::create_decoder_menu(QMenu* signals_menu)
{
    MainMenu1->add_separator(signals_menu);
    decode_command = MainMenu1->add_item(signals_menu, QStringLiteral("Protokoll dekodieren..."));
    decode_command->setObjectName(QStringLiteral("ProtokollDekodieren"));
    remove_decoders_menu = signals_menu->addMenu(QStringLiteral("Dekoder entfernen"));
    remove_decoders_menu->setObjectName(QStringLiteral("DekoderEntfernen"));
    remove_decoders_menu->setEnabled(false);
    decoded_data_command = MainMenu1->add_item(signals_menu, QStringLiteral("Dekodierte Daten..."));
    decoded_data_command->setObjectName(QStringLiteral("DekodierteDaten"));
    value_base_menu = signals_menu->addMenu(QStringLiteral("Werte anzeigen als"));
    value_base_menu->setObjectName(QStringLiteral("WerteAnzeigenAls"));
    auto* bases = new QActionGroup(value_base_menu);
    const QStringList names = decode::value_base_names();
    for (int b = 0; b < names.size(); ++b) {
        tk::MenuItem* item = MainMenu1->add_item(value_base_menu, names[b]);
        item->setCheckable(true);
        item->setChecked(b == int(value_base_));
        bases->addAction(item);
        item->on_click = [this, b] { set_value_base(decode::ValueBase(b)); };
    }
}

void TForm1::connect_decoders()
{
    // Decoding results reach decoding_done through the callback given to BurstDecoding.
    // lane_frames_ starts out empty so that painting and hit tests always have an object. This
    // sets on_click on decode_command and decoded_data_command, so create_decoder_menu must have
    // run first.
    burst_decoding_ = std::make_unique<BurstDecoding>(
        [this](std::shared_ptr<const decode::SamplesDecoding> decoding) { decoding_done(std::move(decoding)); });
    frame_painter_ = std::make_unique<FramePainter>();
    lane_frames_ = std::make_unique<LaneFrames>();
    decode_command->on_click = [this] { choose_decoder(); };
    decoded_data_command->on_click = [this] { open_decoded_data(); };
    lane_area->on_double_click = [this](const QMouseEvent& event) { frame_double_click(event); };
}

void TForm1::choose_decoder()
{
    const QStringList names = lane_names();
    DecoderDialog dialog(this, names, burst_rate_hz_);
    // A decoder is added only when the dialog is accepted and also holds a choice.
    if (dialog.exec() == QDialog::Accepted && dialog.choice())
        add_decoder(*dialog.choice());
}

void TForm1::add_decoder(const decode::DecoderChoice& choice)
{
    // Nothing checks for duplicates: the same choice added twice is decoded twice.
    decoders_.push_back(choice);
    decoders_changed();
}

void TForm1::remove_decoder(int index)
{
    remove_decoder_choice(decoders_, index);
    decoders_changed();
}

void TForm1::decoders_changed()
{
    // The submenu is built again from scratch after each change. An entry with a negative index
    // gets a separator before it and is still added as an item, with that index.
    remove_decoders_menu->clear();
    for (const DecoderRemoval& removal : decoder_removals(decoders_)) {
        if (removal.index < 0)
            MainMenu1->add_separator(remove_decoders_menu);
        tk::MenuItem* item = MainMenu1->add_item(remove_decoders_menu, removal.text);
        item->on_click = [this, index = removal.index] { remove_decoder(index); };
    }
    remove_decoders_menu->setEnabled(!decoders_.empty());
    start_decoding();
}

bool TForm1::decoding_pending() const
{
    // This is false before connect_decoders has created the decoding and whenever no run is in
    // progress.
    return burst_decoding_ && burst_decoding_->running();
}

void TForm1::start_decoding()
{
    // With no decoders, a run still in progress is cancelled and the results are cleared, so the
    // frames, the list window and the read-out all go empty.
    if (decoders_.empty()) {
        burst_decoding_->cancel();
        decoding_done(nullptr);
        return;
    }
    // A copy: the burst may change (a capture, a load) while it is decoded.
    const std::int32_t held = burst_samples_.value_or(sample_buffer_last);
    const QByteArray samples(reinterpret_cast<const char*>(SampleBuffer) + 1,
                             std::clamp<qsizetype>(std::min(SampleCount, held), 0, sample_buffer_last));
    burst_decoding_->start(samples, decoders_, burst_rate_hz_);
}

void TForm1::decoding_done(std::shared_ptr<const decode::SamplesDecoding> decoding)
{
    // A null decoding clears everything. After decoding_ is stored, the read-out and the list
    // window read the new frames. Problems are shown only for a real decoding.
    decoding_ = std::move(decoding);
    lane_frames_ = decoding_ ? std::make_unique<LaneFrames>(decoding_->frames, decoding_->setups)
                             : std::make_unique<LaneFrames>();
    lane_area->update();
    if (decoded_data_window_)
        decoded_data_window_->show_decoding(decoding_);
    show_position_read_out();
    if (decoding_)
        show_decoding_problems(*decoding_);
}

// What a decoder could not do at this burst's rate, or found out about it
// (a baud rate measured), said once per decoding in the status line's way:
// a box only for what failed, as an error.
void TForm1::show_decoding_problems(const decode::SamplesDecoding& decoding)
{
    if (!decoding.failures.isEmpty())
        tk::show_error(decoding.failures.join(QLatin1Char('\n')));
}

void TForm1::take_command_line_decoders()
{
    // The flag makes this run once. take_command_line_long_capture also sets it, so that the
    // long-capture window takes those decoders instead. If a parse throws, that choice is not
    // appended; the others are still tried.
    if (command_line_decoders_taken_)
        return;
    command_line_decoders_taken_ = true;
    const QStringList names = lane_names();
    for (const QString& text : decoder_options(command_line())) {
        tk::run_handler([&] { decoders_.push_back(decode::parse_decoder_choice(text, names, burst_rate_hz_)); });
    }
    // Choices that were already there also count, so the menu and the decoding are refreshed if
    // any decoder exists.
    if (!decoders_.empty())
        decoders_changed();
}

void TForm1::set_value_base(decode::ValueBase base)
{
    // Checking the item at the base's index lets the group uncheck the others. Both the lanes'
    // frame labels and the read-out's summary use the base, so both are refreshed.
    value_base_ = base;
    const QList<QAction*> items = value_base_menu->actions();
    if (int(base) < items.size())
        items[int(base)]->setChecked(true);
    if (decoded_data_window_)
        decoded_data_window_->set_base(base);
    lane_area->update();
    show_position_read_out();
}

DecodedDataWindow* TForm1::open_decoded_data()
{
    // The window is created once, on first use, and is filled with the current base and decoding.
    // Only a base different from the current one is passed on to set_value_base.
    if (!decoded_data_window_) {
        decoded_data_window_ = new DecodedDataWindow(this);
        decoded_data_window_->set_base(value_base_);
        decoded_data_window_->show_decoding(decoding_);
        decoded_data_window_->on_row_chosen = [this](std::size_t row) { show_frame(row); };
        decoded_data_window_->on_base_chosen = [this](decode::ValueBase base) {
            if (base != value_base_)
                set_value_base(base);
        };
    }
    decoded_data_window_->show();
    decoded_data_window_->raise();
    decoded_data_window_->activateWindow();
    // The pointer is returned so that a double click can select a row in the window.
    return decoded_data_window_;
}

void TForm1::show_frame(std::size_t row)
{
    // Rows outside the current decoding do nothing. This includes any row when there is no
    // decoding.
    if (!decoding_ || row >= decoding_->frames.size())
        return;
    const decode::Frame frame = decoding_->frames.at(row);
    // The burst's positions count from 1: sample s of the frames is s + 1.
    const auto first = static_cast<std::int32_t>(std::min<std::int64_t>(frame.start + 1, SampleCount));
    const auto after = static_cast<std::int32_t>(std::min<std::int64_t>(frame.end + 1, SampleCount + 1));
    // Zoomed out as far as needed for the frame and a margin to fit.
    const std::int64_t wanted = std::max<std::int64_t>(after - first, 1) * 5 / 4;
    if (wanted > WindowWidth) {
        int zoom = ScrollBar2->position();
        while (zoom < 100 && window_width_for_zoom(SampleCount, zoom) < wanted)
            ++zoom;
        ScrollBar2->set_position(zoom);
    }
    // The window is centred on the frame, clamped to the bar's range. For example, first 100,
    // after 150 and WindowWidth 1000 give 125 - 500 < 0, so the position is 0.
    const std::int64_t centre = (std::int64_t(first) + after) / 2;
    ScrollBar1->set_position(static_cast<int>(std::clamp<std::int64_t>(centre - WindowWidth / 2, 0, ScrollBar1->max())));
    // The markers span the frame, from its first position to one past its end.
    set_markers({first, after});
}

FrameGeometry TForm1::frame_geometry() const
{
    // ViewStart counts from 1 and frames count from 0, so the first sample is ViewStart - 1. A
    // scale that is not positive falls back to 1. Lane tops are taken relative to lane_area, where
    // the frames are drawn.
    FrameGeometry geometry;
    geometry.first_sample = double(ViewStart) - 1;
    geometry.samples_per_pixel = SamplesPerPixel > 0 ? SamplesPerPixel : 1;
    geometry.width = lane_area->width();
    const auto entries = lanes();
    for (int c = 0; c < channel_count; ++c) {
        geometry.lane_top[std::size_t(c)] = entries[std::size_t(c)].control->y() - lane_area->y();
        geometry.lane_height[std::size_t(c)] = entries[std::size_t(c)].control->height();
    }
    return geometry;
}

int TForm1::lane_at(int y) const
{
    // Returns the first lane whose rows [top, top + height) hold y, or -1 for a gap or a point
    // outside all lanes.
    const FrameGeometry geometry = frame_geometry();
    for (int c = 0; c < channel_count; ++c) {
        const int top = geometry.lane_top[std::size_t(c)];
        if (y >= top && y < top + geometry.lane_height[std::size_t(c)])
            return c;
    }
    return -1;
}

std::optional<std::size_t> TForm1::frame_row_at(QPoint at) const
{
    // Writing !(x > 0) also turns away a scale that is NaN.
    if (!decoding_ || !(SamplesPerPixel > 0))
        return std::nullopt;
    const std::optional<DrawnBox> box =
        FramePainter::box_at(*lane_frames_, frame_geometry(), lane_at(at.y()), at.x());
    return box ? std::optional(std::size_t(box->box.row)) : std::nullopt;
}

void TForm1::paint_frames(QPainter& painter) const
{
    // lane_frames_ was built from these same frames in decoding_done.
    if (decoding_ && SamplesPerPixel > 0)
        frame_painter_->paint(painter, *lane_frames_, decoding_->frames, frame_geometry(), value_base_);
}

void TForm1::frame_double_click(const QMouseEvent& event)
{
    // A double click that hits no frame does nothing. A hit opens the list at the frame's row and
    // zooms to the frame.
    const std::optional<std::size_t> row = frame_row_at(event.position().toPoint());
    if (!row)
        return;
    DecodedDataWindow* window = open_decoded_data();
    window->select_row(*row);
    show_frame(*row);
}

QString TForm1::frame_read_out() const
{
    // decoding_ is read only when a row was found, and frame_row_at finds one only while a
    // decoding exists.
    if (!sample_under_mouse_)
        return QString();
    const std::optional<std::size_t> row = frame_row_at(mouse_at_);
    return row ? decode::frame_summary(decoding_->frames.at(*row), value_base_) : QString();
}
