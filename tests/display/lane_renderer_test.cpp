/*
 * Renders every lane with render_lane from the lists, counts and planes_ that the TestDisplay
 * fixture builds, and checks it pixel for pixel against reference_lane::draw, which draws the same
 * records one by one on a tk::Canvas. The data rows cross seven bursts (Toggling to
 * ColumnBoundary), two sample counts, four zoom values and three position bar places, 168 rows in
 * all.
 */
#include "test_display.h"

#include "bursts.h"
#include "reference_lane.h"
#include "tests/support/lane_picture.h"

#include "display/lane_renderer.h"
#include "display/view.h"

#include <QTest>

namespace {

// The position bar's places: its left end, the middle and its maximum.
enum class BarAt { Start, Middle, Maximum };

// One colour per channel; each lane is drawn over a black blank.
const QRgb lane_colours[channel_count] = {
    qRgb(13, 13, 13),  qRgb(160, 118, 76), qRgb(180, 67, 49), qRgb(234, 117, 22),
    qRgb(225, 220, 15), qRgb(131, 156, 73), qRgb(68, 105, 157), qRgb(107, 85, 132)};

QString bar_name(BarAt at)
{
    switch (at) {
    case BarAt::Start: return QStringLiteral("bar at 0");
    case BarAt::Middle: return QStringLiteral("bar in the middle");
    case BarAt::Maximum: return QStringLiteral("bar at maximum");
    }
    return {};
}

}  // namespace

void TestDisplay::renderer_matches_the_literal_drawing_data()
{
    QTest::addColumn<int>("burst");
    QTest::addColumn<int>("sample_count");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("bar_at");
    for (int burst = 0; burst <= int(Burst::ColumnBoundary); ++burst) {
        for (const int n : {10000, 400000}) {
            for (const int zoom : {0, 50, 91, 100}) {
                for (const BarAt at : {BarAt::Start, BarAt::Middle, BarAt::Maximum}) {
                    const QString row = QStringLiteral("%1, N=%2, zoom %3, %4")
                                            .arg(bursts::name(Burst(burst)))
                                            .arg(n)
                                            .arg(zoom)
                                            .arg(bar_name(at));
                    QTest::newRow(qPrintable(row)) << burst << n << zoom << int(at);
                }
            }
        }
    }
}

// Every lane, the shorter last one included, must come out pixel for pixel
// as the record-by-record drawing through the canvas.
void TestDisplay::renderer_matches_the_literal_drawing()
{
    QFETCH(int, burst);
    QFETCH(int, sample_count);
    QFETCH(int, zoom);
    QFETCH(int, bar_at);
    build(burst, sample_count);

    // width is the number of samples in view at this zoom. The bar's maximum makes the last view
    // end on sample N, floored at 0: if width were 10000 at N=400000, the maximum would be 390001
    // and the middle 195000.
    const std::int32_t width = window_width_for_zoom(sample_count, zoom);
    const std::int32_t bar_maximum = std::max(sample_count - width + 1, 0);
    const std::int32_t view_start = BarAt(bar_at) == BarAt::Start    ? 0
                                    : BarAt(bar_at) == BarAt::Middle ? bar_maximum / 2
                                                                     : bar_maximum;
    // lane_width columns show width samples, so this can be fractional.
    const double samples_per_pixel = double(width) / lane_width;

    for (int c = 0; c < channel_count; ++c) {
        const QImage blank = lane_picture::blanked(lane_height(c), qRgb(0, 0, 0));
        QImage expected = blank.copy();
        tk::Canvas canvas(expected);
        reference_lane::draw(canvas, QColor(lane_colours[c]), lists_[c], counts_[c], view_start, samples_per_pixel);
        QImage actual = blank.copy();
        render_lane(actual, lane_colours[c], lists_[c], counts_[c], planes_[c], {view_start, samples_per_pixel});

        // The reference drawing must differ from the blank, so that an empty drawing on both sides
        // cannot pass the comparison below.
        QVERIFY2(lane_picture::compare(expected, blank).count > 0,
                 qPrintable(QStringLiteral("channel %1: nothing drawn").arg(c)));
        const lane_picture::Difference difference = lane_picture::compare(actual, expected);
        QVERIFY2(difference.count == 0,
                 qPrintable(QStringLiteral("channel %1: %2").arg(c).arg(difference.describe())));
    }
}
