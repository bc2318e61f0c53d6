// The long-capture window with real events on the shown window: a generated
// file of a few million samples opened from the menu, its lanes' pictures
// checked column by column against the samples at the whole file, in
// between and at one sample per column and less; the markers and the
// read-outs; a UART decoder over the file, its frames on the lane and in
// the table; cancel while reading; a file cut while open; the question of
// "Signale importieren" for a file longer than the burst; a long file on
// the command line; a recording's view whose temporary file fills up.
#include "tests/decode/bus_generator.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/own_temp_path.h"
#include "tests/support/program_fixture.h"

#include "decode/samples_decoding.h"
#include "display/frame_boxes.h"
#include "display/long_capture_build.h"
#include "display/long_capture_store.h"
#include "display/sample_buffer.h"
#include "display/view.h"
#include "files/interchange.h"
#include "shell/command_line.h"
#include "shell/long_capture_reading.h"
#include "shell/decoded_data_window.h"
#include "shell/long_capture_lanes.h"
#include "shell/long_capture_window.h"
#include "shell/main_window.h"
#include "toolkit/menu.h"
#include "toolkit/timer.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <random>

namespace {

// One sample per microsecond, so a distance in samples divided by 1000 is milliseconds; the Delta,
// read-out line and frequency checks below rely on this.
constexpr double rate = 1e6;
// Three million samples at 1 MHz are three seconds, which is why the info line is expected to read
// "3.000.000 Samples (3 s)".
constexpr std::int64_t mixed_count = 3000000;

// Quiet, busy and toggling lanes: lane 0 random edges, 1 quiet with a
// burst now and then, 2 toggling at every sample, 3 a clock, 4 high, 5 rare
// edges, 6 and 7 low.
QByteArray mixed_samples(std::int64_t count)
{
    // The seed is fixed, so every run builds the same file and a failing column can be reproduced.
    std::mt19937 random(7);
    QByteArray samples(qsizetype(count), '\0');
    // Bit 4 starts set and is never flipped, so lane 4 stays high throughout; bits 6 and 7 are
    // never touched, so those lanes stay low.
    std::uint8_t levels = 0x10;
    // The sample at which lane 0 flips next. Each gap is 1 + random() % 300, so lane 0 flips every
    // 1 to 300 samples and its columns are mostly changes once zoomed out.
    std::int64_t next_random = 0;
    for (std::int64_t p = 0; p < count; ++p) {
        if (p == next_random) {
            levels ^= 0x01;
            next_random += 1 + std::int64_t(random() % 300);
        }
        // Lane 1 can flip only in the first 1000 samples of each second half of a 400000-sample
        // stretch (200000..200999, 600000..600999, ...), each with a one-in-four chance. Because
        // of short-circuiting, random() is drawn here only inside those windows.
        if (p % 400000 >= 200000 && p % 400000 < 201000 && random() % 4 == 0)
            levels ^= 0x02;
        // Lane 2 flips at every sample, so any column covering two or more samples must be drawn
        // as a change.
        levels ^= 0x04;
        // Lane 3 flips every 50 samples, a clock with a 100-sample period. Its line is clicked on
        // in the marker test.
        if (p % 50 == 0)
            levels ^= 0x08;
        // Lane 5 flips only at 5, 777782, 1555559 and 2333336 within the three million samples.
        // That gives long stretches of one level between rare edges.
        if (p % 777777 == 5)
            levels ^= 0x20;
        samples[qsizetype(p)] = char(levels);
    }
    return samples;
}

// Wraps the samples in a Burst at the test rate and writes it in the given format. Lane 0 is
// renamed "RX" so that decoder descriptions can name it; the path is returned so a call can be
// used where the path is needed.
QString write_file(const QString& path, const QByteArray& samples, InterchangeFormat format = InterchangeFormat::Sigrok)
{
    Burst burst;
    burst.samples = samples;
    burst.names = default_channel_names();
    burst.names[0] = QStringLiteral("RX");
    burst.rate_hz = rate;
    write_burst(path, format, burst, ExportOptions{CsvRows::PerSample});
    return path;
}

// What a column of samples [a, b) shows, looked at sample by sample.
ColumnShows column_of(const QByteArray& samples, int lane, std::int64_t a, std::int64_t b)
{
    // The level of one lane at sample p, taken from bit lane of that sample byte.
    const auto level = [&](std::int64_t p) { return (std::uint8_t(samples[qsizetype(p)]) >> lane) & 1u; };
    const std::int64_t size = samples.size();
    // A column of zero width shows the level of the sample before a when zoomed in past one sample
    // per column. It shows nothing when a is outside 1..size. For example, with a = b = 10 it
    // shows sample 9.
    if (a == b)
        return a < 1 || a > size ? ColumnShows::nothing : level(a - 1) ? ColumnShows::high : ColumnShows::low;
    // Columns may reach past either end of the file, so the range is clamped first; a column lying
    // wholly outside shows nothing.
    a = std::max<std::int64_t>(a, 0);
    b = std::min(b, size);
    if (a >= b)
        return ColumnShows::nothing;
    // Each sample is compared with the one before it, including sample a with a - 1. An edge
    // entering the column at its first sample therefore counts as a change. With a = 10 and b =
    // 12, the pairs 9/10 and 10/11 are checked.
    for (std::int64_t p = std::max<std::int64_t>(a, 1); p < b; ++p) {
        if (level(p) != level(p - 1))
            return ColumnShows::change;
    }
    // With no edge in the range, the column shows the steady level of its first sample.
    return level(a) ? ColumnShows::high : ColumnShows::low;
}

// Formats numbers the way the window shows them, with a decimal comma and the given number of
// decimals, so expected texts can be built from computed values.
QString german(double value, int decimals)
{
    return QLocale(QLocale::German, QLocale::Germany).toString(value, 'f', decimals);
}

void hover(QWidget* widget, QPoint at)
{
    // A move with no button held, sent straight to the widget. The window uses such moves to
    // update its read-out line for the position under the mouse.
    QMouseEvent move(QEvent::MouseMove, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// A press, a move with the button held and a release.
void drag(QWidget* widget, QPoint from, QPoint to)
{
    // The move in between carries the left button in its button state, so the widget sees a drag
    // rather than two separate clicks.
    QTest::mousePress(widget, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), widget->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, to);
}

void wheel(QWidget* widget, QPoint at, int eighths, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // eighths is the vertical angle delta, where 120 is one wheel notch. The tests use positive
    // values to zoom in around the point.
    QWheelEvent event(QPointF(at), widget->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, eighths), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

}  // namespace

// Each test gets a new program fixture from init. The three-million-sample file is written once
// into dir_ and shared by all tests; it is removed together with the temporary directory.
class LongCaptureWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test_support::ProgramFixture> program_;
    QTemporaryDir dir_;
    QByteArray mixed_;
    QString mixed_path_;

    TForm1& form() { return program_->main(); }
    // Queues the path as the answer to the next file dialog and then triggers the menu command.
    // What is returned is the first visible long-capture window, which may be one already open.
    LongCaptureWindow* open_from_menu(const QString& path)
    {
        program_->dialogs().file_answers.push_back(path);
        form().open_long_capture_command->trigger();
        return long_window();
    }
    static LongCaptureWindow* long_window()
    {
        // Long-capture windows are top-level widgets, so they are found among the application's
        // top-level widgets rather than through the main window.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<LongCaptureWindow*>(widget); window && window->isVisible())
                return window;
        }
        return nullptr;
    }
    static int long_windows()
    {
        int count = 0;
        // Adds one for each visible long-capture window; the bool converts to 0 or 1.
        for (QWidget* widget : QApplication::topLevelWidgets())
            count += qobject_cast<LongCaptureWindow*>(widget) && widget->isVisible();
        return count;
    }
    static bool wait_read(LongCaptureWindow* window)
    {
        // Polls with events processed for up to 30 s, so the background reading can finish and
        // report completion.
        return QTest::qWaitFor([&] { return window->complete(); }, 30000);
    }
    // Every column of every lane as drawn on the screen against the samples.
    static void check_pictures(LongCaptureWindow* window, const QByteArray& samples)
    {
        // The widget is grabbed as it would be painted, so the check covers what is really drawn,
        // not only the model behind it.
        LongCaptureLanes* lanes = window->lanes();
        const QImage shown = lanes->grab().toImage();
        const ColumnSpan span = lanes->view().span();
        // Column x covers samples [span.start(x), span.start(x + 1)). Below one sample per column
        // neighbouring starts can be equal, which gives the zero-width case in column_of.
        for (int lane = 0; lane < 8; ++lane) {
            const QRgb color = LongCaptureLanes::lane_colors()[std::size_t(lane)].rgb();
            const int top = LongCaptureLanes::lane_top(lane);
            for (int x = 0; x < span.count; ++x) {
                const ColumnShows expected = column_of(samples, lane, span.start(x), span.start(x + 1));
                const int column = LongCaptureLanes::lane_left() + x;
                // Three rows are read for each column: the high row, the low row and row 15
                // between them. Lane colour in all three means an edge line, only the high row
                // means high, only the low row means low, none means nothing. Any other mix
                // becomes ColumnShows(99), which matches no expected value and fails.
                const bool high = shown.pixel(column, top + lane_high_y) == color;
                const bool low = shown.pixel(column, top + lane_low_y) == color;
                const bool between = shown.pixel(column, top + 15) == color;
                const ColumnShows drawn = between && high && low ? ColumnShows::change
                                          : high && !low && !between ? ColumnShows::high
                                          : low && !high && !between ? ColumnShows::low
                                          : !high && !low && !between ? ColumnShows::nothing
                                                                      : ColumnShows(99);
                // The first wrong column fails the test, with the lane, the scale, the first
                // sample and the two values in the message.
                if (drawn != expected)
                    QFAIL(qPrintable(QStringLiteral("lane %1 at %2 samples per column from %3: column %4 shows %5, not %6")
                                         .arg(lane)
                                         .arg(span.samples_per_column)
                                         .arg(span.first_sample)
                                         .arg(x)
                                         .arg(int(drawn))
                                         .arg(int(expected))));
            }
        }
    }

private slots:
    void initTestCase()
    {
        // Generating three million samples and writing them is done once, not for each test.
        mixed_ = mixed_samples(mixed_count);
        mixed_path_ = write_file(dir_.filePath(QStringLiteral("mixed.sr")), mixed_);
    }
    void init()
    {
        // A new fixture for each test, so queued dialog answers, recorded requests and the main
        // window start empty.
        program_ = std::make_unique<test_support::ProgramFixture>();
        program_->show_main();
        QVERIFY(QTest::qWaitForWindowExposed(&form()));
    }
    void cleanup()
    {
        // Long-capture windows are not owned by the fixture and would outlive it, so they are
        // deleted here. QPointer turns null for a window that is already gone, and deleting null
        // does nothing.
        QList<QPointer<QWidget>> windows;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<LongCaptureWindow*>(widget))
                windows << widget;
        }
        qDeleteAll(windows);
        // The fixture goes last, after the windows that were opened from its main window.
        program_.reset();
    }

    void opens_whole_and_zooms_to_single_samples()
    {
        QCOMPARE(form().open_long_capture_command->text(), QStringLiteral("Aufzeichnung öffnen..."));
        LongCaptureWindow* window = open_from_menu(mixed_path_);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->windowTitle(), QStringLiteral("Aufzeichnung: mixed.sr"));
        QVERIFY(wait_read(window));
        QVERIFY2(window->info_line()->text().contains(QStringLiteral("1 MHz")) &&
                     window->info_line()->text().contains(QStringLiteral("3.000.000 Samples (3 s)")),
                 qPrintable(window->info_line()->text()));
        // Once reading is complete the progress bar is hidden, so it shows only while a file is
        // being read.
        QVERIFY(window->progress_bar()->isHidden());

        // Reached with the keyboard: the menus by their mnemonics, Tab from
        // the lanes to the scroll bar.
        QCOMPARE(window->findChild<QMenuBar*>()->actions().value(0)->text(), QStringLiteral("&Ansicht"));
        QCOMPARE(window->findChild<QMenuBar*>()->actions().value(1)->text(), QStringLiteral("&Dekoder"));
        // Tab from the lanes has to reach the scroll bar, so the view can also be moved without
        // the mouse.
        window->lanes()->setFocus();
        QTest::keyClick(window->lanes(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), window->scroll_bar());

        // Opening it again raises the same window.
        QCOMPARE(open_from_menu(mixed_path_), window);
        QCOMPARE(long_windows(), 1);

        LongCaptureLanes* lanes = window->lanes();
        // The file is first shown whole, all three million samples across the lanes' width.
        QCOMPARE(lanes->view().shown_samples(), double(mixed_count));
        check_pictures(window, mixed_);

        // Wheel up around a column: the sample under it stays there.
        const QPoint at(LongCaptureLanes::lane_left() + 300, LongCaptureLanes::lane_top(2) + 10);
        // The sample under column 300 before zooming, which wheel zooming around that column
        // should keep in place.
        const double fixed = lanes->view().sample_at(300);
        for (int i = 0; i < 10; ++i)
            wheel(lanes, at, 120);
        QVERIFY(lanes->view().samples_per_column < 100);
        // The allowed drift is three columns' worth of samples plus one, for the rounding of the
        // zoom anchor at each step.
        QVERIFY(std::abs(lanes->view().sample_at(300) - fixed) <= lanes->view().samples_per_column * 300 / 100 + 1);
        check_pictures(window, mixed_);
        // Zooming continues until one sample or less per column, so the sample-by-sample case of
        // check_pictures is also covered.
        while (lanes->view().samples_per_column > 1)
            wheel(lanes, at, 120);
        check_pictures(window, mixed_);
        // Two more steps go below half a sample per column. Several columns then share one sample,
        // which exercises the zero-width branch of column_of.
        QTest::keyClick(lanes, Qt::Key_Plus);
        QTest::keyClick(lanes, Qt::Key_Plus);
        QVERIFY(lanes->view().samples_per_column < 0.5);
        check_pictures(window, mixed_);

        // End, Home, and a drag that moves the view without placing a marker.
        QTest::keyClick(lanes, Qt::Key_End);
        const double end = lanes->view().first_sample + lanes->view().shown_samples();
        // End puts the last sample at the right edge; the end of the view may lie up to one sample
        // past the file because of partial columns.
        QVERIFY(end >= double(mixed_count) && end < double(mixed_count) + 1);
        QCOMPARE(window->scroll_bar()->value(), window->scroll_bar()->maximum());
        check_pictures(window, mixed_);
        QTest::keyClick(lanes, Qt::Key_Home);
        QCOMPARE(lanes->view().first_sample, 0.0);
        // Zooming out one step from the start of the file leaves room to move the view to the
        // right.
        QTest::keyClick(lanes, Qt::Key_Minus);
        const LongCaptureView before = lanes->view();
        drag(lanes, QPoint(600, 100), QPoint(500, 100));
        // Dragging 100 pixels to the left moves the view forward by 100 columns' worth of samples,
        // rounded to a whole sample.
        QCOMPARE(lanes->view().first_sample, before.first_sample + std::round(100 * before.samples_per_column));
        // A drag that moves the view leaves both markers unset.
        QCOMPARE(lanes->markers(), LongMarkers{});

        // The window may be resized and uses its width.
        window->resize(900, 600);
        // The new width reaches the view only after layout, hence QTRY. The lane area is the
        // widget width less the names column.
        QTRY_COMPARE(lanes->view().width, lanes->width() - LongCaptureLanes::names_width);
        // After the resize the whole file is shown again at the new width and all columns are
        // checked once more.
        lanes->set_view(LongCaptureView::whole(mixed_count, lanes->lanes_width()));
        check_pictures(window, mixed_);
    }

    void markers_and_read_outs()
    {
        LongCaptureWindow* window = open_from_menu(mixed_path_);
        QVERIFY(window && wait_read(window));
        LongCaptureLanes* lanes = window->lanes();
        // With no markers set, the read-out shows only its label.
        QCOMPARE(window->delta_read_out()->text(), QStringLiteral("Delta ms:"));
        const int y = LongCaptureLanes::lane_top(3) + 10;
        const int left = LongCaptureLanes::lane_left();
        // A plain click sets marker A and a shift-click sets marker B, both on lane 3 at 100 and
        // 500 pixels into the lanes.
        QTest::mouseClick(lanes, Qt::LeftButton, {}, QPoint(left + 100, y));
        QTest::mouseClick(lanes, Qt::LeftButton, Qt::ShiftModifier, QPoint(left + 500, y));
        // sample_under turns a column into the sample index the window uses, bounded by the sample
        // count. The expected markers are computed the same way.
        const std::int64_t a = lanes->view().sample_under(100, mixed_count);
        const std::int64_t b = lanes->view().sample_under(500, mixed_count);
        QCOMPARE(lanes->markers(), (LongMarkers{a, b}));
        // At 1 MHz the distance in samples divided by 1000 is milliseconds. For example, 4000
        // samples give "Delta ms: 4,0000" and "Freq. Hz: 250,00".
        QCOMPARE(window->delta_read_out()->text(), QStringLiteral("Delta ms: ") + german(double(b - a) / 1000.0, 4));
        QCOMPARE(window->frequency_read_out()->text(), QStringLiteral("Freq. Hz: ") + german(rate / double(b - a), 2));

        // Marker A taken by its line and dragged; the middle button moves B.
        drag(lanes, QPoint(left + 101, y), QPoint(left + 200, y));
        QCOMPARE(lanes->markers().a, lanes->view().sample_under(200, mixed_count));
        QTest::mouseClick(lanes, Qt::MiddleButton, {}, QPoint(left + 700, y));
        QCOMPARE(lanes->markers().b, lanes->view().sample_under(700, mixed_count));
        const QImage shown = lanes->grab().toImage();
        // Lane 7 is always low, so row 15 of its lane holds no signal; the colour there comes from
        // the marker line alone, one colour for A and another for B.
        QCOMPARE(QColor(shown.pixel(left + 200, LongCaptureLanes::lane_top(7) + 15)), QColor(0, 200, 230));
        QCOMPARE(QColor(shown.pixel(left + 700, LongCaptureLanes::lane_top(7) + 15)), QColor(255, 0, 200));
        // Escape clears both markers, and the frequency read-out goes back to its bare label.
        QTest::keyClick(lanes, Qt::Key_Escape);
        QCOMPARE(lanes->markers(), LongMarkers{});
        QCOMPARE(window->frequency_read_out()->text(), QStringLiteral("Freq. Hz:"));

        // The read-out line: the sample under the mouse, its time, the levels.
        while (lanes->view().samples_per_column > 1)
            QTest::keyClick(lanes, Qt::Key_Plus);
        hover(lanes, QPoint(left + 40, y));
        const std::int64_t under = lanes->view().sample_under(40, mixed_count);
        QStringList levels;
        // The levels are listed from lane 0 to lane 7, shown as "Kanal 1-8".
        for (int lane = 0; lane < 8; ++lane)
            levels << QString::number((std::uint8_t(mixed_[qsizetype(under)]) >> lane) & 1u);
        QCOMPARE(window->read_out_line()->text(), QStringLiteral("Sample %1 | %2 ms | Kanal 1-8: %3")
                                                      .arg(under)
                                                      .arg(german(double(under) / 1000.0, 4), levels.join(' ')));
        // When the mouse leaves, the read-out line goes back to showing the sample rate.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(lanes, &leave);
        QVERIFY(window->read_out_line()->text().startsWith(QStringLiteral("Abtastrate: 1.000.000")));
    }

    void a_decoder_over_the_file()
    {
        // A UART line at 115,200 baud through 2,000,000 samples of the file.
        bus::Wave wave(0xFF);
        // Lane 0 carries the UART; at 1 MHz a bit lasts rate / 115200, about 8.7 samples.
        const bus::UartLine line{0, rate / 115200};
        QByteArray text;
        // Sentences are added until the wave reaches two million samples, each preceded by an idle
        // stretch. text records every byte sent, in order, to check the decoded values.
        while (wave.length() < 2000000) {
            bus::uart_idle(wave, line, 50);
            // The range-for over a QByteArray covers its size only, so the terminating null of the
            // literal is not sent.
            for (char c : QByteArray("Zelvorant liest lange Dateien. ")) {
                bus::uart_frame(wave, line, std::uint8_t(c));
                text += c;
            }
        }
        const Burst burst = wave.burst(rate);
        const QString path = write_file(dir_.filePath(QStringLiteral("uart.sr")), burst.samples);
        // Opened directly through the main window, without the file dialog.
        LongCaptureWindow* window = form().open_long_capture(path);
        QVERIFY(window && wait_read(window));
        // The decoder names its input "RX", the name write_file gives lane 0.
        window->add_decoder_descriptions({QStringLiteral("uart:rx=RX:baudrate=115200")});
        QVERIFY(QTest::qWaitFor([&] { return window->decoding() && !window->decoding_running(); }, 30000));

        // The frames are those the decoders find in the samples held in memory.
        const std::atomic<bool> keep_going{false};
        // The reference decode runs on the in-memory samples, with the lane given by number
        // instead of by name. The window's frames must agree with it.
        const decode::SamplesDecoding expected = decode::decode_samples(
            burst.samples, {decode::parse_decoder_choice(QStringLiteral("uart:rx=1:baudrate=115200"), {}, rate)}, rate,
            keep_going);
        const decode::FrameIndex& frames = window->decoding()->frames;
        QCOMPARE(frames.size(), expected.frames.size());
        // One frame for each byte sent; frames and bytes are then compared by row.
        QCOMPARE(qsizetype(frames.size()), text.size());
        // Every 997th row is checked, which keeps the test short while still spreading over the
        // whole file.
        for (std::size_t row = 0; row < frames.size(); row += 997) {
            QCOMPARE(frames.start(row), expected.frames.start(row));
            QCOMPARE(char(frames.value(row).number), text[qsizetype(row)]);
        }

        // A row of the table: the view on its frame, markers on its ends,
        // the frame drawn on its lane and named in the read-out line.
        DecodedDataWindow* table_window = window->open_decoded_data();
        QVERIFY(QTest::qWaitForWindowExposed(table_window));
        const std::size_t row = frames.size() / 2;
        QTableView* table = table_window->table();
        const QModelIndex index = table->model()->index(int(row), 1);
        table->scrollTo(index);
        // Clicking a row of the decoded-data table moves the long view onto that frame and places
        // the markers on its ends.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(index).center());
        const decode::Frame frame = frames.at(row);
        LongCaptureLanes* lanes = window->lanes();
        QCOMPARE(lanes->markers(), (LongMarkers{frame.start, frame.end}));
        QCOMPARE(window->delta_read_out()->text(), QStringLiteral("Delta ms: ") + german(double(frame.end - frame.start) / 1000.0, 4));
        const LongCaptureView& view = lanes->view();
        QVERIFY(view.first_sample <= frame.start && frame.end <= view.first_sample + view.shown_samples());
        const int middle = int(view.x_of((frame.start + frame.end) / 2.0));
        const QImage shown = lanes->grab().toImage();
        // One pixel inside the first decoder's box row. The frame box, in the decoder's colour,
        // must be drawn at the middle of the frame.
        const int box_y = FramePainter::box_top(lanes->frame_geometry(), 0) + 1;
        QCOMPARE(QColor(shown.pixel(LongCaptureLanes::lane_left() + middle, box_y)), decoder_color(0));
        // The box colour must not appear on lane 1's row, so the box is drawn in its own row and
        // not over the lanes.
        QVERIFY(QColor(shown.pixel(LongCaptureLanes::lane_left() + middle, LongCaptureLanes::lane_top(1) + 9)) !=
                decoder_color(0));
        // Hovering over the box puts the frame's summary, in hex, in front of the sample read-out.
        hover(lanes, QPoint(LongCaptureLanes::lane_left() + middle, box_y + 2));
        QVERIFY2(window->read_out_line()->text().startsWith(
                     decode::frame_summary(frame, decode::ValueBase::Hex) + QStringLiteral(" | Sample ")),
                 qPrintable(window->read_out_line()->text()));
    }

    void cancel_while_reading()
    {
        // A VCD with a change at every sample reads slowly enough to be
        // cancelled on the way.
        const QByteArray samples = mixed_samples(6000000);
        const QString path = write_file(dir_.filePath(QStringLiteral("slow.vcd")), samples, InterchangeFormat::Vcd);
        LongCaptureWindow* window = form().open_long_capture(path);
        QVERIFY(window);
        // The test waits until some samples are ready, so the cancel falls inside the reading and
        // not before it.
        QVERIFY(QTest::qWaitFor([&] { return window->store().ready_samples() > 0; }, 20000));
        QVERIFY(window->building());
        QVERIFY(window->progress_bar()->isVisible());
        QTest::mouseClick(window->cancel_button(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return window->progress_bar()->isHidden(); }, 10000));
        QVERIFY(!window->complete());
        QVERIFY2(window->status_line()->text().startsWith(QStringLiteral("Lesen abgebrochen")),
                 qPrintable(window->status_line()->text()));
        // The samples read before the cancel remain: more than none and fewer than the whole file.
        const std::int64_t ready = window->store().ready_samples();
        QVERIFY(ready > 0 && ready < samples.size());
        // What was read stays to be looked at.
        QCOMPARE(window->lanes()->view().shown_samples(), double(ready));
        check_pictures(window, samples.left(qsizetype(ready)));
    }

    void a_file_cut_while_open()
    {
        const QString path = write_file(dir_.filePath(QStringLiteral("cut.sr")), mixed_);
        LongCaptureWindow* window = form().open_long_capture(path);
        QVERIFY(window && wait_read(window));
        // The file is halved while the window is open. The next reading, here caused by adding a
        // decoder, runs into the missing part.
        QFile::resize(path, QFileInfo(path).size() / 2);
        window->add_decoder_descriptions({QStringLiteral("uart:rx=1:baudrate=9600")});
        QVERIFY(QTest::qWaitFor([&] { return !window->decoding_running(); }, 30000));
        // The window reports that the file must be opened again, but it stays open.
        QVERIFY2(window->status_line()->text().contains(QStringLiteral("neu geöffnet werden")),
                 qPrintable(window->status_line()->text()));
        QVERIFY(window->isVisible());
        // Still there to be moved and zoomed.
        QTest::keyClick(window->lanes(), Qt::Key_Plus);
        QTest::keyClick(window->lanes(), Qt::Key_End);
        // After zooming in and pressing End, the view still works: it shows fewer samples per
        // column than the whole file did.
        QVERIFY(window->lanes()->view().samples_per_column < double(mixed_count) / window->lanes()->lanes_width());
    }

    // The disk under the recording's temporary file fills up: the view says
    // so and goes on with the samples; the file goes with the view.
    void a_live_view_whose_spill_fails()
    {
        // Counts the temporary files this process has open, to show that the view's spill file
        // exists only as long as the window does.
        const OwnTempPath temp;
        // A live window for a running recording, with no file to read. Samples arrive through
        // append_live and are spilled to a temporary file.
        QPointer<LongCaptureWindow> window = new LongCaptureWindow(LongCaptureWindow::Live{}, dir_.filePath(QStringLiteral("lang.sr")),
                                                                   default_channel_names(), rate);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->status_line()->text(), QStringLiteral("Aufzeichnung läuft"));
        // One temporary file, opened for the live view's spill.
        QCOMPARE(temp.files_open(), 1);
        std::mt19937 random(4);
        // 400000 random bytes, so every lane changes often and a wrong block would show.
        QByteArray noise(400000, '\0');
        for (char& sample : noise)
            sample = char(random());
        {
            // While this object exists, writes past 100000 bytes fail. The limit ends with the
            // block, before end_live.
            const FileSizeLimit limit(100000);
            // Twenty appends of 20000 samples each.
            for (qsizetype given = 0; given < noise.size(); given += 20000)
                window->append_live(reinterpret_cast<const std::uint8_t*>(noise.constData()) + given, 20000);
        }
        QTRY_VERIFY2(window->status_line()->text().startsWith(QStringLiteral("Zwischenspeicher der Ansicht in ")),
                     qPrintable(window->status_line()->text()));
        QVERIFY(window->status_line()->text().contains(QStringLiteral("Die Aufzeichnung läuft weiter")));
        // Drawn samples grow only in whole 4096-sample blocks: 97 blocks are 397312 samples, and
        // the last 2688 are not drawn until the end.
        QTRY_COMPARE(window->lanes()->samples(), std::int64_t(97 * 4096));  // the whole blocks, drawn
        window->end_live();
        QVERIFY2(window->status_line()->text().startsWith(QStringLiteral("Aufzeichnung beendet. Zwischenspeicher")),
                 qPrintable(window->status_line()->text()));
        // After end_live every sample is counted, including the part after the last whole block.
        QCOMPARE(window->lanes()->samples(), std::int64_t(noise.size()));
        // The last sample of lane 3 is still readable from the store after the spill failed.
        QCOMPARE(window->store().level_at(3, 399999), bool((std::uint8_t(noise[399999]) >> 3) & 1));
        window->close();
        // Closing deletes the window, which the QPointer sees as null. The spill file goes with
        // it.
        QTRY_VERIFY(!window);
        QCOMPARE(temp.files_open(), 0);
    }

    void the_import_question_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<std::optional<int>>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<bool>("into_burst");
        // 600000 samples is more than the burst holds, so the user is asked. Answer 0 opens the
        // long window, answer 1 puts the file's start into the burst, and no answer cancels both.
        QTest::newRow("whole, in its window") << 600000 << std::optional<int>(0) << true << true << false;
        QTest::newRow("its start into the burst") << 600000 << std::optional<int>(1) << true << false << true;
        QTest::newRow("cancelled") << 600000 << std::optional<int>() << true << false << false;
        // 512000 samples fit the burst exactly, so no question is asked and the file goes into the
        // burst.
        QTest::newRow("short: no question") << 512000 << std::optional<int>() << false << false << true;
    }
    void the_import_question()
    {
        QFETCH(int, samples);
        QFETCH(std::optional<int>, answer);
        QFETCH(bool, asked);
        QFETCH(bool, opened);
        QFETCH(bool, into_burst);
        const QByteArray wanted = mixed_.left(samples);
        const QString path = write_file(dir_.filePath(QStringLiteral("import.sr")), wanted);
        // The buffer is zeroed first, so samples left over from an earlier row cannot pass as an
        // import.
        std::fill(SampleBuffer, SampleBuffer + sample_buffer_size, std::uint8_t(0));
        program_->dialogs().file_answers.push_back(path);
        // One answer is queued even for the row that asks nothing; that no question was asked is
        // checked through choice_requests.
        program_->dialogs().choice_answers.push_back(answer);
        form().import_command->trigger();
        QCOMPARE(program_->dialogs().choice_requests.size(), std::size_t(asked));
        if (asked) {
            const tk::ChoiceBoxRequest& request = program_->dialogs().choice_requests[0];
            // The question tells how many samples the burst holds.
            QVERIFY2(request.text.contains(QStringLiteral("512.000 Samples")), qPrintable(request.text));
            QCOMPARE(request.buttons, QStringList({"&Aufzeichnung öffnen", "In den &Burst übernehmen"}));
        }
        QCOMPARE(long_windows(), int(opened));
        // The burst starts at index 1 of SampleBuffer. Only the first 512000 samples are compared,
        // which for the 600000-sample file is its start.
        const QByteArray burst(reinterpret_cast<const char*>(SampleBuffer) + 1, 512000);
        QCOMPARE(burst == wanted.left(512000), into_burst);
    }

    // Started with it, the program opens a long file at its first show,
    // not a second later with the start-up timer.
    void a_long_file_on_the_command_line_opens_at_once()
    {
        program_.reset();
        program_ = std::make_unique<test_support::ProgramFixture>();
        set_command_line({QStringLiteral("Zelvorant"), mixed_path_});
        // The read ahead starts before any window, as at program start. The long window must take
        // it over instead of reading again.
        start_read_ahead(mixed_path_);  // as the program does before its windows
        program_->show_main();
        // 900 ms is less than the start-up timer's second, so the window must open at the first
        // show.
        QVERIFY(QTest::qWaitFor([] { return long_window() != nullptr; }, 900));
        // The read ahead was taken by the window, so nothing is left to be taken here.
        QVERIFY(!take_read_ahead(mixed_path_));  // the window took the read on
        QVERIFY(form().update_check->enabled());  // the timer has not run yet
        // One step of the start-up timer opens nothing more and puts nothing into the burst.
        form().update_check->on_timer();  // its step: nothing more opens
        QCOMPARE(long_windows(), 1);
        QVERIFY(std::all_of(SampleBuffer + 1, SampleBuffer + sample_buffer_size, [](std::uint8_t s) { return s == 0; }));
        QVERIFY(wait_read(long_window()));
        // The whole file ends up in the window's store.
        QCOMPARE(long_window()->store().ready_samples(), std::int64_t(mixed_.size()));
    }

    // A file that fits the burst goes into it; the read started ahead ends.
    void a_short_file_on_the_command_line_drops_the_read_ahead()
    {
        program_.reset();
        program_ = std::make_unique<test_support::ProgramFixture>();
        const QString short_path = write_file(dir_.filePath(QStringLiteral("short.sr")), mixed_.left(1000));
        set_command_line({QStringLiteral("Zelvorant"), short_path});
        start_read_ahead(short_path);
        program_->show_main();
        // The timer's step loads the short file into the burst. No long window opens, and the read
        // started ahead is dropped.
        form().update_check->on_timer();
        QCOMPARE(long_windows(), 0);
        QVERIFY(!take_read_ahead(short_path));
        const QByteArray burst(reinterpret_cast<const char*>(SampleBuffer) + 1, 1000);
        // The burst starts at index 1 of SampleBuffer and holds the file's 1000 samples.
        QCOMPARE(burst, mixed_.left(1000));
    }

    void a_long_file_on_the_command_line()
    {
        // The program is started with it: the command line is there before
        // the first show.
        program_.reset();
        program_ = std::make_unique<test_support::ProgramFixture>();
        // The buffer is zeroed first, so the check below shows that nothing was written into it.
        std::fill(SampleBuffer, SampleBuffer + sample_buffer_size, std::uint8_t(0));
        set_command_line({QStringLiteral("Zelvorant"), mixed_path_, QStringLiteral("--decoder"),
                          QStringLiteral("uart:rx=RX:baudrate=9600")});
        program_->show_main();
        // Here the file opens through the timer step, and the test waits up to 5 s for the window.
        form().update_check->on_timer();
        QVERIFY(QTest::qWaitFor([] { return long_window() != nullptr; }, 5000));
        LongCaptureWindow* window = long_window();
        QCOMPARE(window->windowTitle(), QStringLiteral("Aufzeichnung: mixed.sr"));
        QVERIFY(wait_read(window));
        // The decoder from the command line goes to the long window once it is read; QTRY waits
        // until it is added.
        QTRY_COMPARE(window->decoders().size(), std::size_t(1));
        QCOMPARE(window->decoders()[0].text, QStringLiteral("uart:rx=RX:baudrate=9600"));
        // Nothing of it went into the burst, and no box said it was cut.
        QVERIFY(std::all_of(SampleBuffer, SampleBuffer + sample_buffer_size, [](std::uint8_t s) { return s == 0; }));
        // No message box was shown, and the main window has no decoder of its own.
        QCOMPARE(program_->dialogs().boxes.size(), std::size_t(0));
        QVERIFY(form().decoders().empty());
    }
};

// QTEST_MAIN creates the application object and runs the private slots, with init and cleanup
// around each test.
QTEST_MAIN(LongCaptureWindowTest)
#include "long_capture_window_test.moc"
