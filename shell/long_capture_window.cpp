/*
 * A window for one long capture, read from a file or fed live from a recording, drawn by
 * LongCaptureLanes from a LongCaptureStore. Both constructors build the store first and then call
 * finish_construction, because the lanes and read-outs draw from it. A timer drives poll, which
 * moves the lanes on to the samples ready while the file is read or the recording runs. Once the
 * build ends, build_ended sets complete_, and only then does start_decoding run the chosen
 * decoders. Their result comes back through decoding_done to the lanes and the decoded data
 * window. The lanes' callbacks keep the scroll bar, markers and read-out lines in step;
 * follows_whole_ and setting_scroll_ carry state between these handlers.
 */
#include "shell/long_capture_window.h"

#include "decode/samples_decoding.h"
#include "display/long_capture_build.h"
#include "display/long_capture_store.h"
#include "display/markers.h"
#include "display/time_axis.h"
#include "files/live_recording_source.h"
#include "platform/failure.h"
#include "shell/decoded_data_window.h"
#include "shell/decoder_dialog.h"
#include "shell/decoder_removal.h"
#include "shell/long_capture_decoding.h"
#include "shell/long_capture_lanes.h"
#include "shell/long_capture_reading.h"
#include "toolkit/dialog_service.h"
#include "toolkit/handler.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The scroll bar's steps: fine enough for any view, within an int.
constexpr int scroll_steps = 1 << 30;
const QColor failure_color(192, 0, 0);

}  // namespace

QString LongCaptureWindow::title_for(const QString& path)
{
    return QStringLiteral("Aufzeichnung: ") + QFileInfo(path).fileName();
}

// If the file cannot be opened, start_long_capture_reading throws Failure out of this constructor.
LongCaptureWindow::LongCaptureWindow(const QString& path, QWidget* parent) : QWidget(parent, Qt::Window), path_(path)
{
    // The command line's file may be on its way already.
    std::optional<LongCaptureReading> reading = take_read_ahead(path);
    if (!reading)
        reading = start_long_capture_reading(path);
    // Only this constructor sets file_source_, and start_decoding waits for it, so a live window
    // never decodes.
    file_source_ = reading->source;
    store_ = std::move(reading->store);
    build_ = std::move(reading->build);
    finish_construction();
    // The timer exists only once finish_construction has run, so it is started here.
    poll_timer_->start();
    // The whole file is drawn as soon as it is read, not at the next look.
    build_->when_ended([this] { QMetaObject::invokeMethod(this, [this] { poll(); }, Qt::QueuedConnection); });
}

// The recording's blocks come in through append_live, and end_live ends the recording. With no
// file header to read, the store is told the channel names and rate here.
LongCaptureWindow::LongCaptureWindow(Live, const QString& path, const QStringList& names, double rate_hz,
                                     QWidget* parent)
    : QWidget(parent, Qt::Window), path_(path), live_(true)
{
    auto source = std::make_unique<LiveRecordingSource>(QFileInfo(path).fileName());
    live_source_ = source.get();
    store_ = std::make_unique<LongCaptureStore>(std::move(source), LongCaptureStore::default_detail_budget);
    store_->describe(names, rate_hz);
    finish_construction();
    // A live window has no build, so neither read progress nor cancel applies.
    progress_->hide();
    cancel_->hide();
    show_status(QStringLiteral("Aufzeichnung läuft"));
    show_spill_failure();  // no temporary file to be had
    // Ten pictures a second roll the newest samples by smoothly enough and
    // leave the processor to the recording.
    poll_timer_->setInterval(100);
    poll_timer_->start();
}

// Shared tail of both constructors. It needs store_ already set, because create_controls hands
// *store_ to the lanes. The timer polls every 40 ms, 25 times a second, and each constructor
// starts it itself.
void LongCaptureWindow::finish_construction()
{
    setObjectName(QStringLiteral("LongCapture"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title_for(path_));
    decoding_run_ = std::make_unique<LongCaptureDecoding>(
        [this](std::shared_ptr<const decode::SamplesDecoding> decoding, const QString& failure) {
            decoding_done(std::move(decoding), failure);
        });
    create_controls();
    poll_timer_ = new QTimer(this);
    poll_timer_->setInterval(40);
    connect(poll_timer_, &QTimer::timeout, this, [this] { poll(); });
    resize(1280, 800);
}

void LongCaptureWindow::append_live(const std::uint8_t* samples, std::int64_t count)
{
    // The source first: the store may drop the block and read it again at once.
    live_source_->append(samples, count);
    store_->append(samples, count);
}

// Marks the store finished, then takes in the last samples with one final poll_live while live_ is
// still true. After that, polling stops for good. A spill write failure is appended to the closing
// status in red.
void LongCaptureWindow::end_live()
{
    store_->finish();
    poll_live();
    live_ = false;
    poll_timer_->stop();
    const QString failure = live_source_->write_failure();
    show_status(failure.isEmpty() ? QStringLiteral("Aufzeichnung beendet")
                                  : QStringLiteral("Aufzeichnung beendet. ") + failure,
                !failure.isEmpty());
}

// While recording: what came is drawn, and a view at the newest samples
// moves on with them.
void LongCaptureWindow::poll_live()
{
    show_spill_failure();
    const std::int64_t before = lanes_->samples();
    const std::int64_t ready = store_->ready_samples();
    if (ready == before)
        return;
    const LongCaptureView view = lanes_->view();
    // The view counts as at the end when its right edge reaches the last sample drawn. For
    // example, with 10000 samples drawn, a view from 9000 showing 999 ends at 9999, which is at
    // least 9999, so it follows. The first block, when before is 0, always follows.
    const bool at_end = before == 0 || view.first_sample + view.shown_samples() >= double(before) - 1;
    lanes_->set_samples(ready);
    if (at_end) {
        // The first block gets a view live_seconds long at the store's rate; later blocks keep the
        // current zoom.
        const double width = before == 0 ? live_seconds * store_->rate_hz() : view.shown_samples();
        LongCaptureView next = LongCaptureView::whole(std::int64_t(width), lanes_->lanes_width());
        // Puts the view's right edge on the newest sample, or starts it at 0 while fewer samples
        // than its width have come. For example, with 50000 ready and 20000 shown, the view starts
        // at 30000.
        lanes_->set_view(next.starting_at(std::max(0.0, double(ready) - next.shown_samples()), ready));
    }
    view_changed();
    show_info();
}

LongCaptureWindow::~LongCaptureWindow()
{
    // The workers read the store and its file: they end first, then the
    // widgets that draw from the store go before it.
    decoding_run_.reset();
    build_.reset();
    // These children are deleted here by hand. Otherwise store_, a member, would be destroyed
    // before the QWidget base deletes its children, and the lanes and decoded data window would
    // outlive the store they read.
    delete decoded_data_;
    delete lanes_;
}

void LongCaptureWindow::closeEvent(QCloseEvent* event)
{
    // The decoded data window closes together with this one.
    if (decoded_data_)
        decoded_data_->close();
    event->accept();
}

void LongCaptureWindow::create_controls()
{
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QMenuBar(this);
    layout->setMenuBar(bar);
    info_ = new QLabel(this);
    info_->setObjectName(QStringLiteral("Info"));
    read_out_ = new QLabel(this);
    read_out_->setObjectName(QStringLiteral("ReadOutLine"));
    auto* top = new QHBoxLayout;
    top->addWidget(info_);
    top->addStretch(1);
    top->addWidget(read_out_);
    layout->addLayout(top);

    // The lanes draw from *store_, which both constructors set before this call.
    lanes_ = new LongCaptureLanes(this, *store_);
    lanes_->setObjectName(QStringLiteral("Lanes"));
    // As high as its eight lanes; the window's width is the lanes' width.
    lanes_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // lane_top(8) = 24 + 8 × 32 = 280 pixels: the time axis and all eight lanes.
    lanes_->setFixedHeight(LongCaptureLanes::lane_top(8));
    layout->addWidget(lanes_);
    scroll_ = new QScrollBar(Qt::Horizontal, this);
    scroll_->setObjectName(QStringLiteral("Position"));
    scroll_->setFocusPolicy(Qt::StrongFocus);  // reached with Tab; the arrow keys move it
    // The range stays empty until view_changed knows the samples and the view.
    scroll_->setRange(0, 0);
    layout->addWidget(scroll_);
    // The stretch keeps the lanes and scroll bar at the top when the window is taller.
    layout->addStretch(1);

    auto* bottom = new QHBoxLayout;
    marker_box_ = new QGroupBox(QStringLiteral("Marker"), this);
    auto* marker_layout = new QHBoxLayout(marker_box_);
    delta_ = new QLabel(marker_box_);
    delta_->setObjectName(QStringLiteral("DeltaMs"));
    frequency_ = new QLabel(marker_box_);
    frequency_->setObjectName(QStringLiteral("FreqHz"));
    delta_->setMinimumWidth(180);
    marker_layout->addWidget(delta_);
    marker_layout->addWidget(frequency_);
    bottom->addWidget(marker_box_);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("Status"));
    status_->setWordWrap(true);
    bottom->addWidget(status_, 1);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("Progress"));
    // The bar counts per mille, which is why poll multiplies fraction_read by 1000.
    progress_->setRange(0, 1000);
    progress_->setFormat(QStringLiteral("Lesen: %p %"));
    bottom->addWidget(progress_);
    cancel_ = new QPushButton(QStringLiteral("&Abbrechen"), this);
    cancel_->setObjectName(QStringLiteral("Abbrechen"));
    bottom->addWidget(cancel_);
    layout->addLayout(bottom);
    create_menus(bar);

    setTabOrder(lanes_, scroll_);
    setTabOrder(scroll_, cancel_);
    // Focus starts on the lanes so their keys work at once.
    lanes_->setFocus();

    connect(cancel_, &QPushButton::clicked, this, [this] {
        // Cancelling only ends the read. build_ended then reports how many samples are shown, and
        // decoding does not start because complete_ stays false.
        if (build_)
            build_->cancel();
    });
    connect(scroll_, &QScrollBar::valueChanged, this, [this](int value) { scroll_bar_moved(value); });
    lanes_->on_view_changed = [this] { view_changed(); };
    lanes_->on_markers_changed = [this] { show_markers(); };
    lanes_->on_hover = [this](std::optional<std::int64_t> sample, QPoint at) {
        hovered_ = sample;
        hovered_at_ = at;
        show_read_out();
    };
    lanes_->on_failure = [this](const QString& text) { show_failure(text); };
    lanes_->on_double_click = [this](QPoint at) {
        // A double click on a frame selects its row in the decoded data window and brings the
        // frame into view with markers.
        if (const std::optional<std::size_t> row = lanes_->frame_row_at(at)) {
            open_decoded_data()->select_row(*row);
            show_frame(*row);
        }
    };
    show_info();
    show_markers();
    show_read_out();
}

void LongCaptureWindow::create_menus(QMenuBar* bar)
{
    QMenu* view = bar->addMenu(QStringLiteral("&Ansicht"));
    view->addAction(QStringLiteral("&Ganze Aufzeichnung"), QKeySequence(Qt::CTRL | Qt::Key_0), this, [this] {
        // The whole view keeps fitting a file still being read. After complete_, nothing grows, so
        // it stops following.
        follows_whole_ = !complete_;
        lanes_->set_view(LongCaptureView::whole(lanes_->samples(), lanes_->lanes_width()));
        view_changed();
    });
    view->addAction(QStringLiteral("&Vergrößern"), QKeySequence(Qt::CTRL | Qt::Key_Plus), this, [this] {
        // A factor of 0.5 halves the samples shown, around the lanes' middle pixel; the 2.0 below
        // doubles them.
        lanes_->set_view(lanes_->view().zoomed(0.5, lanes_->view().width / 2.0, lanes_->samples()));
        view_changed();
    });
    view->addAction(QStringLiteral("Ver&kleinern"), QKeySequence(Qt::CTRL | Qt::Key_Minus), this, [this] {
        lanes_->set_view(lanes_->view().zoomed(2.0, lanes_->view().width / 2.0, lanes_->samples()));
        view_changed();
    });
    view->addAction(QStringLiteral("&Marker löschen"), this, [this] { lanes_->set_markers({}); });
    view->addSeparator();
    view->addAction(QStringLiteral("&Schließen"), QKeySequence(Qt::CTRL | Qt::Key_W), this, [this] { close(); });

    QMenu* decoders = bar->addMenu(QStringLiteral("&Dekoder"));
    decoders->addAction(QStringLiteral("&Protokoll dekodieren..."), this, [this] { choose_decoder(); });
    remove_menu_ = decoders->addMenu(QStringLiteral("Dekoder &entfernen"));
    remove_menu_->setEnabled(false);
    decoders->addAction(QStringLiteral("Dekodierte &Daten..."), this, [this] { open_decoded_data(); });
    base_menu_ = decoders->addMenu(QStringLiteral("&Werte anzeigen als"));
    auto* bases = new QActionGroup(base_menu_);
    const QStringList names = decode::value_base_names();
    // A base's index in value_base_names is its ValueBase value. The action group keeps exactly
    // one base checked.
    for (int b = 0; b < names.size(); ++b) {
        QAction* item = base_menu_->addAction(names[b], this, [this, b] { set_value_base(decode::ValueBase(b)); });
        item->setCheckable(true);
        item->setChecked(b == int(base_));
        bases->addAction(item);
    }
}

bool LongCaptureWindow::building() const
{
    // Always false in a live window, which has no build.
    return build_ && build_->state() == LongCaptureBuild::State::running;
}

bool LongCaptureWindow::decoding_running() const
{
    return decoding_run_->running();
}

// While the file is read: the progress, and what is ready drawn at once.
void LongCaptureWindow::poll()
{
    // A live window polls the recording instead of a build.
    if (live_) {
        poll_live();
        return;
    }
    if (building()) {
        progress_->setValue(int(std::lround(build_->fraction_read() * 1000)));
        const std::int64_t ready = store_->ready_samples();
        // The lanes take in what the store has ready. While follows_whole_ holds, the view is also
        // refitted to all of it.
        if (ready != lanes_->samples()) {
            lanes_->set_samples(ready);
            if (follows_whole_)
                lanes_->set_view(LongCaptureView::whole(ready, lanes_->lanes_width()));
            view_changed();
            show_info();
        }
        return;
    }
    // build_ended runs once, on the first poll after the build leaves running. The queued poll
    // from when_ended makes that prompt.
    if (!build_seen_ended_) {
        build_seen_ended_ = true;
        build_ended();
    }
    // While decoding, the timer keeps running to show the percentage. It stops once neither
    // reading nor decoding runs, and start_decoding starts it again.
    if (decoding_running()) {
        show_status(QStringLiteral("Dekodieren: %1 %").arg(int(decoding_run_->fraction_done() * 100)));
        return;
    }
    poll_timer_->stop();
}

// Ends the reading phase: the lanes get every ready sample, following stops, and the status
// reports the build's final state. Only a finished build sets complete_, which decoding waits for.
void LongCaptureWindow::build_ended()
{
    progress_->hide();
    cancel_->hide();
    lanes_->set_samples(store_->ready_samples());
    if (follows_whole_)
        lanes_->set_view(LongCaptureView::whole(store_->ready_samples(), lanes_->lanes_width()));
    follows_whole_ = false;
    view_changed();
    // Drawn now, before the line says the file is read.
    if (lanes_->isVisible())
        lanes_->repaint();
    show_info();
    switch (build_->state()) {
    case LongCaptureBuild::State::finished: {
        complete_ = true;
        QStringList notes = file_source_->notes();
        show_status(notes.join(QLatin1Char(' ')));
        // Decoder descriptions given before the file was read are applied now. Otherwise, decoders
        // chosen while reading were held back by start_decoding and start here.
        if (!pending_descriptions_.isEmpty()) {
            const QStringList descriptions = std::exchange(pending_descriptions_, {});
            add_decoder_descriptions(descriptions);
        } else if (!decoders_.empty()) {
            start_decoding();
        }
        break;
    }
    // After a cancel, complete_ stays false, so the partial samples are never decoded.
    case LongCaptureBuild::State::cancelled:
        show_status(QStringLiteral("Lesen abgebrochen: gezeigt werden die ersten %1 Samples")
                             .arg(QLocale(QLocale::German, QLocale::Germany).toString(store_->ready_samples())));
        break;
    case LongCaptureBuild::State::failed:
        // A failed read keeps whatever samples were ready in the lanes and shows the reason in
        // red.
        show_failure(build_->failure());
        break;
    case LongCaptureBuild::State::running:
        break;
    }
}

void LongCaptureWindow::show_status(const QString& text, bool failure)
{
    QPalette palette = status_->palette();
    // The colour is set on every call, so a normal text after a failure goes back to the window's
    // text colour.
    palette.setColor(QPalette::WindowText, failure ? failure_color : this->palette().color(QPalette::WindowText));
    status_->setPalette(palette);
    status_->setText(text);
}

void LongCaptureWindow::show_failure(const QString& text)
{
    show_status(text, true);
}

// Once: the recording's samples are no longer kept for the view.
void LongCaptureWindow::show_spill_failure()
{
    if (spill_failure_shown_)
        return;
    const QString failure = live_source_->write_failure();
    if (failure.isEmpty())
        return;
    spill_failure_shown_ = true;
    show_failure(failure);
}

void LongCaptureWindow::show_info()
{
    const double rate = store_->rate_hz();
    // Once the store is finished, its own count is used. While reading, the lanes' count is used,
    // so the length matches what is drawn.
    const std::int64_t samples = store_->finished() ? store_->ready_samples() : lanes_->samples();
    QString text = QStringLiteral("Abtastrate: ") + (rate > 0 ? rate_label(rate) : QStringLiteral("-")) +
                   QStringLiteral(" | Länge: ") + length_label(samples, rate);
    if (!store_->finished())
        text += QStringLiteral(" (wird gelesen)");
    info_->setText(text);
}

void LongCaptureWindow::show_markers()
{
    delta_->setText(long_delta_read_out(lanes_->markers(), store_->rate_hz()));
    frequency_->setText(long_frequency_read_out(lanes_->markers(), store_->rate_hz()));
}

void LongCaptureWindow::show_read_out()
{
    // Without a known rate, a rate of 1 makes each time equal to its sample count.
    const double rate = store_->rate_hz() > 0 ? store_->rate_hz() : 1;
    if (!hovered_) {
        read_out_->setText(rate_read_out(rate));
        return;
    }
    // Over a frame, the read-out shows the frame in the chosen base instead of the eight levels.
    if (const std::optional<std::size_t> row = lanes_->frame_row_at(hovered_at_)) {
        read_out_->setText(decode::frame_summary(decoding_->frames.at(*row), base_) + QStringLiteral(" | ") +
                           long_sample_time_read_out(*hovered_, rate));
        return;
    }
    std::array<bool, 8> levels{};
    // A store query that fails, for example because the file changed, is shown in red, and the
    // line falls back to the time alone.
    try {
        for (int lane = 0; lane < 8; ++lane)
            levels[std::size_t(lane)] = store_->level_at(lane, *hovered_);
    } catch (const Failure& failure) {
        show_failure(failure.text());
        read_out_->setText(long_sample_time_read_out(*hovered_, rate));
        return;
    }
    read_out_->setText(long_position_read_out(*hovered_, rate, levels));
}

// The scroll bar follows the view: its steps spread over the samples the
// view can start at.
void LongCaptureWindow::view_changed()
{
    const LongCaptureView& view = lanes_->view();
    // The room is the number of first samples the view can start at. For example, 1000000 samples
    // with 10000 shown gives 990000.
    const double room = std::max(0.0, double(lanes_->samples()) - view.shown_samples());
    // Keeps scroll_bar_moved from feeding the values set here back into the view.
    setting_scroll_ = true;
    // Following the example above: 990000 steps, a page step of 990000 × 10000 / 990000 = 10000, a
    // single step of 1000, and a view from sample 495000 sets the value to 495000. Beyond 2^30 of
    // room, the steps are capped and each covers several samples.
    const int steps = int(std::min<double>(scroll_steps, std::ceil(room)));
    scroll_->setRange(0, steps);
    scroll_->setPageStep(std::max(1, int(std::min<double>(scroll_steps, steps * view.shown_samples() / std::max(room, 1.0)))));
    scroll_->setSingleStep(std::max(1, scroll_->pageStep() / 10));
    scroll_->setValue(room > 0 ? int(std::lround(view.first_sample / room * steps)) : 0);
    setting_scroll_ = false;
    // A view narrower than all samples during the read stops fitting the view to the whole.
    if (building() && view.shown_samples() < double(lanes_->samples()))
        follows_whole_ = false;
    show_read_out();
}

void LongCaptureWindow::scroll_bar_moved(int value)
{
    if (setting_scroll_ || scroll_->maximum() <= 0)
        return;
    const LongCaptureView& view = lanes_->view();
    const double room = std::max(0.0, double(lanes_->samples()) - view.shown_samples());
    // The value maps linearly back onto the room. For example, a value of 1 with a maximum of 4
    // over a room of 990000 starts the view at 247500.
    lanes_->set_view(view.starting_at(room * value / scroll_->maximum(), lanes_->samples()));
    // Moving the scroll bar also stops following the growing file.
    follows_whole_ = false;
    show_read_out();
}

void LongCaptureWindow::choose_decoder()
{
    DecoderDialog dialog(this, store_->channel_names(), store_->rate_hz());
    if (dialog.exec() == QDialog::Accepted && dialog.choice())
        add_decoder(*dialog.choice());
}

void LongCaptureWindow::add_decoder(const decode::DecoderChoice& choice)
{
    decoders_.push_back(choice);
    decoders_changed();
}

void LongCaptureWindow::add_decoder_descriptions(const QStringList& descriptions)
{
    // Descriptions given before the file is read are kept and applied by build_ended, because
    // parsing needs the store's channel names and rate.
    if (!complete_) {
        pending_descriptions_ << descriptions;
        return;
    }
    for (const QString& text : descriptions) {
        // Each description is parsed within its own tk::run_handler call.
        tk::run_handler([&] {
            decoders_.push_back(decode::parse_decoder_choice(text, store_->channel_names(), store_->rate_hz()));
        });
    }
    decoders_changed();
}

void LongCaptureWindow::remove_decoder(int index)
{
    remove_decoder_choice(decoders_, index);
    decoders_changed();
}

void LongCaptureWindow::decoders_changed()
{
    // The removal menu is rebuilt from scratch on each change, and decoding restarts with the
    // whole list.
    remove_menu_->clear();
    for (const DecoderRemoval& removal : decoder_removals(decoders_)) {
        if (removal.index < 0)
            remove_menu_->addSeparator();
        remove_menu_->addAction(removal.text, this, [this, index = removal.index] { remove_decoder(index); });
    }
    remove_menu_->setEnabled(!decoders_.empty());
    start_decoding();
}

void LongCaptureWindow::start_decoding()
{
    // With no decoders left, any run is cancelled and decoding_done(nullptr) clears the frames and
    // the status.
    if (decoders_.empty()) {
        decoding_run_->cancel();
        decoding_done(nullptr, QString());
        return;
    }
    if (!complete_ || !file_source_)
        return;  // once the file is read
    // Decodes every ready sample from the store's source. poll shows the percentage and stops the
    // timer once it is done.
    decoding_run_->start(*store_->source(), store_->ready_samples(), decoders_, store_->rate_hz());
    show_status(QStringLiteral("Dekodieren: 0 %"));
    poll_timer_->start();
}

void LongCaptureWindow::decoding_done(std::shared_ptr<const decode::SamplesDecoding> decoding, const QString& failure)
{
    // A failure leaves the previous frames in place and only shows its text.
    if (!failure.isEmpty()) {
        show_failure(failure);
        return;
    }
    decoding_ = std::move(decoding);
    lanes_->set_frames(decoding_, base_);
    if (decoded_data_)
        decoded_data_->show_decoding(decoding_);
    show_status(decoding_ ? QStringLiteral("%1 Frames dekodiert")
                                     .arg(QLocale(QLocale::German, QLocale::Germany).toString(qlonglong(decoding_->frames.size())))
                               : QString());
    show_read_out();
    // Per-decoder failures come up as one dialog, after the frames are already shown.
    if (decoding_ && !decoding_->failures.isEmpty())
        tk::show_error(decoding_->failures.join(QLatin1Char('\n')));
}

DecodedDataWindow* LongCaptureWindow::open_decoded_data()
{
    // The window is made once and kept; later calls only bring it to the front. A row chosen there
    // shows the frame here. A base chosen there is applied here only when it differs.
    if (!decoded_data_) {
        decoded_data_ = new DecodedDataWindow(this);
        decoded_data_->setWindowTitle(QStringLiteral("Dekodierte Daten: ") + QFileInfo(path_).fileName());
        decoded_data_->set_base(base_);
        decoded_data_->show_decoding(decoding_);
        decoded_data_->on_row_chosen = [this](std::size_t row) { show_frame(row); };
        decoded_data_->on_base_chosen = [this](decode::ValueBase base) {
            if (base != base_)
                set_value_base(base);
        };
    }
    decoded_data_->show();
    decoded_data_->raise();
    decoded_data_->activateWindow();
    return decoded_data_;
}

// Centred on the frame, zoomed out as far as it needs to fit with a margin;
// marker A on its start, B on the sample after its end.
void LongCaptureWindow::show_frame(std::size_t row)
{
    if (!decoding_ || row >= decoding_->frames.size())
        return;
    const decode::Frame frame = decoding_->frames.at(row);
    const std::int64_t samples = lanes_->samples();
    LongCaptureView view = lanes_->view();
    // Far out, a frame is a stroke among thousands: zoomed in until it
    // takes a fifth of the view.
    const double length = double(std::max<std::int64_t>(frame.end - frame.start, 1));
    // For example, a 400-sample frame wants 500 shown. A 300-sample view zooms out by 500 / 300. A
    // 100000-sample view, being over 50 × 400 = 20000, zooms in by 2000 / 100000 to 2000 samples,
    // where the frame takes a fifth.
    const double wanted = length * 5 / 4;
    if (wanted > view.shown_samples())
        view = view.zoomed(wanted / view.shown_samples(), 0, samples);
    else if (view.shown_samples() > length * 50)
        view = view.zoomed(length * 5 / view.shown_samples(), 0, samples);
    const double centre = (double(frame.start) + double(frame.end)) / 2;
    // starting_at, given the sample count, sets where the view starts so the frame's middle is in
    // the view's middle.
    lanes_->set_view(view.starting_at(centre - view.shown_samples() / 2, samples));
    view_changed();
    lanes_->set_markers({frame.start, frame.end});
}

void LongCaptureWindow::set_value_base(decode::ValueBase base)
{
    // The base is kept in step in the menu's check, the decoded data window, the lanes' frame
    // labels and the read-out. The menu's index matches the base as built in create_menus.
    base_ = base;
    const QList<QAction*> items = base_menu_->actions();
    if (int(base) < items.size())
        items[int(base)]->setChecked(true);
    if (decoded_data_)
        decoded_data_->set_base(base);
    lanes_->set_frames(decoding_, base_);
    show_read_out();
}
