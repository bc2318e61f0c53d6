// Capture and trigger on the main window, in-process and headless: chunked
// reads with progress, the trigger command, the timing line, the burst's place
// in the sample buffer, captures nested between chunks, and every way a
// capture ends early (failed read, cancel, silence, a changed sample count).
#include "tests/support/observed_backend.h"
#include "tests/support/scripted_backend.h"
#include "tests/support/lane_picture.h"
#include "tests/support/program_fixture.h"

#include "device/capture.h"
#include "device/d2xx_unit.h"
#include "device/demo/demo_analyser.h"
#include "display/sample_buffer.h"
#include "shell/main_window.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"
#include "toolkit/image.h"
#include "toolkit/progress_bar.h"
#include "shell/program.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QWindow>

#include <QEvent>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Each test builds a fresh program fixture in init(), connects the main window to a demo or
// scripted analyser wrapped in an ObservedBackend, presses a capture button and then checks the
// globals SampleBuffer, FillPosition and SampleCount, the window's labels, memo, panel and lanes,
// and the dialog boxes shown. The shared ReadLog both records the traffic and steers it through
// hooks such as before_read, fail_from, silent_from and while_silent. Actions meant to happen
// mid-capture are queued or posted rather than run inside a hook, so they land when the capture
// loop next handles events between chunks. Each read moves one chunk of this many samples, so a
// count of 400000 takes 40 reads.
constexpr int chunk = 10000;
// Value of the manual tick clock at the start of each test, and the usual start time in the timing
// rows.
constexpr std::uint32_t start_tick = 5000;

// What the sample buffer holds before each test; never 0, so zeros written
// by a capture show.
std::uint8_t preset(int position)
{
    // Yields 1..251 and repeats every 251 positions: position 0 gives 1, 250 gives 251, 251 gives
    // 1 again.
    return static_cast<std::uint8_t>(1 + position % 251);
}

// The three user actions the cancel tests use to end a capture: the Esc key, a click on the
// waiting panel Panel1, and closing the window.
enum class Gesture { Escape, PanelClick, CloseWindow };

}  // namespace

// QFETCH and QTest::addColumn need Gesture registered as a metatype to carry it as a data column.
Q_DECLARE_METATYPE(Gesture)

// A demo line clock that moves only when slept on.
class SteppedClock final : public demo::Clock {
public:
    // Time never moves by itself: only sleep_for advances it, by exactly the duration asked.
    std::chrono::nanoseconds now() override { return now_; }
    void sleep_for(std::chrono::nanoseconds duration) override { now_ += duration; }

private:
    std::chrono::nanoseconds now_{0};
};

// Runs an action whenever `target` receives an event of one type.
class EventAction final : public QObject {
public:
    // The filter is not parented and lives as long as the object, so in
    // demo_trigger_starts_on_its_edge it stays active only for that test's scope.
    EventAction(QObject* target, QEvent::Type type, std::function<void()> action)
        : type_(type), action_(std::move(action))
    {
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == type_)
            action_();
        // Returning false lets the event still reach the target, so the panel really shows after
        // the action runs.
        return false;
    }

private:
    QEvent::Type type_;
    std::function<void()> action_;
};

// The fixture, log and script are per test: init() rebuilds the fixture and drops the log and
// script, and each connect creates a new ReadLog.
class TestCapture : public QObject {
    Q_OBJECT

    std::unique_ptr<test_support::ProgramFixture> program_;
    // Registered as the program's tick clock in init() and shared with each ReadLog, so both the
    // capture timing and the test hooks see the same time.
    ManualClock clock_;
    std::shared_ptr<ReadLog> log_;
    std::shared_ptr<Script> script_;

    // Valid only between init() and cleanup(), while program_ holds a fixture.
    TForm1& form() { return program_->main(); }

    // The backend list is replaced before the drop-down is opened, so the list holds only the
    // observed device; success is judged by the record button Button3 becoming enabled.
    bool connect_through(std::shared_ptr<ftd2xx::Backend> inner)
    {
        log_ = std::make_shared<ReadLog>();
        log_->clock = &clock_;
        ft_set_backends({std::make_shared<ObservedBackend>(std::move(inner), log_)});
        form().ComboBox1DropDown();
        form().ComboBox1->user_choose(0);
        form().Button2Click();
        return form().Button3->isEnabled();
    }

    bool connect_demo() { return connect_through(demo::make_backend(1, false)); }

    // The call list is cleared after connecting, so tests compare only the calls made by the
    // capture itself.
    bool connect_scripted()
    {
        script_ = std::make_shared<Script>();
        script_->devices = {{"SCRIPT01", "Skript-Analysator"}};
        const bool connected = connect_through(std::make_shared<ScriptedBackend>(script_));
        script_->device_calls.clear();
        return connected;
    }

    // The count must be one of sample_count_choices; the combo box is set by its index in that
    // list.
    void set_sample_count(int count)
    {
        const auto* at = std::find(std::begin(sample_count_choices), std::end(sample_count_choices), count);
        form().ComboBox2->user_choose(static_cast<int>(at - std::begin(sample_count_choices)));
    }

    // A negative index leaves ComboBox3 untouched, which the data rows call "nothing selected" and
    // which gives channel 0 in the command.
    void choose_trigger(int channel_index, bool ticked)
    {
        if (channel_index >= 0)
            form().ComboBox3->user_choose(channel_index);
        form().CheckBox1->setChecked(ticked);
    }

    // Runs `action` at the next chunk boundary of the capture under way.
    void at_next_boundary(std::function<void()> action)
    {
        // Queued rather than called directly: before_read runs inside a read, and the action must
        // only run once the capture loop handles posted events after that read.
        QMetaObject::invokeMethod(&form(), std::move(action), Qt::QueuedConnection);
    }

    // Events are posted, not sent, so each one is handled only when the capture next processes
    // events, just as a real user action would be.
    void post_gesture(Gesture gesture)
    {
        QWindow* window = form().windowHandle();
        switch (gesture) {
        case Gesture::Escape:
            QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
            break;
        case Gesture::PanelClick: {
            // Maps the panel's centre to global and then to window coordinates, since the events
            // go to the QWindow rather than to the panel widget.
            const QPointF global = form().Panel1->mapToGlobal(QPointF(form().Panel1->rect().center()));
            const QPointF local = window->mapFromGlobal(global);
            for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
                QCoreApplication::postEvent(
                    window, new QMouseEvent(type, local, global, Qt::LeftButton, held, Qt::NoModifier));
            }
            break;
        }
        case Gesture::CloseWindow:
            QCoreApplication::postEvent(window, new QCloseEvent);
            break;
        }
    }

    // Empty when positions 1..stored hold the first `stored` received bytes,
    // every position after them 0 (nothing of the preset, which stands for
    // an earlier burst, is left behind), and position 0 keeps the preset.
    QString buffer_mismatch(int stored) const
    {
        // Without a log (never connected) nothing was received, so only stored = 0 can pass.
        const QByteArray& received = log_ ? log_->received : QByteArray();
        if (received.size() < stored)
            return QStringLiteral("only %1 bytes were received").arg(received.size());
        for (int i = 0; i < sample_buffer_size; ++i) {
            // With stored = 10000: position 0 must be 1, positions 1..10000 equal
            // received[0..9999], and positions 10001 onward must be 0.
            const int want = i == 0 ? preset(0) : i <= stored ? static_cast<std::uint8_t>(received[i - 1]) : 0;
            if (SampleBuffer[i] != want)
                return QStringLiteral("position %1 holds %2, expected %3").arg(i).arg(SampleBuffer[i]).arg(want);
        }
        return {};
    }

    // Empty when the lanes show the buffer as a redraw now draws it.
    QString lanes_mismatch()
    {
        // Copies are taken because redraw_sequence repaints the same images that are being
        // compared against.
        std::vector<QImage> shown;
        for (const auto& lane : form().lanes())
            shown.push_back(lane.control->picture().copy());
        form().redraw_sequence();
        for (std::size_t c = 0; c < shown.size(); ++c) {
            const auto difference = lane_picture::compare(shown[c], form().lanes()[c].control->picture());
            if (difference.count != 0)
                return QStringLiteral("lane %1: %2").arg(c).arg(difference.describe());
        }
        return {};
    }

    // Joined with '|' only for failure messages.
    QString box_texts() const { return program_->dialogs().texts().join(QLatin1Char('|')); }

private slots:
    // The CloseWindow gesture closes the only window; without this the application would quit in
    // the middle of the test.
    void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }

    // The window is shown last, so that post_gesture can rely on windowHandle().
    void init()
    {
        log_.reset();
        script_.reset();
        program_ = std::make_unique<test_support::ProgramFixture>();
        for (int i = 0; i < sample_buffer_size; ++i)
            SampleBuffer[i] = preset(i);
        clock_.now = start_tick;
        set_tick_clock(&clock_);
        form().show();
    }

    void cleanup()
    {
        program_.reset();
    }

    // Both backends, with one chunk and with forty chunks.
    void reads_in_chunks_with_progress_data()
    {
        QTest::addColumn<bool>("scripted");
        QTest::addColumn<int>("count");
        QTest::newRow("demo, 10000") << false << 10000;
        QTest::newRow("demo, 400000") << false << 400000;
        QTest::newRow("test backend, 10000") << true << 10000;
        QTest::newRow("test backend, 400000") << true << 400000;
    }

    void reads_in_chunks_with_progress()
    {
        QFETCH(bool, scripted);
        QFETCH(int, count);
        QVERIFY(scripted ? connect_scripted() : connect_demo());
        set_sample_count(count);
        QStringList labels;  // the progress label as each read starts
        // The read index is not needed here; the hook only samples the label text before each
        // read.
        log_->before_read = [&](int) { labels << form().Label14->caption(); };

        form().Button3->click();

        // Every count used is a multiple of chunk, so the division is exact.
        const int reads = count / chunk;
        QCOMPARE(log_->reads, reads);
        // Before the first read the label still shows the start text, and before read k it shows
        // the k chunks already saved: for 400000 that is 0, then 10000 up to 390000.
        QStringList expected{QStringLiteral("Empfangen: 0")};
        for (int k = 1; k < reads; ++k)
            expected << QStringLiteral("Saved: %1").arg(k * chunk);
        QCOMPARE(labels, expected);
        QCOMPARE(form().Label14->caption(), QStringLiteral("Saved: %1").arg(count));
        QCOMPARE(form().ProgressBar1->max(), count);
        QCOMPARE(form().ProgressBar1->position(), count);
        QCOMPARE(FillPosition, count);
        QCOMPARE(form().Memo1->lines().size(), 1);
        QVERIFY(form().Memo1->lines()[0].startsWith(QStringLiteral("Geschwindigkeit: ")));
        QVERIFY(form().Panel1->isHidden());
        QVERIFY2(program_->dialogs().boxes.empty(), qPrintable(box_texts()));
        if (scripted) {
            // Both queues are purged once before the first read, in this order, and there are no
            // further purges between reads.
            QStringList calls{QStringLiteral("purge 2"), QStringLiteral("purge 1")};
            for (int k = 0; k < reads; ++k)
                calls << QStringLiteral("read 10000");
            QCOMPARE(script_->device_calls, calls);
        }
    }

    void trigger_command_data()
    {
        QTest::addColumn<int>("channel_index");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("channel_label");
        QTest::addColumn<QString>("edge_label");
        // The command is three bytes in hex, 41, the edge and the channel number; index 2 ticked
        // gives channel 3 and edge 1, hence 410103.
        QTest::newRow("Kanal 3, ticked") << 2 << true << "410103" << "Kanal: 3" << "Flanke: 1";
        QTest::newRow("nothing selected, not ticked") << -1 << false << "410000" << "Kanal: 0" << "Flanke: 0";
        QTest::newRow("Kanal 8, not ticked") << 7 << false << "410008" << "Kanal: 8" << "Flanke: 0";
    }

    void trigger_command()
    {
        QFETCH(int, channel_index);
        QFETCH(bool, ticked);
        QFETCH(QString, command);
        QFETCH(QString, channel_label);
        QFETCH(QString, edge_label);
        QVERIFY(connect_scripted());
        set_sample_count(10000);
        choose_trigger(channel_index, ticked);
        bool panel_shown_while_waiting = false;
        QString labels_while_waiting;
        // Sampled before the single read, which is while the window waits for the edge, so it
        // shows what the waiting panel says.
        log_->before_read = [&](int) {
            panel_shown_while_waiting = form().Panel1->isVisible();
            labels_while_waiting = form().Label15->caption() + QLatin1Char('|') + form().Label16->caption();
        };

        form().Button4->click();

        // Both queues purged before the command, none after it: the first
        // samples after the edge must not be dropped.
        const QStringList calls{QStringLiteral("purge 2"), QStringLiteral("purge 1"),
                                QStringLiteral("write ") + command, QStringLiteral("read 10000")};
        QCOMPARE(script_->device_calls, calls);
        QVERIFY(panel_shown_while_waiting);
        QCOMPARE(labels_while_waiting, channel_label + QLatin1Char('|') + edge_label);
        QVERIFY(form().Panel1->isHidden());
        QCOMPARE(form().Label14->caption(), QStringLiteral("Saved: 10000"));
        QVERIFY2(program_->dialogs().boxes.empty(), qPrintable(box_texts()));
    }

    void timing_line_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<std::uint32_t>("start");
        QTest::addColumn<std::uint32_t>("elapsed");
        QTest::addColumn<QString>("line");
        // The rate is samples per millisecond shown as kSamples: 400000 / 1600 = 250, and 10000 /
        // 3 truncates to 3333.
        QTest::newRow("400000 in 1600 ms") << 400000 << start_tick << 1600u
                                           << "Geschwindigkeit: 250 kSamples - 1600ms";
        QTest::newRow("10000 in 3 ms") << 10000 << start_tick << 3u << "Geschwindigkeit: 3333 kSamples - 3ms";
        // Start 0xFFFFFF00 plus 1600 wraps the 32-bit tick, yet the elapsed time must still come
        // out as 1600 ms.
        QTest::newRow("tick count wraps") << 400000 << 0xFFFFFF00u << 1600u
                                          << "Geschwindigkeit: 250 kSamples - 1600ms";
        // A zero duration is shown as 1 ms, so the rate becomes the full count: 10000 / 1 = 10000.
        QTest::newRow("0 ms counts as 1 ms, 10000") << 10000 << start_tick << 0u
                                                    << "Geschwindigkeit: 10000 kSamples - 1ms";
        QTest::newRow("0 ms counts as 1 ms, 400000") << 400000 << start_tick << 0u
                                                     << "Geschwindigkeit: 400000 kSamples - 1ms";
    }

    void timing_line()
    {
        QFETCH(int, count);
        QFETCH(std::uint32_t, start);
        QFETCH(std::uint32_t, elapsed);
        QFETCH(QString, line);
        QVERIFY(connect_demo());
        set_sample_count(count);
        clock_.now = start;
        // Every read sets the same end value, so the whole elapsed time counts once however many
        // reads there are.
        log_->before_read = [&](int) { clock_.now = start + elapsed; };

        form().Button3->click();

        QVERIFY2(program_->dialogs().boxes.empty(), qPrintable(box_texts()));
        QCOMPARE(form().Memo1->lines(), QStringList{line});
        const QString lanes = lanes_mismatch();
        QVERIFY2(lanes.isEmpty(), qPrintable(lanes));
    }

    void burst_in_buffer_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("10000") << 10000;
        QTest::newRow("50000") << 50000;
        QTest::newRow("400000") << 400000;
    }

    void burst_in_buffer()
    {
        QFETCH(int, count);
        QVERIFY(connect_demo());
        set_sample_count(count);

        form().Button3->click();

        // The demo sends exactly the requested count, and buffer_mismatch then checks the whole
        // buffer against it.
        QCOMPARE(log_->received.size(), count);
        const QString mismatch = buffer_mismatch(count);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        QVERIFY2(program_->dialogs().boxes.empty(), qPrintable(box_texts()));
    }

    void nested_capture_data()
    {
        QTest::addColumn<bool>("by_trigger");
        QTest::newRow("record button") << false;
        QTest::newRow("trigger button") << true;
    }

    void nested_capture()
    {
        QFETCH(bool, by_trigger);
        QVERIFY(connect_demo());
        set_sample_count(50000);
        // Each read advances the tick by 10 ms; at read 1 the hook queues a second press, which
        // lands after the outer capture's second chunk.
        log_->before_read = [&](int index) {
            clock_.now += 10;
            if (index == 1)
                at_next_boundary([&] { (by_trigger ? form().Button4 : form().Button3)->click(); });
        };

        form().Button3->click();

        // Two reads of the outer capture, five of the nested one; the outer
        // one then finds its count reached.
        QCOMPARE(log_->reads, 7);
        // Trace: the outer capture starts at 5000; reads 0 and 1 bring the tick to 5020; the
        // nested reads 2..6 bring it to 5070. The nested line is 50000 / 50 = 1000, then the outer
        // one 50000 / 70 = 714.
        const QStringList lines{QStringLiteral("Geschwindigkeit: 1000 kSamples - 50ms"),
                                QStringLiteral("Geschwindigkeit: 714 kSamples - 70ms")};
        QCOMPARE(form().Memo1->lines(), lines);
        // Only the trigger button writes a command; with no channel chosen and no tick it is 41 00
        // 00.
        QCOMPARE(log_->written, by_trigger ? QByteArray("\x41\x00\x00", 3) : QByteArray());
        // The buffer holds the nested burst.
        log_->received.remove(0, 2 * chunk);
        const QString mismatch = buffer_mismatch(50000);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        QVERIFY2(program_->dialogs().boxes.empty(), qPrintable(box_texts()));
    }

    // A nested capture that fails or is cancelled ends the outer one with it:
    // one failure shows one box, a cancel ends every capture under way.
    void nested_capture_ends_the_outer_one_data()
    {
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("nested read fails")
            << false
            << QStringList{
                   "Aufzeichnung abgebrochen: Das Gerät antwortet nicht mehr (getrennt oder ausgesteckt?)"}
            << QStringList{};
        QTest::newRow("nested capture cancelled")
            << true << QStringList{} << QStringList{"Aufzeichnung abgebrochen nach 10000 Samples"};
    }

    void nested_capture_ends_the_outer_one()
    {
        QFETCH(bool, cancelled);
        QFETCH(QStringList, boxes);
        QFETCH(QStringList, lines);
        QVERIFY(connect_demo());
        set_sample_count(400000);
        // Reads 0 and 1 are the outer capture's, 2 and 3 the nested one's.
        log_->before_read = [&](int index) {
            if (index == 1)
                at_next_boundary([&] { form().Button3->click(); });
        };
        if (cancelled) {
            // Reads go silent from the nested capture's second read, and Esc is posted at the
            // third step of silence.
            log_->silent_from = 3;
            log_->while_silent = [&](int step) {
                if (step == 2)
                    post_gesture(Gesture::Escape);
            };
        } else {
            // The nested capture's second read fails instead, after it has stored one chunk; both
            // rows therefore end with FillPosition at 10000.
            log_->fail_from = 3;
        }

        form().Button3->click();

        QCOMPARE(log_->reads, 4);
        QCOMPARE(program_->dialogs().texts(), boxes);
        QCOMPARE(form().Memo1->lines(), lines);
        QCOMPARE(FillPosition, 10000);
        QVERIFY(!log_->runaway);
    }

    void failed_read_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("triggered");
        // -1 in this column or in fail_from means the hook is not used in that row.
        QTest::addColumn<int>("disconnect_after");  // the read after which Button1 is pressed
        QTest::addColumn<int>("fail_from");
        QTest::addColumn<std::uint32_t>("status");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("box");
        const QString not_connected = QStringLiteral("Aufzeichnung abgebrochen: Es ist kein Gerät verbunden.");
        const QString gone = QStringLiteral(
            "Aufzeichnung abgebrochen: Das Gerät antwortet nicht mehr (getrennt oder ausgesteckt?)");
        QTest::newRow("trigger, never connected") << false << true << -1 << -1 << 0u << 0 << not_connected;
        // Button1 is pressed after read index 2, so three chunks (30000) are kept.
        QTest::newRow("disconnected after 3 chunks") << true << false << 2 << -1 << 0u << 30000 << not_connected;
        // fail_from 2 lets reads 0 and 1 succeed, which keeps 20000; status 7 at read 1 likewise
        // keeps 10000.
        QTest::newRow("I/O error at read 3") << true << false << -1 << 2 << FT_IO_ERROR << 20000 << gone;
        QTest::newRow("triggered, I/O error at the first read") << true << true << -1 << 0 << FT_IO_ERROR << 0 << gone;
        QTest::newRow("status 7 at read 2") << true << false << -1 << 1 << 7u << 10000
                                            << "Aufzeichnung abgebrochen: Lesefehler des Geräts (Status 7)";
    }

    void failed_read()
    {
        QFETCH(bool, connected);
        QFETCH(bool, triggered);
        QFETCH(int, disconnect_after);
        QFETCH(int, fail_from);
        QFETCH(std::uint32_t, status);
        QFETCH(int, stored);
        QFETCH(QString, box);
        // In the row that never connects there is no log, so the capture starts with no device and
        // nothing is received.
        if (connected) {
            QVERIFY(connect_demo());
            set_sample_count(400000);
            log_->fail_from = fail_from;
            log_->fail_status = status;
            log_->before_read = [&](int index) {
                if (index == disconnect_after)
                    at_next_boundary([&] { form().Button1->click(); });
            };
        }

        (triggered ? form().Button4 : form().Button3)->click();

        QCOMPARE(program_->dialogs().texts(), QStringList{box});
        // Every failure box uses the stop icon.
        QCOMPARE(program_->dialogs().boxes[0].icon, tk::BoxIcon::Stop);
        QCOMPARE(FillPosition, stored);
        const QString mismatch = buffer_mismatch(stored);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        QVERIFY(form().Memo1->lines().isEmpty());
        // The window says what the burst holds; the box's text is at hand.
        QCOMPARE(form().capture_status_line->caption(), cancel_line(stored));
        QVERIFY(!form().capture_status_line->toolTip().isEmpty());
        // The tooltip is a prefix of the box text.
        QVERIFY(box.startsWith(form().capture_status_line->toolTip()));
        QVERIFY(form().Panel1->isHidden());
        const QString lanes = lanes_mismatch();
        QVERIFY2(lanes.isEmpty(), qPrintable(lanes));
    }

    void cancel_data()
    {
        QTest::addColumn<bool>("triggered");
        QTest::addColumn<Gesture>("gesture");
        QTest::addColumn<int>("silent_from");
        QTest::addColumn<int>("cancel_at_step");  // steps of 25 ms of silence
        QTest::addColumn<int>("stored");
        // Silent from read 2 keeps 20000; the trigger rows are silent from the start while
        // waiting, so nothing is stored.
        QTest::newRow("Esc during a plain capture") << false << Gesture::Escape << 2 << 4 << 20000;
        QTest::newRow("closing the window") << false << Gesture::CloseWindow << 1 << 0 << 10000;
        QTest::newRow("Esc while waiting for the trigger") << true << Gesture::Escape << 0 << 4 << 0;
        QTest::newRow("click on the waiting panel") << true << Gesture::PanelClick << 0 << 4 << 0;
        // A trigger edge may take long: the capture waits for it until cancelled.
        QTest::newRow("Esc after waiting 30 s for the trigger") << true << Gesture::Escape << 0 << 1199 << 0;
    }

    void cancel()
    {
        QFETCH(bool, triggered);
        QFETCH(Gesture, gesture);
        QFETCH(int, silent_from);
        QFETCH(int, cancel_at_step);
        QFETCH(int, stored);
        QVERIFY(connect_demo());
        set_sample_count(400000);
        log_->silent_from = silent_from;
        // The gesture is posted during one step of silence and is taken at the next step.
        log_->while_silent = [&](int step) {
            if (step == cancel_at_step)
                post_gesture(gesture);
        };

        (triggered ? form().Button4 : form().Button3)->click();

        QVERIFY2(program_->dialogs().boxes.empty(), qPrintable(box_texts()));
        QVERIFY(!log_->runaway);
        // Taken at the next wait step.
        QCOMPARE(log_->silent_ms, static_cast<std::uint32_t>(cancel_at_step + 1) * ReadLog::silent_step_ms);
        QCOMPARE(form().Memo1->lines(),
                 QStringList{QStringLiteral("Aufzeichnung abgebrochen nach %1 Samples").arg(stored)});
        QCOMPARE(FillPosition, stored);
        const QString mismatch = buffer_mismatch(stored);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        QVERIFY(form().Panel1->isHidden());
        const QString lanes = lanes_mismatch();
        QVERIFY2(lanes.isEmpty(), qPrintable(lanes));
    }

    void silence_data()
    {
        QTest::addColumn<bool>("triggered");
        QTest::addColumn<int>("silent_from");
        QTest::addColumn<int>("stored");
        // The trigger row only goes silent after its first chunk; the wait for the edge itself has
        // no 3 s limit, as the 30 s row in cancel shows.
        QTest::newRow("plain, silent from the start") << false << 0 << 0;
        QTest::newRow("plain, silent after 2 chunks") << false << 2 << 20000;
        QTest::newRow("triggered, silent after its first chunk") << true << 1 << 10000;
    }

    void silence()
    {
        QFETCH(bool, triggered);
        QFETCH(int, silent_from);
        QFETCH(int, stored);
        QVERIFY(connect_demo());
        set_sample_count(400000);
        log_->silent_from = silent_from;

        (triggered ? form().Button4 : form().Button3)->click();

        QCOMPARE(program_->dialogs().texts(),
                 QStringList{QStringLiteral(
                     "Aufzeichnung abgebrochen: Das Gerät hat 3 Sekunden lang keine Daten gesendet.")});
        // Silence ends the capture once exactly 3000 ms pass without data, whatever was stored
        // before.
        QCOMPARE(log_->silent_ms, 3000u);
        QCOMPARE(FillPosition, stored);
        const QString mismatch = buffer_mismatch(stored);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        QVERIFY(form().Memo1->lines().isEmpty());
        const QString lanes = lanes_mismatch();
        QVERIFY2(lanes.isEmpty(), qPrintable(lanes));
    }

    void sample_count_changed_during_capture_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("change_after");  // the read after which the list is changed
        QTest::addColumn<int>("new_count");
        QTest::addColumn<int>("stored");
        // Lowered to 10000 after read 2: the 30000 already stored are kept and the capture ends
        // there, after 3 reads.
        QTest::newRow("lowered below what is stored") << 400000 << 2 << 10000 << 30000;
        // Lowered to 50000 after read 1: the capture goes on until 50000, which takes 5 reads.
        QTest::newRow("lowered, not yet reached") << 400000 << 1 << 50000 << 50000;
        // Raised from 100000 to 200000 after read 1: the capture runs on to the new count, 20
        // reads; the last row reaches 400000 in 40 reads.
        QTest::newRow("raised") << 100000 << 1 << 200000 << 200000;
        QTest::newRow("raised to the largest") << 300000 << 5 << 400000 << 400000;
    }

    void sample_count_changed_during_capture()
    {
        QFETCH(int, count);
        QFETCH(int, change_after);
        QFETCH(int, new_count);
        QFETCH(int, stored);
        QVERIFY(connect_demo());
        set_sample_count(count);
        log_->before_read = [&](int index) {
            if (index == change_after)
                at_next_boundary([&] { set_sample_count(new_count); });
        };

        form().Button3->click();

        // The global count follows the list, and the reads match what is stored: stored / chunk.
        QCOMPARE(SampleCount, new_count);
        QCOMPARE(log_->reads, stored / chunk);
        QCOMPARE(FillPosition, stored);
        const QString mismatch = buffer_mismatch(stored);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        QCOMPARE(form().Memo1->lines().size(), 1);
        QVERIFY(form().Memo1->lines()[0].startsWith(QStringLiteral("Geschwindigkeit: ")));
        QVERIFY2(program_->dialogs().boxes.empty(), qPrintable(box_texts()));
    }

    void demo_trigger_starts_on_its_edge_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<bool>("rising");
        QTest::addColumn<bool>("paced");
        // 2 pacings × 8 channels × 2 edges give 32 rows.
        for (bool paced : {false, true}) {
            const char* pacing = paced ? "paced, slow panel" : "unpaced";
            for (int channel = 1; channel <= 8; ++channel) {
                QTest::addRow("%s, Kanal %d, low to high", pacing, channel) << channel << true << paced;
                QTest::addRow("%s, Kanal %d, high to low", pacing, channel) << channel << false << paced;
            }
        }
    }

    void demo_trigger_starts_on_its_edge()
    {
        QFETCH(int, channel);
        QFETCH(bool, rising);
        QFETCH(bool, paced);
        // Paced on a clock that moves only when the device sleeps or the
        // waiting panel shows, which takes 5 ms: the analyser meets its edge
        // while the window is still busy with the panel.
        const auto line_clock = std::make_shared<SteppedClock>();
        QVERIFY(paced ? connect_through(demo::make_backend(1, true, line_clock)) : connect_demo());
        // Each time the waiting panel shows, the line clock moves 5 ms, so the demo passes time
        // while the window is still busy with the panel.
        EventAction slow_panel(form().Panel1, QEvent::Show, [&] { line_clock->sleep_for(std::chrono::milliseconds(5)); });
        set_sample_count(10000);
        // The tick passed for the checkbox is the rising flag: ticked selects the low-to-high
        // edge.
        choose_trigger(channel - 1, rising);

        // The second triggered capture of the session starts on its edge as
        // the first one does: nothing the demo sent before its command leads.
        std::uint64_t previous_start = 0;
        for (int capture = 1; capture <= 2; ++capture) {
            // The second capture checks that nothing sent before its command ends up at the front
            // of the burst.
            form().Button4->click();

            QVERIFY2(program_->dialogs().boxes.empty(), qPrintable(box_texts()));
            const char command[] = {0x41, char(rising ? 1 : 0), char(channel)};
            // Writes accumulate over the session: after capture 2 the log holds the 3-byte command
            // twice.
            QCOMPARE(log_->written, QByteArray(command, 3).repeated(capture));
            QCOMPARE(FillPosition, 10000);
            // Where in the demo signals the burst starts: the one place that
            // matches it whole (every channel has both edges within 131072 samples).
            const std::uint8_t* burst = SampleBuffer + 1;
            std::vector<std::uint64_t> starts;
            // The search begins just after the previous start, so the second burst must lie later
            // in the demo signal than the first.
            for (std::uint64_t p = previous_start + 1; p <= previous_start + 262144; ++p) {
                int i = 0;
                // Counts how many of the 10000 burst bytes match the demo signal from position p
                // onward; only a full match is kept.
                while (i < 10000 && demo::signal_byte(p + std::uint64_t(i)) == burst[i])
                    ++i;
                if (i == 10000)
                    starts.push_back(p);
            }
            QCOMPARE(starts.size(), std::size_t(1));
            // For example, channel 3 gives bit 0x04.
            const std::uint8_t bit = std::uint8_t(1u << (channel - 1));
            const bool level = demo::signal_byte(starts[0]) & bit;
            // The level at the start must be the new one and the sample before it the old one, so
            // the burst begins exactly on the edge.
            const bool before = demo::signal_byte(starts[0] - 1) & bit;
            QCOMPARE(level, rising);
            QCOMPARE(before, !rising);
            previous_start = starts[0];
        }
    }
};

// Builds the test program's main, which runs each private slot, with its data rows, between init()
// and cleanup().
QTEST_MAIN(TestCapture)
#include "capture_test.moc"
