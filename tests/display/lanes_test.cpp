// The lanes as the main window draws them: whole pictures after first show,
// redraws, a lowered sample count, zoom, and blanking.
#include "bursts.h"
#include "tests/support/lane_picture.h"
#include "tests/support/recording_dialogs.h"

#include "display/sample_buffer.h"
#include "display/view.h"
#include "shell/main_window.h"
#include "toolkit/combo_box.h"
#include "toolkit/image.h"
#include "toolkit/scroll_bar.h"
#include "shell/program.h"

#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// The lane that draws channel c.
QImage lane_of(const TForm1& form, int c)
{
    return form.lanes()[std::size_t(c)].control->picture();
}

QRgb colour_of(const TForm1& form, int c)
{
    return form.lanes()[std::size_t(c)].color.rgb() & RGB_MASK;
}

int height_of(int c)
{
    return lane_height(c);
}

}  // namespace

class TestLanes : public QObject {
    Q_OBJECT

    std::unique_ptr<test_support::RecordingDialogs> dialogs_;
    std::unique_ptr<ProgramWindows> windows_;

    TForm1& form() { return *windows_->main; }
    void show_main() { windows_->main->show(); }

private slots:
    void init()
    {
        std::fill(std::begin(SampleBuffer), std::end(SampleBuffer), 0);
        dialogs_ = std::make_unique<test_support::RecordingDialogs>();
        windows_ = create_windows();
    }

    void cleanup()
    {
        QVERIFY2(dialogs_->boxes.empty(), qPrintable(dialogs_->texts().join(QLatin1Char('|'))));
        windows_.reset();
        dialogs_.reset();
    }

    void lane_pictures_data()
    {
        QTest::addColumn<int>("high_channels");  // bit c: channel c high from sample 1
        QTest::addColumn<bool>("lower_to_10000");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<int>("x_first");  // x of sample 1
        QTest::addColumn<int>("x_last");   // x of sample N

        QTest::newRow("flat low, full view: closing stroke clipped") << 0x00 << false << 100 << 0 << 467;
        QTest::newRow("flat low, N lowered to 10000, W kept") << 0x00 << true << 100 << 0 << 12;
        QTest::newRow("high from sample 1, full view") << 0x35 << false << 100 << 0 << 467;
        QTest::newRow("high from sample 1, zoom 0") << 0x35 << false << 0 << 9 << 3736000;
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
        std::fill(SampleBuffer + 1, SampleBuffer + 400001, std::uint8_t(high_channels));
        if (lower_to_10000)
            form().ComboBox2->user_choose(0);
        form().NeuZeichnen1->trigger();
        if (zoom != form().ScrollBar2->position())
            form().ScrollBar2->user_drag(zoom);

        for (int c = 0; c < channel_count; ++c) {
            const QRgb colour = colour_of(form(), c);
            QImage expected = lane_picture::blanked(height_of(c), colour);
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

    void blanking_a_drawn_lane_keeps_its_colour_at_the_left_edge()
    {
        show_main();
        form().clear_all();
        for (int c = 0; c < channel_count; ++c) {
            const QImage expected = lane_picture::blanked(height_of(c), colour_of(form(), c));
            const lane_picture::Difference difference = lane_picture::compare(lane_of(form(), c), expected);
            QVERIFY2(difference.count == 0, qPrintable(QStringLiteral("lane %1: %2").arg(c).arg(difference.describe())));
        }
    }

    void blanking_a_never_drawn_lane_leaves_a_black_edge()
    {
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
        const std::vector<std::int32_t> full_counts(std::begin(form().EdgeCounts), std::end(form().EdgeCounts));

        form().ComboBox2->user_choose(0);  // "10000"
        QCOMPARE(SampleCount, 10000);
        form().NeuZeichnen1->trigger();
        for (int c = 0; c < channel_count; ++c) {
            const std::int32_t count = form().EdgeCounts[c];
            QVERIFY(count < full_counts[std::size_t(c)]);
            QCOMPARE(form().EdgeLists[c][count].Position, 10000);
            QVERIFY(form().EdgeLists[c][count - 1].Position < 10000);
        }

        form().ComboBox2->user_choose(5);  // "400000"
        QCOMPARE(SampleCount, 400000);
        form().NeuZeichnen1->trigger();
        for (int c = 0; c < channel_count; ++c) {
            QCOMPARE(form().EdgeCounts[c], full_counts[std::size_t(c)]);
            QCOMPARE(lane_of(form(), c), full[c]);
        }
    }
};

QTEST_MAIN(TestLanes)
#include "lanes_test.moc"
