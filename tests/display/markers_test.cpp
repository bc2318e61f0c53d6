/*
 * Table-driven checks of the "Marker" box read-outs and of turning a screen column into a sample
 * number. Each _data slot adds named rows, and QTest passes them one by one through QFETCH to the
 * slot of the same name.
 */
#include "test_display.h"

#include "display/markers.h"

#include <QTest>

// The read-outs of the "Marker" box: bare captions unless both markers are
// set, the order of the markers does not matter, no frequency for no time.
void TestDisplay::marker_read_outs_data()
{
    QTest::addColumn<int>("a");  // 0: not set
    QTest::addColumn<int>("b");
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("delta");
    QTest::addColumn<QString>("frequency");
    QTest::newRow("none") << 0 << 0 << analyser_rate_hz << "Delta ms:" << "Freq. Hz:";
    QTest::newRow("only A") << 100 << 0 << analyser_rate_hz << "Delta ms:" << "Freq. Hz:";
    QTest::newRow("only B") << 0 << 100 << analyser_rate_hz << "Delta ms:" << "Freq. Hz:";
    // The expected texts imply 272,727 Hz: 100 samples are 100 / 272727 s ≈ 0.3667 ms and 272727 /
    // 100 ≈ 2,727.27 Hz, written with "." for thousands and "," for decimals.
    QTest::newRow("one period of 100") << 51 << 151 << analyser_rate_hz << "Delta ms: 0,3667" << "Freq. Hz: 2.727,27";
    QTest::newRow("B before A") << 151 << 51 << analyser_rate_hz << "Delta ms: 0,3667" << "Freq. Hz: 2.727,27";
    QTest::newRow("one sample") << 7 << 8 << analyser_rate_hz << "Delta ms: 0,0037" << "Freq. Hz: 272.727,00";
    QTest::newRow("the same sample") << 9 << 9 << analyser_rate_hz << "Delta ms: 0,0000" << "Freq. Hz:";
    // 399,999 samples apart give about 1,466.66 ms, so the thousands point shows in the delta as
    // well.
    QTest::newRow("the whole burst") << 1 << 400000 << analyser_rate_hz << "Delta ms: 1.466,6645" << "Freq. Hz: 0,68";
    QTest::newRow("a file's 1 MHz") << 21 << 61 << 1e6 << "Delta ms: 0,0400" << "Freq. Hz: 25.000,00";
}

void TestDisplay::marker_read_outs()
{
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(double, rate);
    QFETCH(QString, delta);
    QFETCH(QString, frequency);
    Markers markers;
    // A zero in a row leaves that marker as a default Markers holds it, which the rows treat as
    // not set.
    if (a)
        markers.a = a;
    if (b)
        markers.b = b;
    QCOMPARE(delta_read_out(markers, rate), delta);
    QCOMPARE(frequency_read_out(markers, rate), frequency);
}

void TestDisplay::sample_at_column_stays_in_the_burst_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("view_start");
    QTest::addColumn<double>("samples_per_pixel");
    QTest::addColumn<int>("sample");
    // 100 + 28 × 0.107 = 102.996, the nearest sample being 103; zoomed out, 233 × 400000 / 467 ≈
    // 199,571.7 gives 199,572.
    QTest::newRow("nearest sample, zoomed in") << 28.0 << 100 << 0.107 << 103;
    QTest::newRow("nearest sample, zoomed out") << 233.0 << 0 << 400000.0 / 467 << 199572;
    // Results below 1 or past the burst length passed as the last argument (400,000) are held at 1
    // and 400,000, and a zero samples_per_pixel maps column 10 to sample 1.
    QTest::newRow("before sample 1") << 0.0 << 0 << 0.107 << 1;
    QTest::newRow("past the burst's end") << 466.0 << 399990 << 1.0 << 400000;
    QTest::newRow("no view yet") << 10.0 << 0 << 0.0 << 1;
}

void TestDisplay::sample_at_column_stays_in_the_burst()
{
    QFETCH(double, x);
    QFETCH(int, view_start);
    QFETCH(double, samples_per_pixel);
    QFETCH(int, sample);
    QCOMPARE(sample_at_column(x, view_start, samples_per_pixel, 400000), sample);
}
