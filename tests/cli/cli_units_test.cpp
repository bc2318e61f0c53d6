// The measurements of zelvorant-cli's info command and the capture's
// terminal lines, without the program.
#include "measurements.h"
#include "progress.h"
#include "quantities.h"

#include <QTest>

namespace {

// Levels of one channel (bit 0) as sample bytes.
QByteArray levels(const QString& pattern)
{
    QByteArray bytes;
    // Each character of the pattern becomes one sample byte: '1' gives 0x01 and any other
    // character gives 0x00, so only bit 0 is ever set and channel 0 sees the pattern.
    for (const QChar c : pattern)
        bytes.append(c == QLatin1Char('1') ? '\x01' : '\x00');
    return bytes;
}

// Builds head, then unit repeated `times` times, then tail, as levels; repeated("01", 2, "1", "0")
// gives the pattern 101010, six samples.
QByteArray repeated(const QString& unit, int times, const QString& head = {}, const QString& tail = {})
{
    return levels(head + unit.repeated(times) + tail);
}

std::span<const std::uint8_t> bytes_of(const QByteArray& data)
{
    // The span points into the array's own storage without copying, so it stays valid only while
    // that QByteArray lives unchanged; the callers use it within one full expression or while the
    // array is in scope.
    return {reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())};
}

}  // namespace

// Each private slot is one QtTest case; a slot ending in _data fills the table of rows that the
// slot of the same name without it reads through QFETCH, once per row.
class CliUnitsTest : public QObject {
    Q_OBJECT

private slots:
    void channel_figures_data();
    void channel_figures();
    void channel_is_its_bit();
    void empty_burst();
    void durations_data();
    void durations();
    void progress_lines_data();
    void progress_lines();
    void armed_lines();
    void figures_over_blocks();
    void typed_numbers_data();
    void typed_numbers();
};

void CliUnitsTest::channel_figures_data()
{
    // Columns of one row: the sample bytes, the expected first level, edge count, percentage of
    // high samples, period in samples, duty, and the count, shortest and longest of the high and
    // low pulses.
    QTest::addColumn<QByteArray>("burst");
    QTest::addColumn<int>("start");
    QTest::addColumn<qint64>("edges");
    QTest::addColumn<double>("high_percent");
    QTest::addColumn<double>("period");  // -1: not periodic
    QTest::addColumn<double>("duty");
    QTest::addColumn<QList<qint64>>("high");  // count, shortest, longest
    QTest::addColumn<QList<qint64>>("low");

    // 1000 samples alternate, starting low: 999 edges, and rising edges at 1, 3 ... 999 give a
    // period of 2. The first low run (sample 0) and the last high run (sample 999) touch the ends
    // and are not counted, which leaves 499 pulses of each level.
    QTest::newRow("toggling every sample") << repeated("01", 500) << 0 << qint64(999) << 50.0 << 2.0 << 0.5
                                           << QList<qint64>{499, 1, 1} << QList<qint64>{499, 1, 1};
    // 237 samples with 37 high give 2 edges and only one rising edge, so there is no period; both
    // low runs touch an end, so no low pulse is counted.
    QTest::newRow("single pulse") << levels(QString(100, '0') + QString(37, '1') + QString(100, '0')) << 0
                                  << qint64(2) << 100.0 * 37 / 237 << -1.0 << 0.0 << QList<qint64>{1, 37, 37}
                                  << QList<qint64>{0, 0, 0};
    // Without an edge there is neither a period nor a pulse; the start level follows the first
    // sample, 0 here and 1 in the next row.
    QTest::newRow("all low") << levels(QString(50, '0')) << 0 << qint64(0) << 0.0 << -1.0 << 0.0
                             << QList<qint64>{0, 0, 0} << QList<qint64>{0, 0, 0};
    QTest::newRow("all high") << levels(QString(50, '1')) << 1 << qint64(0) << 100.0 << -1.0 << 0.0
                              << QList<qint64>{0, 0, 0} << QList<qint64>{0, 0, 0};
    // Starts high in the middle of a pulse: the first run is cut, not a pulse.
    QTest::newRow("clock 1:3, cut at both ends") << repeated("0111", 4, "11", "0") << 1 << qint64(9)
                                                 << 100.0 * 14 / 19 << 4.0 << 0.75 << QList<qint64>{4, 3, 3}
                                                 << QList<qint64>{4, 1, 1};
    // A clock at 2/7 of the rate: periods of 3 and 4 samples, from the first
    // rising edge (1) to the last (67) 19 periods.
    QTest::newRow("periods 3 and 4") << repeated("0110111", 10) << 0 << qint64(39) << 100.0 * 50 / 70 << 66.0 / 19
                                     << 47.0 / 66 << QList<qint64>{19, 2, 3} << QList<qint64>{19, 1, 1};
    // A 1 MHz clock sampled at 12 MHz, its rising edges 11, 12 or 13 samples
    // apart (mean 12.002): one sample of jitter is sampling, not irregularity.
    {
        // One low sample, then 500 pulses of 6 high samples each followed by gap - 6 low ones,
        // then one closing high sample: 6003 samples, 3001 of them high. Rising edges at 1 and
        // 6002 span 6001 samples over 500 periods, 12.002 each; duty is the 3000 high samples
        // inside that span, 3000/6001. Low pulses are 5, 7 and 6 samples long; the opening low and
        // the closing high touch the ends and are not counted.
        QString jittered = QStringLiteral("0");
        QList<int> gaps{11, 13, 13};
        gaps.append(QList<int>(497, 12));
        for (const int gap : gaps)
            jittered += QString(6, '1') + QString(gap - 6, '0');
        jittered += QStringLiteral("1");
        QTest::newRow("1 MHz clock at 12 MHz") << levels(jittered) << 0 << qint64(1001) << 100.0 * 3001 / 6003
                                               << 6001.0 / 500 << 3000.0 / 6001 << QList<qint64>{500, 6, 6}
                                               << QList<qint64>{500, 5, 7};
    }
    // Rising edges at 2 and 7 give a single period, which the expected figures treat as no period;
    // edges at 2, 4, 7 and 9 still count, and the low runs at both ends are not pulses.
    QTest::newRow("two rising edges are no period") << levels("0011000110") << 0 << qint64(4) << 40.0 << -1.0 << 0.0
                                                    << QList<qint64>{2, 2, 2} << QList<qint64>{1, 3, 3};
    // 47 samples, 3 high, rising edges at 1, 11 and 41: periods of 10 and 30 samples are too
    // unequal for a period to be expected; the low pulses between them are 9 and 29 long.
    QTest::newRow("uneven periods") << levels("01" + QString(9, '0') + "1" + QString(29, '0') + "1" + QString(5, '0'))
                                    << 0 << qint64(6) << 100.0 * 3 / 47 << -1.0 << 0.0 << QList<qint64>{3, 1, 1}
                                    << QList<qint64>{2, 9, 29};
}

void CliUnitsTest::channel_figures()
{
    QFETCH(QByteArray, burst);
    QFETCH(double, period);
    QFETCH(QList<qint64>, high);
    QFETCH(QList<qint64>, low);
    // Every row's burst is read on channel 0, which is the only bit the levels helper fills.
    const ChannelFigures figures = measure_channel(bytes_of(burst), 0);
    QFETCH(int, start);
    QFETCH(qint64, edges);
    QFETCH(double, high_percent);
    QCOMPARE(figures.start_level, start);
    QCOMPARE(figures.edges, edges);
    // The high fraction is checked to within 1e-9, since values such as 37/237 have no exact
    // binary form.
    QVERIFY(qAbs(figures.high_fraction() * 100 - high_percent) < 1e-9);
    // A period is expected exactly when the row's period column is positive; -1 marks a burst
    // without one, and duty is only fetched and checked then.
    QCOMPARE(figures.period_samples.has_value(), period > 0);
    if (period > 0) {
        QCOMPARE(*figures.period_samples, period);
        QFETCH(double, duty);
        // On failure the message shows the measured duty.
        QVERIFY2(qAbs(*figures.duty - duty) < 1e-9, qPrintable(QString::number(*figures.duty)));
    }
    // Pulse statistics are packed into lists so one comparison reports all three numbers together;
    // the extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE((QList<qint64>{figures.high.count, figures.high.shortest, figures.high.longest}), high);
    QCOMPARE((QList<qint64>{figures.low.count, figures.low.shortest, figures.low.longest}), low);
}

void CliUnitsTest::channel_is_its_bit()
{
    // Channel 5 toggles every 4 samples while the other bits toggle every sample.
    QByteArray burst;
    for (int i = 0; i < 64; ++i)
        burst.append(static_cast<char>(((i / 4) % 2 ? 0x20 : 0x00) | (i % 2 ? 0xDF : 0x00)));
    const ChannelFigures figures = measure_channel(bytes_of(burst), 5);
    QCOMPARE(figures.edges, 15);
    QCOMPARE(*figures.period_samples, 8.0);
    QCOMPARE(figures.high.shortest, 4);
    QCOMPARE(figures.low.longest, 4);
    // The same bytes read on channel 0 show that the other bits are kept out of channel 5's
    // figures.
    QCOMPARE(measure_channel(bytes_of(burst), 0).edges, 63);
}

void CliUnitsTest::empty_burst()
{
    // An empty span on any channel gives zero samples and zero edges, a high fraction of 0 with no
    // samples to divide by, and no period.
    const ChannelFigures figures = measure_channel({}, 3);
    QCOMPARE(figures.samples, 0);
    QCOMPARE(figures.edges, 0);
    QCOMPARE(figures.high_fraction(), 0.0);
    QVERIFY(!figures.period_samples);
}

void CliUnitsTest::durations_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    // 1/272727 s is about 3.6667 µs and is expected with three decimals; the other rows show
    // trailing zeros dropped, ms and ns units, values below 1 ns still in ns, and seconds kept
    // even for 512000 s.
    QTest::newRow("one sample at the line rate") << 1.0 / 272727 << QStringLiteral("3.667 µs");
    QTest::newRow("seconds") << 1.5 << QStringLiteral("1.5 s");
    QTest::newRow("milliseconds") << 0.002 << QStringLiteral("2 ms");
    QTest::newRow("below a nanosecond") << 1e-10 << QStringLiteral("0.1 ns");
    QTest::newRow("zero") << 0.0 << QStringLiteral("0 s");
    QTest::newRow("long") << 512000.0 << QStringLiteral("512000 s");
}

void CliUnitsTest::durations()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(duration_text(seconds), text);
}

void CliUnitsTest::progress_lines_data()
{
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<qint64>("total");  // 0: until Ctrl-C
    QTest::addColumn<double>("rate");   // 0: not known yet
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("line");
    // U+00B7, the middle dot, marks the unfilled part of the bar; '#' marks the filled part.
    const QString dot(1, QChar(0x00B7));
    // At width 120 the bar has 30 cells, and 200000 of 400000 fills 15. The elapsed 1.5 s set in
    // progress_lines shows as 0:01, 272727 S/s as 272.7 kS/s and the 3200000 bytes as 3.2 MB; the
    // remaining 200000 samples at that rate take about 0.73 s and show as 0:01.
    QTest::newRow("half, with rate") << qint64(200000) << qint64(400000) << 272727.0 << 120
                                     << "[" + QString(15, '#') + dot.repeated(15)
                                            + "]  200000/400000 Samples  0:01  272.7 kS/s  3.2 MB  noch 0:01";
    // 10000 of 400000 is 0.75 of one cell, which fills none; without a rate, both the rate and the
    // remaining time are left out.
    QTest::newRow("first chunk, rate unknown") << qint64(10000) << qint64(400000) << 0.0 << 120
                                               << "[" + dot.repeated(30) + "]  10000/400000 Samples  0:01  3.2 MB";
    // 420000 stored with a total of 400000 is shown as 400000/400000 with a full bar.
    QTest::newRow("more than the total is held at the total")
        << qint64(420000) << qint64(400000) << 0.0 << 120
        << "[" + QString(30, '#') + "]  400000/400000 Samples  0:01  3.2 MB";
    // Without a total there is no bar, no total after the count and no remaining time.
    QTest::newRow("continuous") << qint64(12345678) << qint64(0) << 272727.0 << 80
                                << "12345678 Samples  0:01  272.7 kS/s  3.2 MB";
    // Narrow terminals: the bar narrows, then goes, then the figures do.
    QTest::newRow("narrower bar") << qint64(200000) << qint64(400000) << 272727.0 << 75
                                  << "[" + QString(6, '#') + dot.repeated(6)
                                         + "]  200000/400000 Samples  0:01  272.7 kS/s  3.2 MB  noch 0:01";
    // At width 60 the bar is dropped but every figure stays.
    QTest::newRow("no bar") << qint64(200000) << qint64(400000) << 272727.0 << 60
                            << "200000/400000 Samples  0:01  272.7 kS/s  3.2 MB  noch 0:01";
    // At width 45 the bytes and the elapsed time go; the count, the rate and the remaining time
    // stay.
    QTest::newRow("without bytes and time") << qint64(200000) << qint64(400000) << 272727.0 << 45
                                            << "200000/400000 Samples  272.7 kS/s  noch 0:01";
    // At width 12 even the count is cut, to 11 characters, one less than the width.
    QTest::newRow("samples alone, cut") << qint64(200000) << qint64(400000) << 272727.0 << 12 << "200000/4000";
}

void CliUnitsTest::progress_lines()
{
    QFETCH(qint64, stored);
    QFETCH(qint64, total);
    QFETCH(double, rate);
    QFETCH(int, width);
    QFETCH(QString, line);
    CaptureProgress progress;
    progress.stored = stored;
    // A zero total or rate in the row leaves that field of the progress unset, which stands for a
    // capture until Ctrl-C or a rate not yet known.
    if (total > 0)
        progress.total = total;
    // Elapsed time and byte count are the same for every row, so only stored, total, rate and
    // width vary.
    progress.elapsed_s = 1.5;
    if (rate > 0)
        progress.rate = rate;
    progress.bytes = 3'200'000;
    const QString shown = progress_line(progress, width);
    QCOMPARE(shown, line);
    // Every line must be strictly shorter than the terminal width, not merely no longer than it.
    QVERIFY(shown.size() < width);
}

void CliUnitsTest::armed_lines()
{
    // Channel, edge direction (true for the rising edge) and a waiting time; 2500 shows as 2 s and
    // 0 as 0 s.
    QCOMPARE(armed_line(3, true, 2500), QStringLiteral("Warte auf steigende Flanke an Kanal 3 ... 2 s (Strg+C bricht ab)"));
    QCOMPARE(armed_line(8, false, 0), QStringLiteral("Warte auf fallende Flanke an Kanal 8 ... 0 s (Strg+C bricht ab)"));
}

// A channel measured block by block has the figures of the burst at once,
// wherever the blocks split it.
void CliUnitsTest::figures_over_blocks()
{
    // 3 low samples, 40 units of 1100, then 1111100 and seven times 10: 184 samples whose pulses
    // change length near the end.
    const QByteArray burst = repeated(QStringLiteral("1100"), 40, QStringLiteral("000"), QStringLiteral("1111100"))
                             + repeated(QStringLiteral("10"), 7);
    // Block sizes of 1, 3, 7 and 64 samples cut the pulses at different places, from every sample
    // on its own to a few long blocks with a short last one.
    for (const qsizetype block : {1, 3, 7, 64}) {
        // The single-channel meter and the all-channel meter take the same blocks, and both must
        // agree with measuring the whole burst at once.
        ChannelMeter meter(0);
        BurstMeter all;
        for (qsizetype at = 0; at < burst.size(); at += block) {
            // mid stops at the array's end, so the last block may be shorter than block.
            meter.add(bytes_of(burst.mid(at, block)));
            all.add(bytes_of(burst.mid(at, block)));
        }
        const ChannelFigures whole = measure_channel(bytes_of(burst), 0);
        // figures(0) picks channel 0 from the all-channel meter, to be set against the
        // single-channel meter.
        for (const ChannelFigures& blocks : {meter.figures(), all.figures(0)}) {
        QCOMPARE(blocks.edges, whole.edges);
        QCOMPARE(blocks.high_samples, whole.high_samples);
        QCOMPARE(blocks.start_level, whole.start_level);
        QCOMPARE(blocks.high.count, whole.high.count);
        QCOMPARE(blocks.high.shortest, whole.high.shortest);
        QCOMPARE(blocks.low.longest, whole.low.longest);
        // period_samples and duty compare as optionals: their presence and their value must both
        // match.
        QCOMPARE(blocks.period_samples, whole.period_samples);
        QCOMPARE(blocks.duty, whole.duty);
        QCOMPARE(blocks.samples, whole.samples);
        }
    }
}

// What a user types for --samples, --rate and --time; -1 for a refusal.
void CliUnitsTest::typed_numbers_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("count") << "count" << "400000" << 400000.0;
    // The suffixes k, M and G multiply by a thousand, a million and a billion; 1.5k is accepted as
    // a count because 1500 is whole.
    QTest::newRow("count 10M") << "count" << "10M" << 1e7;
    QTest::newRow("count 1.5k") << "count" << "1.5k" << 1500.0;
    QTest::newRow("count 2G") << "count" << "2G" << 2e9;
    // 1.0005k is 1000.5, not a whole count, so it is refused.
    QTest::newRow("count, a fraction") << "count" << "1.0005k" << -1.0;
    QTest::newRow("count, negative") << "count" << "-5" << -1.0;
    QTest::newRow("count, unknown suffix") << "count" << "10x" << -1.0;
    QTest::newRow("count, suffix alone") << "count" << "k" << -1.0;
    QTest::newRow("rate") << "rate" << "272727" << 272727.0;
    QTest::newRow("rate 272.727k") << "rate" << "272.727k" << 272727.0;
    QTest::newRow("rate 1M") << "rate" << "1M" << 1e6;
    // Rates accept a space and a Hz after the suffix.
    QTest::newRow("rate 3 kHz") << "rate" << "3 kHz" << 3000.0;
    QTest::newRow("rate 1MHz") << "rate" << "1MHz" << 1e6;
    // A rate of 0 is refused, and so is 2000G, which is 2e12.
    QTest::newRow("rate 0") << "rate" << "0" << -1.0;
    QTest::newRow("rate above 1 THz") << "rate" << "2000G" << -1.0;
    QTest::newRow("rate, a word") << "rate" << "schnell" << -1.0;
    // Durations take s, min, h and ms, and a bare number counts as seconds; zero and the unknown d
    // suffix are refused.
    QTest::newRow("time 90s") << "time" << "90s" << 90.0;
    QTest::newRow("time 10min") << "time" << "10min" << 600.0;
    QTest::newRow("time 2h") << "time" << "2h" << 7200.0;
    QTest::newRow("time 250ms") << "time" << "250ms" << 0.25;
    QTest::newRow("time, bare seconds") << "time" << "1.5" << 1.5;
    QTest::newRow("time 0s") << "time" << "0s" << -1.0;
    QTest::newRow("time 3d") << "time" << "3d" << -1.0;
}

void CliUnitsTest::typed_numbers()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(double, value);
    // Counts come back as an integer optional and are turned into a double, so all three kinds
    // share one value column.
    std::optional<double> parsed;
    if (kind == QStringLiteral("count")) {
        if (const auto count = parse_count(text))
            parsed = double(*count);
    } else {
        parsed = kind == QStringLiteral("rate") ? parse_rate(text) : parse_duration(text);
    }
    if (value < 0) {
        // A refusal must leave the optional empty; if it does not, the message shows the value
        // that was parsed.
        QVERIFY2(!parsed, qPrintable(QString::number(parsed.value_or(0))));
        return;
    }
    QVERIFY(parsed);
    // For example, 272.727k must come back as 272727 in the rate row.
    QCOMPARE(*parsed, value);
}

QTEST_GUILESS_MAIN(CliUnitsTest)
#include "cli_units_test.moc"
