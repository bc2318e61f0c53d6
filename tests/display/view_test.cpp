/*
 * Checks how a zoom setting becomes a window width in samples and how a sample position becomes a
 * lane column.
 */
#include "test_display.h"

#include "display/sample_buffer.h"
#include "display/view.h"

#include <QTest>

void TestDisplay::window_width_data()
{
    QTest::addColumn<int>("sample_count");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("width");
    for (const std::int32_t n : sample_count_choices) {
        // Zoom 0 shows 50 samples for every N and zoom 100 all N; the rows between fit about 50 ×
        // (N / 50)^(zoom / 100), e.g. N = 10000 at zoom 50 gives √500000 ≈ 707.
        QTest::newRow(qPrintable(QStringLiteral("zoom 0, N=%1").arg(n))) << int(n) << 0 << 50;
        QTest::newRow(qPrintable(QStringLiteral("zoom 100, N=%1").arg(n))) << int(n) << 100 << int(n);
    }
    QTest::newRow("N=10000, zoom 50") << 10000 << 50 << 707;
    QTest::newRow("N=10000, zoom 1") << 10000 << 1 << 53;
    QTest::newRow("N=400000, zoom 50") << 400000 << 50 << 4472;
    QTest::newRow("N=400000, zoom 91") << 400000 << 91 << 178148;
    QTest::newRow("N=300000, zoom 99") << 300000 << 99 << 275004;
}

void TestDisplay::window_width()
{
    QFETCH(int, sample_count);
    QFETCH(int, zoom);
    QFETCH(int, width);
    QCOMPARE(window_width_for_zoom(sample_count, zoom), width);
}

void TestDisplay::lane_x_rounds_half_to_even_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("view_start");
    QTest::addColumn<double>("samples_per_pixel");
    QTest::addColumn<int>("x");
    // Columns are (position − view_start) / samples_per_pixel rounded half to even: 3 / 2 = 1.5
    // goes up to 2, while 5 / 2 = 2.5 goes down to 2.
    QTest::newRow("1.5 up to 2") << 3 << 0 << 2.0 << 2;
    QTest::newRow("2.5 down to 2") << 5 << 0 << 2.0 << 2;
    QTest::newRow("3.5 up to 4") << 7 << 0 << 2.0 << 4;
    QTest::newRow("0.5 down to 0") << 1 << 0 << 2.0 << 0;
    QTest::newRow("-0.5 up to 0") << 0 << 1 << 2.0 << 0;
    QTest::newRow("-2.5 up to -2") << 0 << 5 << 2.0 << -2;
    QTest::newRow("-3.5 down to -4") << 3 << 10 << 2.0 << -4;
    QTest::newRow("view start subtracted") << 107 << 100 << 2.0 << 4;
    // With samples_per_pixel = 400000 / 467 ≈ 856.5, sample 1 lands at about 0.0012, column 0, and
    // sample 400,000 at exactly column 467.
    QTest::newRow("below half") << 1 << 0 << 400000.0 / 467 << 0;
    QTest::newRow("last sample of the full view") << 400000 << 0 << 400000.0 / 467 << 467;
    QTest::newRow("zoom 0") << 1 << 0 << 50.0 / 467 << 9;
    // Columns far outside the view come back unclamped: 400000 × 467 / 50 = 3,736,000.
    QTest::newRow("zoomed far right") << 400000 << 0 << 50.0 / 467 << 3736000;
}

void TestDisplay::lane_x_rounds_half_to_even()
{
    QFETCH(int, position);
    QFETCH(int, view_start);
    QFETCH(double, samples_per_pixel);
    QFETCH(int, x);
    QCOMPARE(lane_x(position, view_start, samples_per_pixel), x);
}
