// Bursts through VCD, sigrok session archives and CSV: round trips of whole
// bursts, files as other tools write them, and malformed files, each failing
// with a text that names the file and the line or entry.
#include "device/demo/demo_analyser.h"
#include "files/format_table.h"
#include "files/interchange.h"
#include "platform/failure.h"
#include "tests/support/zip_archive.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <utility>
#include <vector>

// Registering both enums as metatypes lets them serve as QTest data columns and be fetched with
// QFETCH.
Q_DECLARE_METATYPE(InterchangeFormat)
Q_DECLARE_METATYPE(CsvRows)

namespace {

// This is the longest burst a read keeps. Longer inputs are cut to this many samples with a note
// that names 512000, and burst_bytes builds bursts of exactly this length.
constexpr int full = 512000;

// Builds a full-length burst of the named kind. A kind it does not know leaves every byte zero,
// the same as "all low", which returns before the loop.
QByteArray burst_bytes(const QByteArray& kind)
{
    QByteArray bytes(full, '\0');
    if (kind == "all low")
        return bytes;
    // A fixed seed gives the same "random" burst on every run, so a failing case repeats.
    QRandomGenerator random(7);
    for (int k = 0; k < full; ++k) {
        // 0x55 and 0xaa alternate, so every channel changes level on every sample.
        if (kind == "toggling")
            bytes[k] = char(k % 2 ? 0xaa : 0x55);
        else if (kind == "demo signals")
            bytes[k] = char(demo::signal_byte(std::uint64_t(k)));
        else if (kind == "random")
            bytes[k] = char(random.bounded(256));
    }
    // Bit k of a sample byte is lane k + 1, so 0x81 raises lanes 1 and 8 on the last sample only.
    if (kind == "one edge at the last sample")
        bytes[full - 1] = char(0x81);
    return bytes;
}

// Sets a 32-bit field of the local and the central header of the entry
// `name` (at the offsets given in each); gives the number of headers changed.
int set_header_field(QByteArray& archive, const QByteArray& name, int local_offset, int central_offset, quint32 value)
{
    // Counts the headers written; callers compare it with 2, one local and one central header.
    int changed = 0;
    // Zip header fields are little-endian, so the lowest byte of value goes first.
    const auto put = [&](qsizetype at) {
        for (int i = 0; i < 4; ++i)
            archive[at + i] = char((value >> (8 * i)) & 0xff);
        ++changed;
    };
    // Reads the 16-bit little-endian name length stored at length_at and compares that many bytes
    // at `at` with name.
    const auto name_at = [&](qsizetype at, qsizetype length_at) {
        const int length = quint8(archive[length_at]) | quint8(archive[length_at + 1]) << 8;
        return archive.mid(at, length) == name;
    };
    // Local file headers start with PK\3\4 and hold the name length at offset 26 and the name at
    // 30. A signature match is changed only if the entry's name follows there.
    for (qsizetype i = archive.indexOf("PK\x03\x04"); i >= 0; i = archive.indexOf("PK\x03\x04", i + 4)) {
        if (name_at(i + 30, i + 26))
            put(i + local_offset);
    }
    // Central directory headers start with PK\1\2 and hold the name length at offset 28 and the
    // name at 46.
    for (qsizetype i = archive.indexOf("PK\x01\x02"); i >= 0; i = archive.indexOf("PK\x01\x02", i + 4)) {
        if (name_at(i + 46, i + 28))
            put(i + central_offset);
    }
    return changed;
}

// The uncompressed size the entry's headers declare.
int declare_size(QByteArray& archive, const QByteArray& name, quint32 size)
{
    // 22 and 24 are the offsets of the uncompressed size in a local and in a central zip header.
    return set_header_field(archive, name, 22, 24, size);
}

// The checksum the entry's headers declare.
int declare_crc(QByteArray& archive, const QByteArray& name, quint32 crc)
{
    // 14 and 16 are the offsets of the CRC-32 in a local and in a central zip header.
    return set_header_field(archive, name, 14, 16, crc);
}

QByteArray metadata(const QByteArray& device_lines)
{
    return "[global]\nsigrok version=0.5.1\n\n[device 1]\n" + device_lines;
}

// One logic capture, "logic-1", of 8 probes named 1 to 8 at 1 MHz, with one byte per sample.
const QByteArray plain_metadata = metadata("capturefile=logic-1\ntotal probes=8\nsamplerate=1 MHz\nunitsize=1\n"
                                           "probe1=1\nprobe2=2\nprobe3=3\nprobe4=4\nprobe5=5\nprobe6=6\nprobe7=7\nprobe8=8\n");

}  // namespace

// Each private slot is one test case; files written through dir_ go into a temporary folder that
// QTemporaryDir removes when the object is destroyed.
class InterchangeTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

    // Writes bytes to name in the temporary folder, replacing any earlier file of that name, and
    // gives the full path; a failed write stops the whole run through qFatal.
    QString write_file(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir_.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    // Extensions match without regard to case, and only the last path part's suffix counts
    // ("a.vcd/x" has none). format_named takes "SR" but knows no "zip".
    void formats_by_name_and_extension()
    {
        QCOMPARE(format_for_path(QStringLiteral("/a/b.VCD")), InterchangeFormat::Vcd);
        QCOMPARE(format_for_path(QStringLiteral("x.Sr")), InterchangeFormat::Sigrok);
        QCOMPARE(format_for_path(QStringLiteral("x.csv")), InterchangeFormat::Csv);
        QCOMPARE(format_for_path(QStringLiteral("x.sgf")), std::nullopt);
        QCOMPARE(format_for_path(QStringLiteral("a.vcd/x")), std::nullopt);
        QCOMPARE(format_named(QStringLiteral("SR")), InterchangeFormat::Sigrok);
        QCOMPARE(format_named(QStringLiteral("zip")), std::nullopt);
    }

    // Each of the four writer settings is tried with the five sample patterns at 272,727 Hz, with
    // random samples at 50 MHz and at 3, 6, 7, 9, 12 and 0.272727 MHz, and with toggling at 3 kHz.
    void round_trip_data()
    {
        QTest::addColumn<InterchangeFormat>("format");
        QTest::addColumn<CsvRows>("rows");
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<double>("rate");
        const std::pair<const char*, std::pair<InterchangeFormat, CsvRows>> formats[] = {
            {"vcd", {InterchangeFormat::Vcd, CsvRows::PerChange}},
            {"sr", {InterchangeFormat::Sigrok, CsvRows::PerChange}},
            {"csv per change", {InterchangeFormat::Csv, CsvRows::PerChange}},
            {"csv per sample", {InterchangeFormat::Csv, CsvRows::PerSample}},
        };
        for (const auto& [label, format] : formats) {
            for (const char* kind : {"all low", "toggling", "demo signals", "random", "one edge at the last sample"})
                QTest::addRow("%s, %s", label, kind) << format.first << format.second << QByteArray(kind) << 272727.0;
            QTest::addRow("%s, random at 50 MHz", label) << format.first << format.second << QByteArray("random") << 50e6;
            QTest::addRow("%s, toggling at 3 kHz", label) << format.first << format.second << QByteArray("toggling") << 3e3;
            // Rates whose sample times fall between the time unit's steps.
            for (const double mhz : {3.0, 6.0, 7.0, 9.0, 12.0, 0.272727})
                QTest::addRow("%s, random at %g MHz", label, mhz) << format.first << format.second << QByteArray("random") << mhz * 1e6;
        }
    }

    // burst -> file -> burst gives the same samples, names and (where the
    // format keeps it) rate; nothing else is left in the folder.
    void round_trip()
    {
        QFETCH(InterchangeFormat, format);
        QFETCH(CsvRows, rows);
        QFETCH(QByteArray, kind);
        QFETCH(double, rate);
        // The write gets a folder of its own, so the listing below sees only what this write left.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("burst.out"));
        Burst burst;
        burst.samples = burst_bytes(kind);
        // The names carry a comma, quotes, a semicolon with umlauts, an empty name and outer
        // blanks, the characters each format's quoting or escaping has to keep.
        burst.names = QStringList{QStringLiteral("Takt"),     QStringLiteral("Daten, MSB"), QStringLiteral("\"A\""),
                                  QStringLiteral("Kanal 4"),  QStringLiteral("ä;ö"),        QString(),
                                  QStringLiteral(" Rand "), QStringLiteral("Signal 8")};
        burst.rate_hz = rate;
        write_burst(path, format, burst, ExportOptions{rows});
        // QDir::Hidden also lists dot files, so a hidden file left beside the output would fail
        // this comparison.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("burst.out")});

        QStringList notes;
        const Burst read = read_burst(path, format, rate, &notes);
        // A whole round trip gives no notes: no cut, no dropped channel and no merged changes.
        QCOMPARE(notes, QStringList());
        QCOMPARE(read.samples.size(), burst.samples.size());
        QVERIFY(read.samples == burst.samples);
        QStringList names = burst.names;
        // The empty name comes back as the default "Signal 6".
        names[5] = QStringLiteral("Signal 6");
        // VCD turns every blank in a name into an underscore, outer blanks included, so " Rand "
        // becomes "_Rand_".
        if (format == InterchangeFormat::Vcd) {  // no blanks in VCD names
            names[5] = QStringLiteral("Signal_6");
            names[1] = QStringLiteral("Daten,_MSB");
            names[3] = QStringLiteral("Kanal_4");
            names[6] = QStringLiteral("_Rand_");
            names[7] = QStringLiteral("Signal_8");
        }
        if (format == InterchangeFormat::Sigrok)  // INI values lose their outer blanks
            names[6] = QStringLiteral("Rand");
        QCOMPARE(read.names, names);
        // The written rate is also passed to read_burst, so formats that do not store it come back
        // with the same value.
        QCOMPARE(read.rate_hz, rate);
    }

    // Every format's writer and reader through its row of the table: a
    // round trip at the rate the file gives (names with blanks as the row
    // says it keeps them), an empty burst, one longer than a burst holds, the
    // highest and the lowest rate it can hold, and one it cannot.
    void every_format_through_its_row_data()
    {
        // Adds one row per format of the table and per kind; the format is passed as its index in
        // format_rows().
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("kind");
        const auto rows = interchange::format_rows();
        for (int r = 0; r < int(rows.size()); ++r) {
            for (const char* kind : {"round trip", "empty", "cut", "highest rate", "lowest rate", "rate too high"})
                QTest::addRow("%s, %s", rows[std::size_t(r)]->name, kind) << r << QString::fromLatin1(kind);
        }
    }

    void every_format_through_its_row()
    {
        QFETCH(int, row);
        QFETCH(QString, kind);
        const interchange::FormatRow& format = *interchange::format_rows()[std::size_t(row)];
        // The row found by id, by its upper-cased name and by its name used as an extension must
        // each be this same row.
        QCOMPARE(&interchange::format_row(format.id), &format);
        QCOMPARE(format_named(QString::fromLatin1(format.name).toUpper()), format.id);
        QCOMPARE(format_for_path(QStringLiteral("/a/b.") + QLatin1String(format.name)), format.id);

        // The base case is 20,000 random samples at 1 MHz with the default names; each kind below
        // changes one thing.
        Burst burst{burst_bytes("random").left(20000), default_channel_names(), 1e6};
        burst.names[1] = QStringLiteral("Daten MSB");
        burst.names[2] = QStringLiteral(" Rand ");
        if (kind == "empty")
            burst.samples.clear();
        if (kind == "cut")
            burst.samples = burst_bytes("random") + burst_bytes("toggling").left(100000);
        if (kind == "highest rate")
            burst.rate_hz = 1e12;
        if (kind == "lowest rate")
            // A session holds whole Hz: 1 Hz is the lowest it keeps exactly.
            burst.rate_hz = format.lowest_rate_hz > 0 ? std::ceil(format.lowest_rate_hz) : 0.001;
        if (kind == "rate too high")
            burst.rate_hz = 2e12;
        const QString path = dir_.filePath(QStringLiteral("table.") + QLatin1String(format.name));
        // The writer must refuse 2 THz with a text containing "nicht darstellbar", and nothing is
        // read back.
        if (kind == "rate too high") {
            try {
                write_burst(path, format.id, burst);
                QFAIL("written");
            } catch (const Failure& failure) {
                QVERIFY2(failure.text().contains(QStringLiteral("nicht darstellbar")), qPrintable(failure.text()));
            }
            return;
        }
        write_burst(path, format.id, burst);

        QStringList notes;
        // Formats whose row keeps the rate are read with rate_from_file, so the rate must come
        // from the file; the others are given the written rate.
        const Burst back = read_burst(path, format.id, format.keeps.rate ? rate_from_file : burst.rate_hz, &notes);
        QCOMPARE(back.rate_hz, burst.rate_hz);
        // A cut read keeps the first full samples and gives exactly one note, naming 512000.
        if (kind == "cut") {
            QVERIFY(back.samples == burst.samples.left(full));
            QCOMPARE(notes.size(), 1);
            QVERIFY2(notes[0].contains(QStringLiteral("512000")), qPrintable(notes[0]));
            return;
        }
        QCOMPARE(notes, QStringList());
        QVERIFY(back.samples == burst.samples);
        // Names come back as written where the row keeps blanks; otherwise blanks become
        // underscores.
        QCOMPARE(back.names[1], format.keeps.name_blanks ? QStringLiteral("Daten MSB") : QStringLiteral("Daten_MSB"));
        // Keeping outer blanks gives " Rand "; keeping inner blanks only trims it to "Rand";
        // keeping no blanks gives "_Rand_".
        QCOMPARE(back.names[2], format.keeps.outer_blanks  ? QStringLiteral(" Rand ")
                                : format.keeps.name_blanks ? QStringLiteral("Rand")
                                                           : QStringLiteral("_Rand_"));
    }

    void empty_and_single_sample_bursts()
    {
        // Every format writes and reads back 0 samples and 1 sample at 1000 Hz; a Failure is
        // reported as a test failure with its text.
        for (const auto format : {InterchangeFormat::Vcd, InterchangeFormat::Sigrok, InterchangeFormat::Csv}) {
            for (const QByteArray& samples : {QByteArray(), QByteArray(1, '\x42')}) {
                // The same path serves each case, each write replacing the file before it.
                const QString path = dir_.filePath(QStringLiteral("short"));
                try {
                    write_burst(path, format, Burst{samples, default_channel_names(), 1000.0});
                    QCOMPARE(read_burst(path, format, 1000.0).samples, samples);
                } catch (const Failure& failure) {
                    QFAIL(qPrintable(failure.text()));
                }
            }
        }
    }

    // Vectors as channels bit by bit, several scopes, comments, x values,
    // skipped real values, an alias, 8 channels taken: sampled at two rates.
    // The bare last time ends the dump.
    void vcd_as_other_tools_write_it_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QByteArray>("expected");
        // At one sample per 10 us unit, times 0 to 4 give 0a 0a 07 f7 f7. At #0 clk is 0 from x
        // and bus 101 sets bits 1 and 3 (0a); at #2, clk 1 and bus 011 give 07; at #3, wide[0..3]
        // add f0; #5 ends after time 4.
        QTest::newRow("one sample per time unit") << 100e3 << QByteArray::fromHex("0a0a07f7f7");
        // At 50 kHz only times 0, 2 and 4 are sampled: 0a, 07, f7.
        QTest::newRow("one sample per two time units") << 50e3 << QByteArray::fromHex("0a07f7");
    }

    void vcd_as_other_tools_write_it()
    {
        QFETCH(double, rate);
        QFETCH(QByteArray, expected);
        const QString path = write_file(QStringLiteral("other.vcd"), 
                                        "$date today $end\n"
                                        "$version\n"
                                        "   another writer\n"
                                        "$end\n"
                                        "$timescale 10us $end\n"
                                        "$scope module top $end\n"
                                        "$var wire 1 ! clk $end\n"
                                        "$var wire 3 \" bus [2:0] $end\n"
                                        "$var real 64 # temp $end\n"
                                        "$scope module inner $end\n"
                                        "$var wire 1 ! clk $end\n"
                                        "$var reg 8 $ wide [7:0] $end\n"
                                        "$upscope $end\n"
                                        "$upscope $end\n"
                                        "$enddefinitions $end\n"
                                        "$comment start $end\n"
                                        "#0\n"
                                        "$dumpvars\n"
                                        "x!\n"
                                        "b101 \"\n"
                                        "r1.5 #\n"
                                        "b0 $\n"
                                        "$end\n"
                                        "#2\n"
                                        "1!\n"
                                        "b11 \"\n"
                                        "#3\n"
                                        "r2.5 #\n"
                                        "b11111111 $\n"
                                        "#5\n");
        QStringList notes;
        const Burst burst = read_burst(path, InterchangeFormat::Vcd, rate, &notes);
        QCOMPARE(burst.samples.toHex(), expected.toHex());
        // Vectors become one channel per bit, lowest first. The clk declared again in scope inner
        // shares identifier ! and takes no second lane, and eight lanes leave wide[4] to wide[7]
        // out.
        QCOMPARE(burst.names, (QStringList{"clk", "bus[0]", "bus[1]", "bus[2]", "wide[0]", "wide[1]", "wide[2]", "wide[3]"}));
        QCOMPARE(notes.size(), 2);
        // The first note lists the bits left out; the second names the skipped real variable.
        QVERIFY2(notes[0].contains(QStringLiteral("wide[4], wide[5], wide[6], wide[7]")), qPrintable(notes[0]));
        QCOMPARE(notes[1], QStringLiteral("Analoge Variablen werden ausgelassen: temp"));
    }

    // Every timescale from 1 s to 1 fs, read at the rate of one sample per unit.
    void vcd_timescales_data()
    {
        QTest::addColumn<QByteArray>("timescale");
        QTest::addColumn<double>("rate");
        const std::pair<const char*, double> units[] = {{"s", 1}, {"ms", 1e3}, {"us", 1e6}, {"ns", 1e9}, {"ps", 1e12}, {"fs", 1e15}};
        for (const auto& [unit, per_second] : units) {
            for (const int factor : {1, 10, 100}) {
                // Only factor 10 is written with a blank before the unit, so both spellings are
                // read.
                const QByteArray timescale = QByteArray::number(factor) + (factor == 10 ? " " : "") + unit;
                QTest::newRow(timescale.constData()) << timescale << per_second / factor;
            }
        }
    }

    void vcd_timescales()
    {
        QFETCH(QByteArray, timescale);
        QFETCH(double, rate);
        const QString path = write_file(QStringLiteral("scale.vcd"), "$timescale " + timescale
                                        + " $end $var wire 1 ! a $end $enddefinitions $end #0 1! #1 0! #3 1! #5\n");
        // Changes at 0, 1 and 3, with the end mark at 5, give five samples for times 0 to 4: 1, 0,
        // 0, 1, 1.
        QCOMPARE(read_burst(path, InterchangeFormat::Vcd, rate).samples.toHex(), QByteArray("0100000101"));
        // A file that ends with a change instead of an end mark keeps that change as a sample.
        const QString ending_in_a_change = write_file(QStringLiteral("change.vcd"), "$timescale " + timescale
                                                      + " $end $var wire 1 ! a $end $enddefinitions $end #0 1! #1 0! #3 1!\n");
        // Without the end mark the samples stop at time 3, the last change: 1, 0, 0, 1.
        QCOMPARE(read_burst(ending_in_a_change, InterchangeFormat::Vcd, rate).samples.toHex(), QByteArray("01000001"));
    }

    // The coarsest power of ten that keeps every sample apart, said in the
    // file's comment with the rate a reader at that unit sees.
    void vcd_timescale_written_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QByteArray>("timescale");
        QTest::addColumn<QByteArray>("unit_rate");
        // One period at 272,727 Hz is about 3.67 us, so 1 us is the coarsest power of ten that
        // keeps samples apart, and a reader at that unit sees 1,000,000 Hz.
        QTest::newRow("272727 Hz") << 272727.0 << QByteArray("1 us") << QByteArray("1000000 Hz");
        QTest::newRow("1 MHz") << 1e6 << QByteArray("1 us") << QByteArray("1000000 Hz");
        // At 1,000,001 Hz a period is just under 1 us, so the unit drops to 100 ns.
        QTest::newRow("1000001 Hz") << 1000001.0 << QByteArray("100 ns") << QByteArray("10000000 Hz");
        QTest::newRow("3 MHz") << 3e6 << QByteArray("100 ns") << QByteArray("10000000 Hz");
        QTest::newRow("50 MHz") << 50e6 << QByteArray("10 ns") << QByteArray("100000000 Hz");
        QTest::newRow("1 kHz") << 1e3 << QByteArray("1 ms") << QByteArray("1000 Hz");
        QTest::newRow("3 Hz") << 3.0 << QByteArray("100 ms") << QByteArray("10 Hz");
        QTest::newRow("1 THz") << 1e12 << QByteArray("1 ps") << QByteArray("1000000000000 Hz");
    }

    void vcd_timescale_written()
    {
        QFETCH(double, rate);
        QFETCH(QByteArray, timescale);
        QFETCH(QByteArray, unit_rate);
        const QString path = dir_.filePath(QStringLiteral("scale.vcd"));
        // Writes two samples and no names; the written file is then checked as text.
        write_burst(path, InterchangeFormat::Vcd, Burst{QByteArray::fromHex("0001"), {}, rate});
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY2(text.contains("$timescale " + timescale + " $end"), text.constData());
        QVERIFY2(text.contains("lesen sie mit " + unit_rate), text.constData());
        // Read again at the written rate, the two samples come back unchanged.
        QCOMPARE(read_burst(path, InterchangeFormat::Vcd, rate).samples.toHex(), QByteArray("0001"));
    }

    // A reference runs to $end (blanks kept, four words and more); a last
    // word "[m:l]" is a vector's declared range (a scalar's part of its name).
    void vcd_names_and_ranges()
    {
        const QString path = write_file(QStringLiteral("names.vcd"),
                                        "$timescale 1 us $end\n"
                                        "$var wire 1 ! Recv PAN1321/FTDI TX $end\n"
                                        "$var wire 1 \" ein Name aus vier Wörtern $end\n"
                                        "$var wire 4 # nib [4:1] $end\n"
                                        "$var wire 1 $ bit [7] $end\n"
                                        "$enddefinitions $end\n#0 1! 0\" b1001 # 1$\n#2\n");
        QStringList notes;
        const Burst burst = read_burst(path, InterchangeFormat::Vcd, 1e6, &notes);
        // A name runs to $end with its blanks. "[4:1]" makes nib four channels, nib[1] first;
        // "[7]" on a one-bit variable joins the name as "bit[7]"; the unnamed lane 8 gets "Signal
        // 8".
        QCOMPARE(burst.names, (QStringList{"Recv PAN1321/FTDI TX", "ein Name aus vier Wörtern", "nib[1]", "nib[2]",
                                           "nib[3]", "nib[4]", "bit[7]", "Signal 8"}));
        // Lanes 1 to 7 are 1, 0, 1, 0, 0, 1, 1 (nib is 1001), which is 0x65; times 0 and 1 give
        // two equal samples.
        QCOMPARE(burst.samples.toHex(), QByteArray("6565"));
        QCOMPARE(notes, QStringList());
    }

    // A CSV as libsigrok writes it: ";" comments naming the rate and the
    // channels, a row of units or names, its time column counting sample
    // ends in whole units of its period, or none; analog columns dropped.
    void csv_as_sigrok_writes_it_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QStringList>("notes");
        // The header comments name the rate (272.727 kHz) and three channels, of which the analog
        // A0 is dropped.
        const QByteArray head = "; CSV generated by libsigrok 0.5.2\n; from Demo device on today\n"
                                "; Channels (3/9): D0, D1, A0\n; Samplerate: 272.727 kHz\n";
        const QStringList analog{QStringLiteral("Analoge Spalten werden ausgelassen: A0")};
        // Without a time column each row is one sample: D0/D1 values 1/0, 0/1, 0/1 give 01 02 02.
        QTest::newRow("units, no time") << head + "logic,logic,V DC\n1,0,10\n0,1,-10\n0,1,-10\n"
                                        << QByteArray::fromHex("010202") << analog;
        QTest::newRow("time per change") << head + "microseconds,logic,logic,V DC\n3,1,0,10\n6,0,1,10\n15,1,1,0.5\n"
                                         << QByteArray::fromHex("0102020203") << analog;
        QTest::newRow("names, Time") << head + "Time,D0,D1,A0\n3,1,0,10\n6,0,1,10\n"
                                     << QByteArray::fromHex("0102") << analog;
        // A file with neither comments nor a heading row reads its first line as data, giving no
        // names and no notes.
        QTest::newRow("no heading row") << QByteArray("1,0\n0,1\n1,1\n") << QByteArray::fromHex("010203") << QStringList();
        // Without a rate libsigrok numbers the samples from 1.
        QTest::newRow("samples column, no rate")
            << QByteArray("; CSV generated by libsigrok 0.5.2\n; Channels (2/8): D0, D1\nsamples,logic,logic\n1,1,0\n"
                          "2,0,1\n4,1,1\n")
            << QByteArray::fromHex("01020203") << QStringList();
    }

    void csv_as_sigrok_writes_it()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        QFETCH(QStringList, notes);
        const QString path = write_file(QStringLiteral("sigrok.csv"), text);
        QStringList got;
        ReadDetails details;
        // The given 1000 Hz is used only when the file names no rate; details.rate_named reports
        // which one applied.
        const Burst burst = read_burst(path, InterchangeFormat::Csv, 1000.0, &got, &details);
        QCOMPARE(burst.samples.toHex(), expected.toHex());
        QCOMPARE(got, notes);
        const bool rate_named = text.contains("Samplerate");
        QCOMPARE(details.rate_named, rate_named);
        QCOMPARE(burst.rate_hz, rate_named ? 272727.0 : 1000.0);
        // Files starting with libsigrok comments take their names from the Channels line. The
        // dropped A0 takes no lane, so lane 3 is "Signal 3".
        if (text.startsWith(';'))
            QCOMPARE(burst.names.mid(0, 3), (QStringList{"D0", "D1", "Signal 3"}));
    }

    // Times are k / rate as exact decimals, rounded only where the rate
    // divides no power of ten, and never in exponent form.
    void csv_times_are_decimals()
    {
        const QString path = dir_.filePath(QStringLiteral("times.csv"));
        // Writes 16 zero samples at rate and gives the time field of the third line and of the
        // last line, that is, of sample 1 and of sample 15.
        const auto second_and_last_time = [&](double rate) {
            write_burst(path, InterchangeFormat::Csv, Burst{QByteArray(16, '\0'), {}, rate});
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
            return QByteArrayList{lines.at(2).split(',').first(), lines.last().split(',').first()};
        };
        QCOMPARE(second_and_last_time(1e6), (QByteArrayList{"0.000001", "0.000015"}));
        // 1 / 272727 s is written as 0.00000367, and 15 / 272727 s ≈ 0.0000550000 as 0.000055.
        QCOMPARE(second_and_last_time(272727), (QByteArrayList{"0.00000367", "0.000055"}));
        QCOMPARE(second_and_last_time(3), (QByteArrayList{"0.333", "5"}));
        // At 1.5 Hz, 1 / 1.5 is written with 16 digits, while 15 / 1.5 = 10 needs none.
        QCOMPARE(second_and_last_time(1.5), (QByteArrayList{"0.6666666666666666", "10"}));
    }

    // Version 1 (one "logic-1" entry), no rate named: a note says which is
    // taken; a session of analog channels alone names that as the cause.
    void sigrok_version_1_without_rate()
    {
        // Probes 1 and 3 of 3 are named, so bits 0 and 2 of each byte become lanes 1 and 2: bytes
        // 01, 04, 07 give 01, 02, 03.
        const QString path = write_file(QStringLiteral("v1.sr"),
                                        zip_of({{"version", "1"},
                                                {"metadata", metadata("capturefile=logic-1\ntotal probes=3\nprobe1=a\nprobe3=c\n")},
                                                {"logic-1", QByteArray::fromHex("010407")}}));
        QStringList notes;
        const Burst burst = read_burst(path, InterchangeFormat::Sigrok, 1000.0, &notes);
        QCOMPARE(burst.samples.toHex(), QByteArray("010203"));
        QCOMPARE(burst.names.mid(0, 3), (QStringList{"a", "c", "Signal 3"}));
        QCOMPARE(notes, QStringList{"Die Sitzung nennt keine Abtastrate; angenommen werden 1000 Hz"});
    }

    // A time far beyond the last sample cuts the burst at 512,000 samples
    // without making room for the time.
    void vcd_time_beyond_the_last_sample_is_cut()
    {
        // At 1 fs per unit, the change at 10^23 lies about 10^8 s in. At 272,727 Hz that is far
        // past full, so every kept sample still holds the 1 from #0.
        const QString path = write_file(QStringLiteral("far.vcd"),
                                        "$timescale 1 fs $end $var wire 1 ! a $end $enddefinitions $end\n#0 1!\n"
                                        "#100000000000000000000000 0!\n");
        QStringList notes;
        const Burst burst = read_burst(path, InterchangeFormat::Vcd, 272727.0, &notes);
        QCOMPARE(burst.samples, QByteArray(full, '\1'));
        QCOMPARE(notes.size(), 1);
        QVERIFY(notes[0].contains(QStringLiteral("512000")));
    }

    // Read at rate_from_file a VCD takes the rate its comment names, else the
    // coarsest rate that keeps every change apart; a rate that merges
    // changes says how many pulses were lost and which rate keeps them; a
    // dump shorter than half a sample keeps its final values; a time beyond
    // 10^12 samples fails at once when streamed (it used to fill forever).
    void vcd_rate_from_the_file_data()
    {
        QTest::addColumn<QByteArray>("dump");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("rate_read");
        QTest::addColumn<QByteArray>("samples");  // as hex, "" when not compared
        QTest::addColumn<QString>("note");        // a part of the one note expected, "" for none
        const QByteArray head = "$timescale 1 us $end $var wire 1 ! p $end $enddefinitions $end\n";
        const QByteArray pulses = head + "#0 0! #10 1! #11 0! #15 1! #16 0! #20 1! #21 0! #30\n";
        // At 1 MHz the 30 us dump gives 30 samples, with a 1 at samples 10, 15 and 20.
        QTest::newRow("1 us pulses: 1 MHz, every edge")
            << pulses << rate_from_file << 1e6 << QByteArray("000000000000000000000100000000010000000001000000000000000000") << QString();
        // At 200 kHz a sample lasts 5 us, so each 1 us pulse falls inside one sample and all 6
        // samples are 0.
        QTest::newRow("a given rate that merges them") << pulses << 200000.0 << 200000.0 << QByteArray("000000000000")
                                                       << QStringLiteral("3 Änderungen, kürzer als ein Sample bei 200 kHz, "
                                                                         "gingen verloren; bei 1 MHz bliebe jede erhalten");
        // Changes 50 us apart give 20 kHz: 300 us in 6 samples, 0 0 1 0 1 1.
        QTest::newRow("changes 50 us apart: 20 kHz")
            << head + "#0 0! #100 1! #150 0! #200 1! #300\n" << rate_from_file << 20000.0 << QByteArray("000001000101")
            << QString();
        // Read at rate_from_file, the rate in the file's comment is taken, and times 0 to 3 at 1
        // MHz give 0 0 1 1.
        QTest::newRow("the rate our comment names")
            << "$comment\n  Abtastrate 1000000 Hz; Programme ... 1000000 Hz\n$end\n" + head + "#0 0! #2 1! #4\n"
            << rate_from_file << 1e6 << QByteArray("00000101") << QString();
        // 20 ps at 272,727 Hz is far less than half a sample, so one sample holds the final a = 1,
        // b = 1 (03), and the note names the 2 changes.
        QTest::newRow("shorter than half a sample: its final values")
            << QByteArray("$timescale 1 ps $end $var wire 1 ! a $end $var wire 1 \" b $end $enddefinitions $end\n"
                          "#0 1! 0\" #10 1\" #20\n")
            << 272727.0 << 272727.0 << QByteArray("03") << QStringLiteral("2 Änderungen");
    }

    void vcd_rate_from_the_file()
    {
        QFETCH(QByteArray, dump);
        QFETCH(double, rate);
        QFETCH(double, rate_read);
        QFETCH(QByteArray, samples);
        QFETCH(QString, note);
        const QString path = write_file(QStringLiteral("rate.vcd"), dump);
        QStringList notes;
        const Burst burst = read_burst(path, InterchangeFormat::Vcd, rate, &notes);
        QCOMPARE(burst.rate_hz, rate_read);
        // An empty samples column skips the comparison; an empty note requires no notes at all.
        if (!samples.isEmpty())
            QCOMPARE(burst.samples.toHex(), samples);
        if (note.isEmpty())
            QCOMPARE(notes, QStringList());
        else
            QVERIFY2(notes.size() == 1 && notes[0].contains(note), qPrintable(notes.join('|')));
    }

    // Our own VCD of a 1 MHz burst reads back whole without a rate given:
    // every one of its pulses, at the rate it names.
    void vcd_of_ours_reads_back_at_its_rate()
    {
        const QString path = dir_.filePath(QStringLiteral("ours.vcd"));
        // Writes 20,000 toggling samples at 1 MHz; the VCD writer names that rate in its comment.
        Burst burst{burst_bytes("toggling").left(20000), default_channel_names(), 1e6};
        write_burst(path, InterchangeFormat::Vcd, burst);
        QStringList notes;
        ReadDetails details;
        const Burst back = read_burst(path, InterchangeFormat::Vcd, rate_from_file, &notes, &details);
        QCOMPARE(back.rate_hz, 1e6);
        QVERIFY(details.rate_named);
        QVERIFY(back.samples == burst.samples);
        QCOMPARE(notes, QStringList());
    }

    void vcd_time_beyond_any_length_fails_when_streamed()
    {
        // At 272,727 Hz the change at 4,000,000 s is about 1.09 × 10^12 samples in, past the 10^12
        // limit, so streaming fails.
        const QString path = write_file(QStringLiteral("long.vcd"),
                                        "$timescale 1 s $end $var wire 1 ! a $end $enddefinitions $end\n"
                                        "#0 0! #4000000 1! #4000001\n");
        std::int64_t seen = 0;
        const SampleConsumer count = [&](const Burst&, const std::uint8_t*, qsizetype n) { seen += n; };
        try {
            stream_burst(path, InterchangeFormat::Vcd, 272727.0, count);
            QFAIL("read on");
        } catch (const Failure& failure) {
            QVERIFY2(failure.text().contains(QStringLiteral("mehr als 10^12 Samples")), qPrintable(failure.text()));
        }
        ReadDetails details;
        // Read at rate_from_file, the same file streams through without a Failure, and details
        // report the rate as taken from the times.
        stream_burst(path, InterchangeFormat::Vcd, rate_from_file, count, nullptr, &details);
        QVERIFY(details.rate_from_times);
    }

    // Several chunks in the order of their numbers, unitsize 2, 10 probes of
    // which 1, 2, 9 and 10 are enabled (lanes 1..4), a rate in MHz with a
    // fraction.
    void sigrok_chunks_and_wide_units()
    {
        // Each sample is two bytes: probes 1 and 2 are bits 0 and 1 of the first byte, and probes
        // 9 and 10 are bits 0 and 1 of the second.
        const QByteArray meta = metadata("capturefile=logic-1\ntotal probes=10\nsamplerate=1.5 MHz\nunitsize=2\n"
                                         "probe1=A\nprobe2=B\nprobe9=I\nprobe10=J\n");
        // The chunks are stored as 10, 2, 1 and must be read by number (1, 2, 10), not in archive
        // order.
        const QString path = write_file(QStringLiteral("chunks.sr"),
                                        zip_of({{"version", "2"},
                                                {"metadata", meta},
                                                {"logic-1-10", QByteArray::fromHex("ff05")},
                                                {"logic-1-2", QByteArray::fromHex("ff03ff04")},
                                                {"logic-1-1", QByteArray::fromHex("01ff02")}}));
        QStringList notes;
        // Traced: 01ff gives A 1, B 0, I 1, J 1, which is 0x0d; 02ff gives 0x0e, 03ff gives 0x0f
        // and 04ff gives 0x0c; the lone 05 is no whole sample.
        const Burst burst = read_burst(path, InterchangeFormat::Sigrok, 272727.0, &notes);
        // The chunks need not end on a whole sample: 01ff 02ff 03ff 04ff 05;
        // I and J (bits 0 and 1 of the second byte) are high throughout.
        QCOMPARE(burst.samples.toHex(), QByteArray("0d0e0f0c"));
        QCOMPARE(burst.rate_hz, 1.5e6);
        // Only the enabled probes take lanes, in probe order; lanes from 5 on are unnamed.
        QCOMPARE(burst.names.mid(0, 5), (QStringList{"A", "B", "I", "J", "Signal 5"}));
        QCOMPARE(notes.size(), 1);
        // The odd trailing byte is reported in the one note as incomplete.
        QVERIFY2(notes[0].contains(QStringLiteral("unvollständige")), qPrintable(notes[0]));
    }

    // Channels chosen for lanes 1..8 by number in the file or by name, in
    // every reader: a bus on channels 9-11 of a wide capture comes on lanes
    // 1-3 in the order chosen, with its names; a channel not there fails.
    void chosen_channels_data()
    {
        QTest::addColumn<InterchangeFormat>("format");
        QTest::addColumn<QByteArray>("file");
        // Twelve channels c1..c12; at samples 0, 1, 2 channel 9 is 1,0,1,
        // channel 10 is 0,1,1, channel 11 is 1,1,0, all others 0.
        QByteArray vcd = "$timescale 1 us $end\n";
        // Channel c gets identifier 'a' + c, so c9, c10 and c11 are j, k and l in the changes
        // below.
        for (int c = 1; c <= 12; ++c)
            vcd += "$var wire 1 " + QByteArray(1, char('a' + c)) + " c" + QByteArray::number(c) + " $end\n";
        vcd += "$enddefinitions $end\n#0 1j 0k 1l\n#1 0j 1k\n#2 1j 0l\n#3\n";
        QTest::newRow("vcd") << InterchangeFormat::Vcd << vcd;
        QByteArray csv = "Zeit [s]";
        for (int c = 1; c <= 12; ++c)
            csv += ",c" + QByteArray::number(c);
        // The time column comes first, then c1 to c12, with rows 1 us apart.
        csv += "\n0,0,0,0,0,0,0,0,0,1,0,1,0\n0.000001,0,0,0,0,0,0,0,0,0,1,1,0\n"
               "0.000002,0,0,0,0,0,0,0,0,1,1,0,0\n";
        QTest::newRow("csv") << InterchangeFormat::Csv << csv;
        QByteArray probes;
        for (int c = 1; c <= 12; ++c)
            probes += "probe" + QByteArray::number(c) + "=c" + QByteArray::number(c) + "\n";
        // Second bytes 05, 06 and 03 hold channel 9 as 1, 0, 1, channel 10 as 0, 1, 1 and channel
        // 11 as 1, 1, 0.
        const QByteArray meta = metadata("capturefile=logic-1\ntotal probes=12\nsamplerate=1 MHz\nunitsize=2\n" + probes);
        // Bits 0..2 of the second byte are channels 9..11.
        QTest::newRow("sigrok session")
            << InterchangeFormat::Sigrok
            << zip_of({{"version", "2"}, {"metadata", meta}, {"logic-1-1", QByteArray::fromHex("000500060003")}});
    }

    void chosen_channels()
    {
        QFETCH(InterchangeFormat, format);
        QFETCH(QByteArray, file);
        const QString path = write_file(QStringLiteral("wide"), file);
        QStringList notes;
        // Channels may be chosen by their number in the file ("11", "9") or by name ("c10"); the
        // lanes follow the order given.
        const Burst burst = read_burst(path, format, 1e6, &notes, nullptr, {"11", "9", "c10"});
        // Lane 1: channel 11 (1,1,0); lane 2: channel 9 (1,0,1); lane 3: channel 10 (0,1,1).
        QCOMPARE(burst.samples.left(3).toHex(), QByteArray("030506"));
        QCOMPARE(burst.names.mid(0, 4), (QStringList{"c11", "c9", "c10", "Signal 4"}));
        // Exactly one note is expected, and it must mention c1.
        QVERIFY2(notes.size() == 1 && notes[0].contains(QStringLiteral("c1")), qPrintable(notes.join('|')));
        try {
            // Any unknown name in the choice fails the whole read, with that name in the text.
            read_burst(path, format, 1e6, nullptr, nullptr, {"9", "c13"});
            QFAIL("read a channel that is not there");
        } catch (const Failure& failure) {
            QVERIFY2(failure.text().contains(QStringLiteral("Einen Kanal \"c13\" gibt es nicht")), qPrintable(failure.text()));
        }
    }

    // An entry far longer than 512,000 samples (16 MiB deflated), or one
    // whose header claims almost 4 GiB, is read only as far as the samples need.
    void sigrok_long_entry_is_cut_data()
    {
        QTest::addColumn<quint32>("declared");
        // A value of 0 leaves the zip headers as zip_of wrote them; otherwise both headers of
        // logic-1-1 claim the given size.
        QTest::newRow("16 MiB") << quint32(0);
        QTest::newRow("declared 4 GiB") << quint32(0xfffffff0u);
    }

    void sigrok_long_entry_is_cut()
    {
        QFETCH(quint32, declared);
        // logic-1-1 holds 16 MiB of 0x33 and logic-1-2 holds 100 bytes of 0x44; no 0x44 may reach
        // the burst.
        QByteArray archive = zip_of({{"version", "2"}, {"metadata", plain_metadata},
                                     {"logic-1-1", QByteArray(16 << 20, '\x33')},
                                     {"logic-1-2", QByteArray(100, '\x44')}});
        if (declared != 0)
            QCOMPARE(declare_size(archive, "logic-1-1", declared), 2);
        const QString path = write_file(QStringLiteral("long.sr"), archive);
        QStringList notes;
        const Burst burst = read_burst(path, InterchangeFormat::Sigrok, 272727.0, &notes);
        // Exactly full samples of 0x33 come back, with one note for the cut.
        QCOMPARE(burst.samples, QByteArray(full, '\x33'));
        QCOMPARE(notes.size(), 1);
    }

    // A chunk is inflated whole where it can be, else read as a stream,
    // which words every fault: a wrong checksum or broken deflated data fail
    // in libzip's words, a wrong declared size does not matter.
    void sigrok_chunk_faults_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QString>("error");
        QTest::newRow("none") << QByteArray() << QString();
        QTest::newRow("wrong checksum") << QByteArray("crc") << "Eintrag \"logic-1-1\": Nicht lesbar (CRC error)";
        QTest::newRow("broken deflated data") << QByteArray("data")
                                              << "Eintrag \"logic-1-1\": Nicht lesbar (CRC error)";
        QTest::newRow("declared too short") << QByteArray("short") << QString();
        QTest::newRow("declared too long") << QByteArray("long") << QString();
    }

    void sigrok_chunk_faults()
    {
        QFETCH(QByteArray, fault);
        QFETCH(QString, error);
        // Each of the 300,000 samples is k × 7 (mod 256), so each byte differs from its neighbours
        // and a lost or swapped byte shows.
        QByteArray samples(300000, '\0');
        for (int k = 0; k < samples.size(); ++k)
            samples[k] = char(k * 7);
        QByteArray archive = zip_of({{"version", "2"}, {"metadata", plain_metadata}, {"logic-1-1", samples},
                                     {"logic-1-2", samples.left(1000)}});
        // Each fault is written into both the local and the central header of logic-1-1.
        if (fault == "crc")
            QCOMPARE(declare_crc(archive, "logic-1-1", 0x12345678u), 2);
        if (fault == "short")
            QCOMPARE(declare_size(archive, "logic-1-1", 1000), 2);
        if (fault == "long")
            QCOMPARE(declare_size(archive, "logic-1-1", 400000), 2);
        if (fault == "data") {
            // 9 is the length of "logic-1-1". The 30 bytes from 50 past its first occurrence are
            // flipped with 0x5a.
            const qsizetype data = archive.indexOf("logic-1-1") + 9;  // the local header's name, then the data
            for (qsizetype i = data + 50; i < data + 80; ++i)
                archive[i] = char(archive[i] ^ 0x5a);
        }
        const QString path = write_file(QStringLiteral("faults.sr"), archive);
        try {
            const Burst burst = read_burst(path, InterchangeFormat::Sigrok, 272727.0);
            QVERIFY2(error.isEmpty(), "read a broken chunk");
            // Without an error the burst is both chunks joined, whatever sizes the headers
            // declare.
            QCOMPARE(burst.samples, samples + samples.left(1000));
        } catch (const Failure& failure) {
            // A Failure passes only for a case that expects one, and only if its text contains the
            // expected words.
            QVERIFY2(!error.isEmpty() && failure.text().contains(error), qPrintable(failure.text()));
        }
    }

    // Semicolons with a decimal comma, quoted names, blank lines, sample
    // numbers instead of times, more than 8 channels, rows per change.
    void csv_as_other_tools_write_it_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("note_count");
        // The quoted heading "Zeit; s" holds the separator itself. At 1000 Hz, rows at 0, 2 and 3
        // ms give 01 01 02 03, and the blank line is skipped.
        QTest::newRow("semicolons, decimal comma")
            << QByteArray("\"Zeit; s\";\"a \"\"1\"\"\";b\r\n0;1;0\r\n0,002;0;1\r\n\r\n0,003;1;1\r\n")
            << QByteArray::fromHex("01010203") << QStringList{"a \"1\"", "b"} << 0;
        // Rows at samples 2, 4 and 5 give six samples: the first row's 7 fills samples 0 to 3,
        // then samples 4 and 5 hold 4.
        QTest::newRow("sample numbers, rows per change")
            << QByteArray("Sample,c1,c2,c3\n2,1,1,1\n4,0,0,1\n5,0,0,1\n")
            << QByteArray::fromHex("070707070404") << QStringList{"c1", "c2", "c3"} << 0;
        // Of ten channels only the first 8 take lanes, with one note; values 1, 0, 0, 0, 0, 0, 0,
        // 1 give 0x81.
        QTest::newRow("ten channels")
            << QByteArray("t,1,2,3,4,5,6,7,8,9,10\n0,1,0,0,0,0,0,0,1,1,1\n")
            << QByteArray::fromHex("81") << QStringList{"1", "2", "3", "4", "5", "6", "7", "8"} << 1;
        // With 1 ms samples, the rows at 0 and 0.4 ms share sample 0, which keeps the later 1; the
        // 0 at 1.1 ms is sample 1.
        QTest::newRow("rows closer than a sample")
            << QByteArray("t,a\n0,0\n0.0004,1\n0.0011,0\n") << QByteArray::fromHex("0100") << QStringList{"a"} << 0;
    }

    void csv_as_other_tools_write_it()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        QFETCH(QStringList, names);
        QFETCH(int, note_count);
        const QString path = write_file(QStringLiteral("other.csv"), text);
        QStringList notes;
        const Burst burst = read_burst(path, InterchangeFormat::Csv, 1000.0, &notes);
        QCOMPARE(burst.samples.toHex(), expected.toHex());
        QCOMPARE(burst.names.mid(0, names.size()), names);
        QCOMPARE(notes.size(), note_count);
    }

    void malformed_data()
    {
        QTest::addColumn<InterchangeFormat>("format");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        const QByteArray vcd_head = "$timescale 1 ns $end\n$var wire 1 ! a $end\n$enddefinitions $end\n";
        const auto vcd = [&](const char* name, const QByteArray& bytes, const char* error) {
            QTest::addRow("vcd: %s", name) << InterchangeFormat::Vcd << bytes << QString::fromUtf8(error);
        };
        // A factor of 3 is refused, and the text shows the timescale without its blank.
        vcd("unknown timescale", "$timescale 3 ns $end\n", "Zeile 1: Unbekannte Zeitskala \"3ns\"");
        vcd("unknown unit", "\n$timescale 1 min $end\n", "Zeile 2: Unbekannte Zeitskala \"1min\"");
        vcd("time going backwards", vcd_head + "#10\n1!\n#5\n", "Zeile 6: Die Zeit 5 liegt vor der vorigen Zeit 10");
        vcd("unknown identifier", vcd_head + "#0\n1?\n", "Zeile 5: Unbekannter Bezeichner \"?\"");
        vcd("vector of an unknown identifier", vcd_head + "#0 b1 %\n", "Zeile 4: Unbekannter Bezeichner \"%\"");
        vcd("no $enddefinitions", "$timescale 1 ns $end\n$var wire 1 ! a $end\n", "Zeile 2: $enddefinitions fehlt");
        vcd("empty", "", "Zeile 0: $enddefinitions fehlt");
        vcd("time not a number", vcd_head + "#1e3\n", "Zeile 4: Ungültige Zeitangabe \"#1e3\"");
        vcd("bad vector value", vcd_head + "#0\nb102 !\n", "Zeile 5: Ungültiger Vektorwert \"b102\"");
        vcd("value before $enddefinitions", "1!\n", "Zeile 1: Unerwartete Angabe \"1!\" vor $enddefinitions");
        vcd("$var too short", "$var wire 1 ! $end\n", "Zeile 1: Unvollständige Variablendefinition");
        vcd("width zero", "$var wire 0 ! a $end\n", "Zeile 1: Ungültige Breite \"0\"");
        vcd("comment without end", vcd_head + "$comment open\n", "Zeile 4: $comment ohne $end");
        vcd("garbage in the changes", vcd_head + "#0 ?!\n", "Zeile 4: Unerwartete Angabe \"?!\"");

        const auto csv = [&](const char* name, const QByteArray& bytes, const char* error) {
            QTest::addRow("csv: %s", name) << InterchangeFormat::Csv << bytes << QString::fromUtf8(error);
        };
        // A file of blank lines has no heading row at all.
        csv("empty", "\n\n", "Die Kopfzeile fehlt");
        csv("no channels", "Zeit [s]\n0\n", "Zeile 1: Die Kopfzeile nennt keine Kanäle");
        csv("too few fields", "t,a,b\n0,1,1\n1,1\n", "Zeile 3: 2 Felder statt 3");
        csv("not a level", "t,a,b\n0,1,0\n1,1,2\n", "Zeile 3: Spalte 3: \"2\" ist weder 0 noch 1");
        csv("time going backwards", "t,a\n0.002,1\n0.001,0\n", "Zeile 3: Die Zeit \"0.001\" liegt vor");
        csv("time not a number", "t,a\n\nnull,1\n", "Zeile 3: Ungültige Zeit \"null\"");
        csv("negative time", "t,a\n-1,1\n", "Zeile 2: Ungültige Zeit \"-1\"");
        csv("unclosed quote", "t,\"a\n", "Zeile 1: Anführungszeichen nicht geschlossen");
        csv("bad sample number", "Sample,a\n1.5,1\n", "Zeile 2: Ungültige Abtastwertnummer \"1.5\"");
        csv("no time column", "D0,D1\n1,0\n0,1\n",
            "Zeile 3: Die Zeit \"0\" liegt vor der der vorigen Zeile (die erste Spalte \"D0\" wird als Zeit in "
            "Sekunden gelesen; eine Datei ohne Zeit- oder Indexspalte braucht");

        const auto sr = [&](const char* name, const QByteArray& bytes, const char* error) {
            QTest::addRow("sr: %s", name) << InterchangeFormat::Sigrok << bytes << QString::fromUtf8(error);
        };
        const QByteArray samples = "\x01\x02";
        sr("not a zip", "version=2\n", "Kein gültiges Zip-Archiv");
        // The first 60 bytes of a valid archive are not a readable zip either.
        sr("cut zip", zip_of({{"version", "2"}, {"metadata", plain_metadata}}).left(60), "Kein gültiges Zip-Archiv");
        sr("no version", zip_of({{"metadata", plain_metadata}, {"logic-1-1", samples}}), "Der Eintrag \"version\" fehlt");
        sr("version 3", zip_of({{"version", "3"}, {"metadata", plain_metadata}}),
           "Eintrag \"version\": Version \"3\" wird nicht unterstützt");
        sr("no metadata", zip_of({{"version", "2"}, {"logic-1-1", samples}}), "Der Eintrag \"metadata\" fehlt");
        sr("no capturefile", zip_of({{"version", "2"}, {"metadata", metadata("unitsize=1\n")}}),
           "Eintrag \"metadata\": capturefile fehlt");
        sr("analog only", zip_of({{"version", "2"}, {"metadata", metadata("total analog=2\nanalog1=U\nanalog2=I\n")}}),
           "Die Sitzung enthält keine Logikkanäle, nur analoge (U, I)");
        sr("unitsize 0", zip_of({{"version", "2"}, {"metadata", metadata("capturefile=logic-1\nunitsize=0\n")}}),
           "Eintrag \"metadata\": Zeile 6: Ungültiger Wert für unitsize: \"0\"");
        // 4294967296 is 2^32, one more than 32 bits hold.
        sr("unitsize absurd",
           zip_of({{"version", "2"}, {"metadata", metadata("capturefile=logic-1\nunitsize=4294967296\n")}}),
           "Eintrag \"metadata\": Zeile 6: Ungültiger Wert für unitsize");
        sr("bad samplerate",
           zip_of({{"version", "2"}, {"metadata", metadata("capturefile=logic-1\nsamplerate=fast\n")}}),
           "Eintrag \"metadata\": Zeile 6: Ungültige Abtastrate \"fast\"");
        sr("line without =", zip_of({{"version", "2"}, {"metadata", metadata("capturefile\n")}}),
           "Eintrag \"metadata\": Zeile 5: Zeile ohne \"=\"");
        // A chunk of capture logic-2 does not count for capturefile=logic-1.
        sr("no chunks", zip_of({{"version", "2"}, {"metadata", plain_metadata}, {"logic-2-1", samples}}),
           "keine Abtastwerte (kein Eintrag \"logic-1-1\")");
        // 2 MiB of '#' exceeds the 1 MiB limit on the metadata entry.
        sr("huge metadata", zip_of({{"version", "2"}, {"metadata", QByteArray(2 << 20, '#')}}),
           "Eintrag \"metadata\": Größer als 1048576 Bytes");
    }

    // Each fails with its text after the file's name, and nothing comes back.
    void malformed()
    {
        QFETCH(InterchangeFormat, format);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        const QString path = write_file(QStringLiteral("bad"), bytes);
        try {
            const Burst burst = read_burst(path, format, 272727.0);
            // A read that succeeds fails the case and reports how many samples it gave.
            QFAIL(qPrintable(QStringLiteral("read %1 samples").arg(burst.samples.size())));
        } catch (const Failure& failure) {
            // Every text starts with Datei "<path>", and the case's words follow somewhere in it.
            const QString prefix = QStringLiteral("Datei \"%1\"").arg(path);
            QVERIFY2(failure.text().startsWith(prefix), qPrintable(failure.text()));
            QVERIFY2(failure.text().contains(error), qPrintable(failure.text()));
        }
    }

    void unreadable_and_unwritable_files()
    {
        // A missing file, a missing folder and a folder given as a file must each fail; the first
        // two name the path.
        const QString missing = dir_.filePath(QStringLiteral("missing.vcd"));
        try {
            read_burst(missing, InterchangeFormat::Vcd, 1000.0);
            QFAIL("read a missing file");
        } catch (const Failure& failure) {
            QVERIFY2(failure.text().contains(missing), qPrintable(failure.text()));
        }
        const QString in_missing_folder = dir_.filePath(QStringLiteral("no/such/folder/x.sr"));
        try {
            write_burst(in_missing_folder, InterchangeFormat::Sigrok, Burst{QByteArray(10, 'x'), {}, 1000.0});
            QFAIL("wrote into a missing folder");
        } catch (const Failure& failure) {
            QVERIFY2(failure.text().contains(in_missing_folder), qPrintable(failure.text()));
        }
        try {
            // Reading the folder itself must fail, with any text.
            read_burst(dir_.path(), InterchangeFormat::Csv, 1000.0);
            QFAIL("read a folder");
        } catch (const Failure&) {
        }
    }

    // A failed write leaves the earlier file as it was.
    void failed_write_keeps_the_earlier_file()
    {
        // The file holds "earlier" before the two failing writes and must still hold it after
        // them.
        const QString path = write_file(QStringLiteral("keep.vcd"), "earlier");
        try {
            write_burst(path, InterchangeFormat::Vcd, Burst{QByteArray(10, 'x'), {}, -1.0});
            QFAIL("wrote at a negative rate");
        } catch (const Failure& failure) {
            QVERIFY2(failure.text().contains(path), qPrintable(failure.text()));
        }
        try {
            write_burst(path, InterchangeFormat::Sigrok, Burst{QByteArray(10, 'x'), {}, 0.1});
            QFAIL("wrote a rate below 1 Hz into a sigrok session");
        } catch (const Failure& failure) {
            QVERIFY2(failure.text().contains(QStringLiteral("nicht darstellbar")), qPrintable(failure.text()));
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("earlier"));
    }
};

// QTEST_GUILESS_MAIN runs the slots without a GUI application; the .moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(InterchangeTest)
#include "interchange_test.moc"
