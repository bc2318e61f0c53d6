// Files that other tools wrote, made at build time by those tools
// (other_tools/make_corpus.sh): each import is compared with sigrok-cli's own
// reading of the same session; and our files are read by sigrok-cli without
// options.
#include "files/interchange.h"
#include "files/long_file_source.h"
#include "platform/failure.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <utility>

Q_DECLARE_METATYPE(InterchangeFormat)

namespace {

const QString corpus = QStringLiteral(ZV_OTHER_TOOLS_CORPUS);

QByteArray contents(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

// sigrok-cli's reading of a session: one row per sample, the enabled logic
// channels first, then the analog ones. The first `logic` columns, at most
// 8, as lane bytes.
QByteArray reference_lanes(const QString& name, int logic)
{
    if (name == QLatin1String("mixed")) {  // see make_corpus.sh: D0..D3 in bits 0..3
        QByteArray lanes = contents(corpus + QStringLiteral("/mixed.logic.bin"));
        for (char& byte : lanes)
            byte = char(byte & 0x0f);
        return lanes;
    }
    QByteArray lanes;
    for (const QByteArray& row : contents(corpus + QLatin1Char('/') + name + QStringLiteral(".reference.txt")).split('\n')) {
        if (row.isEmpty())
            continue;
        const QList<QByteArray> fields = row.split(',');
        unsigned byte = 0;
        for (int lane = 0; lane < std::min(logic, 8); ++lane)
            byte |= (fields.at(lane).trimmed() == "1" ? 1u : 0u) << lane;
        lanes.append(char(byte));
    }
    return lanes;
}

// The first difference, for a readable failure.
QString first_difference(const QByteArray& got, const QByteArray& expected)
{
    for (qsizetype k = 0; k < std::min(got.size(), expected.size()); ++k) {
        if (got[k] != expected[k])
            return QStringLiteral("sample %1: %2 instead of %3").arg(k).arg(quint8(got[k]), 2, 16).arg(quint8(expected[k]), 2, 16);
    }
    return QStringLiteral("%1 samples instead of %2").arg(got.size()).arg(expected.size());
}

QStringList with_defaults(QStringList names)
{
    while (names.size() < 8)
        names.append(QStringLiteral("Signal %1").arg(names.size() + 1));
    return names;
}

struct Session {
    QByteArray name;
    double rate;
    int logic;  // enabled logic channels
    QStringList names;
    QStringList notes;
};

const QList<Session>& sessions()
{
    static const QList<Session> all = [] {
        const QStringList d8{"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7"};
        QList<Session> list{
            {"names8", 1e6, 8, {"Recv PAN1321/FTDI TX", "Takt", "A B C D", "D3", "D4", "D5", "D6", "D7"}, {}},
            {"sparse16", 272727, 4, with_defaults({"D0", "D3", "MOSI", "CS#"}), {}},
            {"ten12", 3e6, 10, d8, {"Nur die ersten 8 Kanäle werden übernommen; weggelassen: D8, D9"}},
            {"mixed", 12e6, 4, with_defaults({"D0", "D1", "D2", "D3"}),
             {"Analoge Kanäle werden ausgelassen: A0", "Analoge Werte werden ausgelassen: A0"}},
            {"version1", 500e3, 4, with_defaults({"SCL", "SDA", "Takt 3", "CS#"}), {}},
        };
        for (const char* rate : {"272727", "3M", "6M", "32M", "96M", "300M"}) {
            const double hz = QByteArray(rate).endsWith('M') ? QByteArray(rate).chopped(1).toDouble() * 1e6 : QByteArray(rate).toDouble();
            list.append({QByteArray("rate_") + rate, hz, 8, d8, {}});
        }
        return list;
    }();
    return all;
}

const Session& session_named(const QByteArray& name)
{
    for (const Session& session : sessions()) {
        if (name == session.name)
            return session;
    }
    qFatal("no session %s", name.constData());
}

}  // namespace

class OtherToolsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!QFile::exists(corpus + QStringLiteral("/icarus.vcd")))
            QSKIP("no corpus: sigrok-cli or iverilog missing at build time (scripts/install-deps installs them)");
    }

    void sessions_as_sigrok_shows_them_data()
    {
        QTest::addColumn<QByteArray>("name");
        for (const Session& session : sessions())
            QTest::newRow(session.name.constData()) << session.name;
    }

    // The first eight enabled logic channels with their names on lanes
    // 1..8, the rest 0; the session's rate; a note only for what was dropped.
    void sessions_as_sigrok_shows_them()
    {
        QFETCH(QByteArray, name);
        const Session& session = session_named(name);
        QStringList notes;
        const Burst burst = read_burst(corpus + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".sr"),
                                       InterchangeFormat::Sigrok, 1000.0, &notes);
        const QByteArray expected = reference_lanes(QString::fromLatin1(name), session.logic);
        QVERIFY2(burst.samples == expected, qPrintable(first_difference(burst.samples, expected)));
        QCOMPARE(burst.names, session.names);
        QCOMPARE(burst.rate_hz, session.rate);
        QStringList expected_notes = session.notes;
        expected_notes.removeIf([](const QString& note) { return note.startsWith(QStringLiteral("Analoge Werte")); });
        QCOMPARE(notes, expected_notes);  // the values are a VCD's note
    }

    // sigrok-cli's VCD and each of its CSV forms give the session's samples
    // and names at its rate. Its VCD of a session whose enabled channels
    // leave gaps puts channels on the wrong bits, so those are left out.
    void sigrok_conversions_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("file");
        QTest::addColumn<InterchangeFormat>("format");
        for (const Session& session : sessions()) {
            const QString name = QString::fromLatin1(session.name);
            if (session.name == "version1")
                continue;
            if (session.name != "sparse16")
                QTest::addRow("%s.vcd", session.name.constData())
                    << session.name << name + QStringLiteral(".vcd") << InterchangeFormat::Vcd;
            for (const char* form : {"default", "time", "changes", "bare"}) {
                if (session.name == "mixed")
                    break;
                QTest::addRow("%s.%s.csv", session.name.constData(), form)
                    << session.name << QStringLiteral("%1.%2.csv").arg(name, QLatin1String(form)) << InterchangeFormat::Csv;
            }
        }
    }

    void sigrok_conversions()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, file);
        QFETCH(InterchangeFormat, format);
        const Session& session = session_named(name);
        QStringList notes;
        Burst burst;
        try {
            burst = read_burst(corpus + QLatin1Char('/') + file, format, session.rate, &notes);
        } catch (const Failure& failure) {
            QFAIL(qPrintable(failure.text()));
        }
        QByteArray expected = reference_lanes(QString::fromLatin1(name), session.logic);
        if (file.endsWith(QStringLiteral(".changes.csv")))  // rows per change: the last one is the last change
            expected.truncate(burst.samples.size());
        QVERIFY2(burst.samples == expected, qPrintable(first_difference(burst.samples, expected)));
        QCOMPARE(burst.rate_hz, session.rate);
        // Names: the VCD's and the CSV whose heading row names the channels;
        // the comment of the default CSV names them too.
        if (!file.endsWith(QStringLiteral(".bare.csv")))
            QCOMPARE(burst.names, session.names);
        // Notes only for what was dropped (a bare CSV names its columns by number).
        const QString more_than_8 = QStringLiteral("Nur die ersten 8 Kanäle");
        for (const QString& note : std::as_const(notes))
            QVERIFY2(session.notes.contains(note)
                         || (note.startsWith(more_than_8) && session.notes.join(QString()).contains(more_than_8)),
                     qPrintable(note));
    }

    // A session of analog channels alone is refused for what it is.
    // A long session in sigrok's own chunks (742 of 4 KiB) as the long-capture
    // window reads it: whole, its chunks inflated ahead, then parts of it
    // again from the marks the whole read left; sigrok-cli's reading, byte
    // for byte.
    void long_session_read_whole_and_again()
    {
        const QByteArray expected = contents(corpus + QStringLiteral("/long.reference.bin"));
        QCOMPARE(expected.size(), 3000000);
        LongFileSource source(corpus + QStringLiteral("/long.sr"), InterchangeFormat::Sigrok);
        QVERIFY(source.reads_ahead());
        struct Collected final : WholeSampleSource::Sink {
            QByteArray samples;
            void describe(const QStringList&, double) override {}
            void take(const std::uint8_t* from, std::int64_t count) override
            {
                samples.append(reinterpret_cast<const char*>(from), qsizetype(count));
            }
        } whole;
        source.read_whole(whole);
        QVERIFY2(whole.samples == expected, qPrintable(first_difference(whole.samples, expected)));
        for (const auto& [first, end] : {std::pair<std::int64_t, std::int64_t>{0, 5000}, {4095, 4097}, {1234567, 1300000},
                                         {2999000, 3000000}}) {
            QByteArray again;
            source.read_again(first, end, [&again](const std::uint8_t* from, std::int64_t count) {
                again.append(reinterpret_cast<const char*>(from), qsizetype(count));
            });
            QVERIFY2(again == expected.mid(qsizetype(first), qsizetype(end - first)), qPrintable(QString::number(first)));
        }
    }

    void analog_session_is_refused()
    {
        try {
            read_burst(corpus + QStringLiteral("/analog.sr"), InterchangeFormat::Sigrok, 1000.0);
            QFAIL("read a session without logic channels");
        } catch (const Failure& failure) {
            QVERIFY2(failure.text().endsWith(QStringLiteral("Die Sitzung enthält keine Logikkanäle, nur analoge (A0)")),
                     qPrintable(failure.text()));
        }
    }

    // Vectors named by their declared ranges ([4:1], [0:2]), an alias in an
    // inner scope, x and z as 0, the values of $dumpoff (x) until $dumpon,
    // 1 ps read one sample per unit.
    void icarus_vcd()
    {
        QStringList notes;
        const Burst burst = read_burst(corpus + QStringLiteral("/icarus.vcd"), InterchangeFormat::Vcd, 1e12, &notes);
        QCOMPARE(burst.names, (QStringList{"up[1]", "up[2]", "up[3]", "up[4]", "clk", "down[2]", "down[1]", "down[0]"}));
        QByteArray expected;
        const auto run = [&](int count, int byte) { expected.append(count, char(byte)); };
        run(5, 0x26);  // up = 0110, clk 0, down = 001
        for (int i = 0; i < 3; ++i) {
            run(5, 0x3a);  // up = 1010, clk 1
            run(5, 0x26);
        }
        expected.chop(3);  // #32: $dumpoff
        run(20, 0x00);
        run(3, 0x26);  // #52: $dumpon
        run(5, 0x3a);
        run(2, 0x26);
        run(3, 0x86);  // #62: down = 100
        run(5, 0x9a);
        run(5, 0x86);
        run(1, 0x9a);  // #75, the last change
        QCOMPARE(burst.samples.toHex(), expected.toHex());
        QCOMPARE(notes.size(), 1);
        QVERIFY2(notes[0].contains(QStringLiteral("nib[0]")) && notes[0].contains(QStringLiteral("y[4]")), qPrintable(notes[0]));
    }

    // What sigrok-cli reads of our files without options: the session and
    // the CSV sample for sample at our rate, the VCD at its time unit's rate
    // with each of our samples spread over the units it lasts.
    void sigrok_cli_reads_ours_data()
    {
        QTest::addColumn<InterchangeFormat>("format");
        QTest::addColumn<double>("rate");
        QTest::newRow("sr") << InterchangeFormat::Sigrok << 272727.0;
        QTest::newRow("vcd at 272727 Hz") << InterchangeFormat::Vcd << 272727.0;
        QTest::newRow("vcd at 3 MHz") << InterchangeFormat::Vcd << 3e6;
        QTest::newRow("csv") << InterchangeFormat::Csv << 272727.0;
    }

    void sigrok_cli_reads_ours()
    {
        QFETCH(InterchangeFormat, format);
        QFETCH(double, rate);
        QTemporaryDir dir;
        Burst burst = read_burst(corpus + QStringLiteral("/names8.sr"), InterchangeFormat::Sigrok, 1.0);
        burst.rate_hz = rate;
        const QString ours = dir.filePath(format == InterchangeFormat::Vcd   ? QStringLiteral("ours.vcd")
                                          : format == InterchangeFormat::Csv ? QStringLiteral("ours.csv")
                                                                             : QStringLiteral("ours.sr"));
        write_burst(ours, format, burst);

        QProcess sigrok;
        QStringList arguments{"-i", ours, "-O", "csv:header=false:label=off"};
        // sigrok-cli 0.7.2's CSV input takes every column for a channel
        // unless told which one holds the times.
        if (format == InterchangeFormat::Csv)
            arguments << "-I" << "csv:column_formats=t,8l";
        sigrok.start(QStringLiteral("sigrok-cli"), arguments);
        QVERIFY(sigrok.waitForFinished(60000));
        QCOMPARE(sigrok.exitCode(), 0);
        QByteArray read;
        for (const QByteArray& row : sigrok.readAllStandardOutput().split('\n')) {
            if (row.isEmpty() || row.startsWith("META "))
                continue;
            unsigned byte = 0;
            const QList<QByteArray> fields = row.split(',');
            for (int lane = 0; lane < 8 && lane < fields.size(); ++lane)
                byte |= (fields[lane] == "1" ? 1u : 0u) << lane;
            read.append(char(byte));
        }
        QByteArray expected = burst.samples;
        if (format == InterchangeFormat::Vcd) {
            // One unit per sample read; sample k lasts from round(k u) on.
            const double unit = std::pow(10.0, std::floor(std::log10(1.0 / rate) + 1e-9));
            const double u = 1.0 / (rate * unit);
            expected.clear();
            qsizetype k = 0;
            for (qsizetype j = 0; j < read.size(); ++j) {
                while (k + 1 < burst.samples.size() && std::llround(double(k + 1) * u) <= j)
                    ++k;
                expected.append(burst.samples[k]);
            }
            QVERIFY(read.size() >= qsizetype(double(burst.samples.size() - 1) * u));
        }
        QVERIFY2(read == expected, qPrintable(first_difference(read, expected)));
        const QByteArray file = contents(ours);
        if (format == InterchangeFormat::Vcd)
            QVERIFY(file.contains(rate == 3e6 ? "$timescale 100 ns $end" : "$timescale 1 us $end"));
    }
};

QTEST_GUILESS_MAIN(OtherToolsTest)
#include "other_tools_test.moc"
