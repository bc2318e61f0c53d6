// The lanes as the main window draws them: whole pictures after first show,
// redraws, a lowered sample count, zoom, and blanking.
#include "bursts.h"
#include "reference_lane.h"
#include "tests/support/lane_picture.h"
#include "tests/support/program_fixture.h"

#include "display/sample_buffer.h"
#include "display/view.h"
#include "shell/main_window.h"
#include "toolkit/combo_box.h"
#include "toolkit/image.h"
#include "toolkit/scroll_bar.h"
#include "shell/program.h"

#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <memory>

namespace {

// The lane that draws channel c.
QImage lane_of(const TForm1& form, int c)
{
    // Reading the picture is one of the points where queued lane drawing takes place, as the
    // queued-drawing test relies on.
    return form.lanes()[std::size_t(c)].control->picture();
}

QRgb colour_of(const TForm1& form, int c)
{
    // Alpha is masked off so only red, green and blue take part in comparisons.
    return form.lanes()[std::size_t(c)].color.rgb() & RGB_MASK;
}

int height_of(int c)
{
    return lane_height(c);
}

// One notch of the mouse wheel over a control: towards the right for +1.
void wheel_notch(QWidget* widget, int direction)
{
    // Wheel deltas come in eighths of a degree, 120 to a notch; a negative vertical delta is used
    // for +1, towards the right.
    const QPointF at = QRectF(widget->rect()).center();
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120 * direction), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// Lane c as every record drawn as its own lines right after a blanking, in
// the current view.
QImage literal_lane(const TForm1& form, int c)
{
    // Unlike a never-drawn lane, the blank starts from the lane's own colour; ViewStart and
    // SamplesPerPixel are the globals describing the current view.
    const QColor colour = form.lanes()[std::size_t(c)].color;
    QImage expected = lane_picture::blanked(height_of(c), colour.rgb() & RGB_MASK);
    tk::Canvas canvas(expected);
    reference_lane::draw(canvas, colour, form.EdgeLists[c], form.EdgeCounts[c], ViewStart, SamplesPerPixel);
    return expected;
}

}  // namespace

class TestLanes : public QObject {
    Q_OBJECT

    std::unique_ptr<test_support::ProgramFixture> program_;

    TForm1& form() { return program_->main(); }
    void show_main() { program_->windows().main->show(); }

private slots:
    void init()
    {
        // A fresh program for each test, so no window, bar position or sample count carries over.
        program_ = std::make_unique<test_support::ProgramFixture>();
    }

    void cleanup()
    {
        // No test may end with a message box raised; if one was, their texts joined by | become
        // the failure message.
        QVERIFY2(program_->dialogs().boxes.empty(), qPrintable(program_->dialogs().texts().join(QLatin1Char('|'))));
        program_.reset();
    }

    void lane_pictures_data()
    {
        QTest::addColumn<int>("high_channels");  // bit c: channel c high from sample 1
        QTest::addColumn<bool>("lower_to_10000");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<int>("x_first");  // x of sample 1
        QTest::addColumn<int>("x_last");   // x of sample N

        // At zoom 100 sample N falls on x 467, past the drawn columns, which is why the closing
        // stroke is clipped.
        QTest::newRow("flat low, full view: closing stroke clipped") << 0x00 << false << 100 << 0 << 467;
        // W stays at the 400000 samples of the full view, so the 10000 remaining samples reach
        // only column 12.
        QTest::newRow("flat low, N lowered to 10000, W kept") << 0x00 << true << 100 << 0 << 12;
        QTest::newRow("high from sample 1, full view") << 0x35 << false << 100 << 0 << 467;
        // At zoom 0 a few samples span many columns: sample 1 is at x 9 and sample N far past the
        // lane's right edge.
        QTest::newRow("high from sample 1, zoom 0") << 0x35 << false << 0 << 9 << 3736000;
        // 0xCA sets exactly the channels 0x35 leaves low, so between the two rows every channel is
        // drawn high once.
        QTest::newRow("high from sample 1, N lowered to 10000") << 0xCA << true << 100 << 0 << 12;
    }

    void lane_pictures()
    {
        QFETCH(int, high_channels);
        QFETCH(bool, lower_to_10000);
        QFETCH(int, zoom);
        QFETCH(int, x_first);
        QFETCH(int, x_last);

        show_main();
        // Samples 1..400000 all get the same byte, so channel c is flat from sample 1 at the level
        // of bit c.
        std::fill(SampleBuffer + 1, SampleBuffer + 400001, std::uint8_t(high_channels));
        // Choice 0 of the sample count box is 10000.
        if (lower_to_10000)
            form().ComboBox2->user_choose(0);
        form().NeuZeichnen1->trigger();
        if (zoom != form().ScrollBar2->position())
            form().ScrollBar2->user_drag(zoom);

        for (int c = 0; c < channel_count; ++c) {
            const QRgb colour = colour_of(form(), c);
            QImage expected = lane_picture::blanked(height_of(c), colour);
            // A high channel leaves the low line at x_first with a stroke; every lane, high or
            // not, ends in the closing stroke at x_last.
            if (high_channels & (1 << c)) {
                lane_picture::run(expected, lane_picture::low_y, 0, x_first, colour);
                lane_picture::stroke(expected, x_first, colour);
                lane_picture::run(expected, lane_picture::high_y, x_first, x_last, colour);
            } else {
                lane_picture::run(expected, lane_picture::low_y, 0, x_last, colour);
            }
            lane_picture::stroke(expected, x_last, colour);
            const lane_picture::Difference difference = lane_picture::compare(lane_of(form(), c), expected);
            QVERIFY2(difference.count == 0, qPrintable(QStringLiteral("lane %1: %2").arg(c).arg(difference.describe())));
        }
    }

    // The user's steps through the bars, each a handler running the view
    // sequence once or (zoom moving the position bar) twice; the lanes as
    // read and as painted must be the literal drawing of the final view.
    void lanes_follow_zoom_and_scroll_data()
    {
        QTest::addColumn<int>("burst");
        QTest::addColumn<QString>("steps");  // z<zoom>, p<position>, pmax, w<notches on the zoom bar>
        QTest::addColumn<bool>("zoom_moves_position_bar");

        for (const Burst burst : {Burst::Random, Burst::Counter, Burst::Toggling, Burst::ColumnBoundary}) {
            const QString name = bursts::name(burst);
            QTest::newRow(qPrintable(name + ", full view")) << int(burst) << QString() << false;
            QTest::newRow(qPrintable(name + ", zoom 0 in the middle")) << int(burst) << "z0 p200000" << false;
            QTest::newRow(qPrintable(name + ", back to full view from the end"))
                << int(burst) << "z50 pmax z100" << true;
            QTest::newRow(qPrintable(name + ", wheel to full view from the end"))
                << int(burst) << "z98 pmax w1 w1" << true;
            QTest::newRow(qPrintable(name + ", wheel away from full view")) << int(burst) << "w-1 w-1 p17" << false;
        }
    }

    void lanes_follow_zoom_and_scroll()
    {
        QFETCH(int, burst);
        QFETCH(QString, steps);
        QFETCH(bool, zoom_moves_position_bar);

        show_main();
        // The painted check grabs the widget, so it must be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&form()));
        bursts::fill(Burst(burst), SampleBuffer);
        form().NeuZeichnen1->trigger();
        int position_before_last_zoom = -1;
        for (const QString& step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString argument = step.mid(1);
            if (step.startsWith(QLatin1Char('z'))) {
                // The position is noted before each zoom step, so the last zoom's effect on the
                // position bar can be checked at the end.
                position_before_last_zoom = form().ScrollBar1->position();
                form().ScrollBar2->user_drag(argument.toInt());
            } else if (step == QLatin1String("pmax")) {
                form().ScrollBar1->user_step(QAbstractSlider::SliderToMaximum);
            } else if (step.startsWith(QLatin1Char('p'))) {
                form().ScrollBar1->user_drag(argument.toInt());
            } else if (step.startsWith(QLatin1Char('w'))) {
                position_before_last_zoom = form().ScrollBar1->position();
                wheel_notch(form().ScrollBar2, argument.toInt());
            }
        }
        // In the rows that zoom back out from the end of the data, the last zoom must have moved
        // the position bar to the left.
        if (zoom_moves_position_bar)
            QVERIFY(form().ScrollBar1->position() < position_before_last_zoom);

        for (int c = 0; c < channel_count; ++c) {
            const QImage expected = literal_lane(form(), c);
            const QImage painted = form().lanes()[std::size_t(c)].control->grab().toImage().convertToFormat(
                QImage::Format_RGB32);
            // The picture read from the control and the one grabbed from the widget must both
            // equal the literal drawing.
            for (const auto& [what, picture] : {std::pair{"read", lane_of(form(), c)}, std::pair{"painted", painted}}) {
                const lane_picture::Difference difference = lane_picture::compare(picture, expected);
                QVERIFY2(difference.count == 0,
                         qPrintable(QStringLiteral("lane %1 %2: %3").arg(c).arg(what).arg(difference.describe())));
            }
        }
    }

    // Lane drawing waits until the lanes are read or shown; lists rebuilt
    // before that must not change what was drawn from the old ones.
    void queued_lane_drawing_keeps_the_lists_it_was_queued_with()
    {
        show_main();
        bursts::fill(Burst::Random, SampleBuffer);
        form().NeuZeichnen1->trigger();
        QList<QImage> drawn;
        for (int c = 0; c < channel_count; ++c)
            drawn << lane_of(form(), c);

        form().view_sequence();  // queued, not drawn yet
        bursts::fill(Burst::Toggling, SampleBuffer);
        // Refills the buffer and rebuilds the lists while drawing is still queued; reading each
        // lane afterwards must still give the random burst's pictures.
        form().prepaire_data();
        for (int c = 0; c < channel_count; ++c)
            QCOMPARE(lane_of(form(), c), drawn[c]);
    }

    void blanking_a_drawn_lane_keeps_its_colour_at_the_left_edge()
    {
        show_main();
        // Showing has drawn the lanes, so clearing all must blank each one with its own colour at
        // the left edge.
        form().clear_all();
        for (int c = 0; c < channel_count; ++c) {
            const QImage expected = lane_picture::blanked(height_of(c), colour_of(form(), c));
            const lane_picture::Difference difference = lane_picture::compare(lane_of(form(), c), expected);
            QVERIFY2(difference.count == 0, qPrintable(QStringLiteral("lane %1: %2").arg(c).arg(difference.describe())));
        }
    }

    void blanking_a_never_drawn_lane_leaves_a_black_edge()
    {
        // The window is never shown here, so each blanking meets a lane never drawn and the
        // expected edge is black.
        for (int c = 0; c < channel_count; ++c) {
            form().clear_disp(form().lanes()[std::size_t(c)].control);
            const QImage expected = lane_picture::blanked(height_of(c), qRgb(0, 0, 0));
            const lane_picture::Difference difference = lane_picture::compare(lane_of(form(), c), expected);
            QVERIFY2(difference.count == 0, qPrintable(QStringLiteral("lane %1: %2").arg(c).arg(difference.describe())));
        }
    }

    // The bytes past a lowered sample count stay in the buffer and come back
    // with the next redraw at the higher count.
    void redraws_follow_the_sample_count()
    {
        show_main();
        bursts::fill(Burst::Random, SampleBuffer);
        form().NeuZeichnen1->trigger();
        QList<QImage> full;
        for (int c = 0; c < channel_count; ++c)
            full << lane_of(form(), c);
        // Edge counts at the full 400000, to compare against after lowering and raising the count.
        const std::vector<std::int32_t> full_counts(std::begin(form().EdgeCounts), std::end(form().EdgeCounts));

        form().ComboBox2->user_choose(0);  // "10000"
        QCOMPARE(SampleCount, 10000);
        form().NeuZeichnen1->trigger();
        for (int c = 0; c < channel_count; ++c) {
            const std::int32_t count = form().EdgeCounts[c];
            QVERIFY(count < full_counts[std::size_t(c)]);
            // At 10000 each list's last record lies on sample 10000 and the one before it earlier,
            // whether that last record is an edge or a closing record.
            QCOMPARE(form().EdgeLists[c][count].Position, 10000);
            QVERIFY(form().EdgeLists[c][count - 1].Position < 10000);
        }

        form().ComboBox2->user_choose(5);  // "400000"
        QCOMPARE(SampleCount, 400000);
        form().NeuZeichnen1->trigger();
        for (int c = 0; c < channel_count; ++c) {
            // Back at 400000 the counts and pictures must equal the first ones, since the buffer
            // was never refilled.
            QCOMPARE(form().EdgeCounts[c], full_counts[std::size_t(c)]);
            QCOMPARE(lane_of(form(), c), full[c]);
        }
    }
};

QTEST_MAIN(TestLanes)
#include "lanes_test.moc"
