// A recording's samples kept for its view in a temporary file: read back
// exactly, at any range and between appends (also from the block still being
// filled); deflated where the signal allows; and a full disk or a missing
// temporary folder, which end the keeping with a German text while appends
// go on.
#include "files/live_recording_source.h"
#include "platform/failure.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/own_temp_path.h"

#include <QTest>

#include <random>

namespace {

QByteArray signal(const QString& kind, qsizetype count)
{
    std::mt19937 random(3);
    QByteArray samples(count, '\0');
    for (qsizetype p = 0; p < count; ++p) {
        if (kind == QLatin1String("noise"))
            samples[p] = char(random());
        else if (kind == QLatin1String("counter"))
            samples[p] = char(p);
        else  // quiet, with a rare edge
            samples[p] = char(p / 100003 % 2 ? 0x21 : 0x20);
    }
    return samples;
}

QByteArray read_back(LiveRecordingSource& source, std::int64_t first, std::int64_t end)
{
    QByteArray got;
    source.read_again(first, end, [&got](const std::uint8_t* samples, std::int64_t count) {
        got.append(reinterpret_cast<const char*>(samples), qsizetype(count));
    });
    return got;
}

}  // namespace

class LiveRecordingSourceTest : public QObject {
    Q_OBJECT

private slots:
    void reads_back_what_was_appended_data();
    void reads_back_what_was_appended();
    void full_disk_keeps_what_was_written();
    void no_temporary_folder();
};

void LiveRecordingSourceTest::reads_back_what_was_appended_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("most_bytes_per_sample");
    QTest::newRow("noise, kept as it is") << QStringLiteral("noise") << 1.0;
    QTest::newRow("counter, deflated") << QStringLiteral("counter") << 0.02;
    QTest::newRow("quiet, deflated") << QStringLiteral("quiet") << 0.01;
}

void LiveRecordingSourceTest::reads_back_what_was_appended()
{
    QFETCH(QString, kind);
    QFETCH(double, most_bytes_per_sample);
    const OwnTempPath temp;
    constexpr std::int64_t block = LiveRecordingSource::block_samples;
    const QByteArray samples = signal(kind, qsizetype(7 * block + 12345));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.constData());
    LiveRecordingSource source(QStringLiteral("lang.sr"));
    QCOMPARE(temp.files_open(), 1);
    std::mt19937 random(9);
    for (std::int64_t given = 0; given < samples.size();) {
        const std::int64_t chunk = std::min<std::int64_t>(samples.size() - given, 1 + std::int64_t(random() % 40000));
        source.append(bytes + given, chunk);
        given += chunk;
        QCOMPARE(source.samples(), given);
        // The newest samples (in the block being filled), one across a
        // block's end, and a random stretch of all so far.
        const std::int64_t first = std::int64_t(random() % std::uint64_t(given));
        const std::int64_t end = std::min(given, first + std::int64_t(random() % (3 * block)));
        std::vector<std::pair<std::int64_t, std::int64_t>> ranges = {{given - chunk, given}, {first, end}};
        if (given > block + 5)
            ranges.emplace_back(block - 5, block + 5);
        for (const auto& [a, b] : ranges)
            QCOMPARE(read_back(source, a, b), samples.mid(qsizetype(a), qsizetype(b - a)));
    }
    QCOMPARE(read_back(source, 0, samples.size()), samples);
    QVERIFY(source.write_failure().isEmpty());
    // The file holds the seven whole blocks; the last stays in memory.
    QVERIFY2(source.spilled_bytes() <= std::int64_t(most_bytes_per_sample * double(7 * block)),
             qPrintable(QString::number(source.spilled_bytes())));
    QVERIFY(source.spilled_bytes() > 0);
    try {
        read_back(source, 0, samples.size() + 1);
        QFAIL("samples not recorded were read");
    } catch (const Failure& failure) {
        QVERIFY2(failure.text().startsWith(QStringLiteral("Aufzeichnung \"lang.sr\"")), qPrintable(failure.text()));
    }
}

void LiveRecordingSourceTest::full_disk_keeps_what_was_written()
{
    const OwnTempPath temp;
    constexpr std::int64_t block = LiveRecordingSource::block_samples;
    const QByteArray samples = signal(QStringLiteral("noise"), qsizetype(5 * block));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.constData());
    LiveRecordingSource source(QStringLiteral("lang.sr"));
    {
        // Room for one block of noise and part of the next.
        const FileSizeLimit limit(block + block / 2);
        for (std::int64_t given = 0; given < samples.size(); given += 10000)
            source.append(bytes + given, std::min<std::int64_t>(10000, samples.size() - given));
    }
    QCOMPARE(source.samples(), samples.size());  // appends went on
    const QString said = source.write_failure();
    QVERIFY2(said.startsWith(QStringLiteral("Zwischenspeicher der Ansicht in ") + QDir::toNativeSeparators(temp.path())) &&
                 said.contains(QStringLiteral("ab Sample 65.536")) && said.contains(QStringLiteral("Die Aufzeichnung läuft weiter")),
             qPrintable(said));
    QCOMPARE(read_back(source, 100, block), samples.mid(100, qsizetype(block - 100)));
    try {
        read_back(source, block - 10, block + 10);
        QFAIL("samples that were not kept were read");
    } catch (const Failure& failure) {
        QCOMPARE(failure.text(), QStringLiteral("Aufzeichnung \"lang.sr\": Die Samples ab 65.536 sind nicht "
                                               "zwischengespeichert; die fertige Datei zeigt sie"));
    }
    // Nothing more is written once the keeping ended.
    source.append(bytes, block);
    QCOMPARE(source.spilled_bytes(), block);
}

void LiveRecordingSourceTest::no_temporary_folder()
{
    const QByteArray previous = qgetenv("TMPDIR");
    qputenv("TMPDIR", "/nonexistent/zelvorant");
    LiveRecordingSource source(QStringLiteral("lang.sr"));
    qputenv("TMPDIR", previous);
    QVERIFY2(source.write_failure().contains(QStringLiteral("ab Sample 0")), qPrintable(source.write_failure()));
    const std::uint8_t sample = 1;
    source.append(&sample, 1);
    QVERIFY_THROWS_EXCEPTION(Failure, read_back(source, 0, 1));
}

QTEST_GUILESS_MAIN(LiveRecordingSourceTest)
#include "live_recording_source_test.moc"
