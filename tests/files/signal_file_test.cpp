/*
 * Tests the signal-file save and load against byte sequences built by the stream_bytes helpers
 * (header, records, signal_file), which serve as the expected layout. Each test starts in a fresh,
 * empty folder that init makes the current folder, so relative names such as "x.sgf" land there,
 * and cleanup restores the earlier folder. The tests cover the exact bytes, load-save round trips,
 * malformed identifiers and value texts, truncated files, names that cannot be opened or created,
 * pipes and devices, and whether a save replaces the earlier file or writes it in place. The
 * ordinary-user case runs this same binary again as the user nobody, passing the folder through an
 * environment variable.
 */
#include "tests/support/file_size_limit.h"
#include "stream_bytes.h"

#include "files/signal_file.h"
#include "platform/failure.h"

#include "tests/support/test_files.h"

#include "files/unique_fd.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace stream_bytes;

namespace {

using test_support::failure_of;
using test_support::contents;
using test_support::put_file;

// The exact failure texts the loader reports; the tests compare whole strings from failure_of, so
// any change in wording makes them fail.
const QString read_error = QStringLiteral("Stream-Lesefehler");
const QString invalid_value = QStringLiteral("Ungültiger Eigenschaftswert");
const QString not_a_signal_file = QStringLiteral("x.sgf ist keine gültige Zelvorant Signaldatei");
// Fill value for buffers before a load: a position that still holds 77 afterwards was not written.
// The values used by the cut-file test avoid 77 so the two cannot be confused.
constexpr std::uint8_t old_value = 77;

QString not_an_integer(const QString& text)
{
    return QStringLiteral("'%1' ist kein gültiger Integerwert").arg(text);
}

// The fixed seed 4711 gives the same values on every run, so sizes and failures can be reproduced;
// every position is filled, including 0.
Samples random_samples()
{
    Samples data = samples(0);
    QRandomGenerator generator(4711);
    for (auto& value : data)
        value = static_cast<std::uint8_t>(generator.bounded(256));
    return data;
}

// How many positions from 1 on hold what the file gave rather than old_value.
int loaded_prefix(const Samples& data, const Samples& file_values)
{
    // Starts at 1 because position 0 is never loaded. With file values 1, 22, 255 and a buffer
    // holding 1, 22, 77, the loop stops at s = 3 and returns 2; a fully loaded buffer returns
    // signal_file_values.
    int s = 1;
    while (s <= signal_file_values && data[s] == file_values[s] && data[s] != old_value)
        ++s;
    return s - 1;
}

// Reason text expected after "kann nicht geöffnet werden" when a name is a pipe or a device.
const QString no_ordinary_file = QStringLiteral("Der angegebene Name bezeichnet keine gewöhnliche Datei");

// Runs a load or save that might wait in open() for the other end of the
// pipe `fifo`. If it has not returned after a while, `waited` is set and that
// end is opened (a writer that writes nothing, a reader that reads to the
// end), so that the step returns and the test fails instead of hanging.
template <typename Step>
QString failure_without_waiting(Step step, const QString& fifo, bool& waited)
{
    // The step runs on its own thread so this thread can time out. Capturing step by reference is
    // sound because result.get() below waits for the thread before the function returns.
    auto result = std::async(std::launch::async, [&] { return failure_of(step); });
    // Three seconds with no result counts as waiting in open() or in a read or write on the pipe.
    waited = result.wait_for(std::chrono::seconds(3)) == std::future_status::timeout;
    if (waited) {
        const QByteArray path = QFile::encodeName(fifo);
        // The reading end is opened first and without blocking: a non-blocking open for writing
        // fails while the pipe has no reader, so this order lets the write-side open below
        // succeed.
        const UniqueFd reader(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        // The temporary descriptor closes at the end of this statement. A load blocked in open()
        // gets its writer and then reads end of file; a save blocked in open() has its reader in
        // the descriptor above.
        UniqueFd(::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        char bytes[65536];
        // Drains the pipe until the step finishes, so a save writing a whole file never blocks on
        // a full pipe buffer.
        while (result.wait_for(std::chrono::milliseconds(10)) == std::future_status::timeout)
            while (::read(reader.get(), bytes, sizeof bytes) > 0) {
            }
    }
    // The failure text from failure_of, or an empty string if the step succeeded.
    return result.get();
}

struct stat status_of(const QString& name)
{
    // Zero-initialised because the result of ::stat is ignored: a missing name yields zeros (for
    // example st_ino 0) instead of leftover values.
    struct stat status {};
    ::stat(QFile::encodeName(name).constData(), &status);
    return status;
}

// The folder of a save made as an ordinary user, for the process that makes it.
constexpr const char* ordinary_user_folder = "ZV_TEST_ORDINARY_USER_FOLDER";

}  // namespace

class TestSignalFile : public QObject {
    Q_OBJECT

private:
    // One temporary folder for the whole test object; init empties and recreates it before each
    // test.
    QTemporaryDir dir_;
    // The current folder before init changed it, restored by cleanup so a failing test does not
    // leave the process elsewhere.
    QString previous_folder_;

    QStringList folder_entries() const
    {
        // Hidden entries are included so a leftover temporary file from a save would appear in the
        // list.
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private slots:
    // Every test works in a fresh folder, with names relative to it.
    void init()
    {
        // Deleting and recreating the folder gives each test an empty folder even after an earlier
        // test failed midway.
        QVERIFY(QDir(dir_.path()).removeRecursively() && QDir().mkpath(dir_.path()));
        previous_folder_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir_.path()));
    }
    void cleanup() { QDir::setCurrent(previous_folder_); }

    void worked_example()
    {
        // Comma expressions: four positions set in one statement, every other position stays 0.
        Samples data = samples(0);
        data[1] = 0, data[2] = 5, data[3] = 42, data[4] = 255;
        save_signal_file(data, "x.sgf", 10000);
        const QByteArray bytes = contents("x.sgf");
        QCOMPARE(bytes.left(42), QByteArray::fromHex("545046300715" "5A656C766F72616E74205369676E616C2046696C65"
                                                     "060130" "060135" "06023432" "0603323535"));
        // Size derived from the golden cases: 27 header bytes plus two bytes per record for 512000
        // records gives 1024027, plus one byte per digit: 1 for 0, 1 for 5, 2 for 42, 3 for 255,
        // and 1 for each of the remaining zeros.
        QCOMPARE(bytes.size(), 1024027 + 1 + 1 + 2 + 3 + (signal_file_values - 4));
    }

    // The file depends on positions 1..512000 only, never on the buffer size.
    void golden_bytes_data()
    {
        // Buffer sizes 7, 10000 and 400000 give the same bytes for the same values, showing the
        // output depends only on the values. Zeros cost one digit each (1024027 + 512000 =
        // 1536027), 255 three digits each (1024027 + 3 × 512000 = 2560027).
        QTest::addColumn<int>("fill");  // -1: random values
        QTest::addColumn<int>("buffer_size");
        QTest::addColumn<qsizetype>("size");  // 0: not fixed
        QTest::newRow("zeros") << 0 << 400000 << qsizetype(1536027);
        QTest::newRow("255") << 255 << 10000 << qsizetype(2560027);
        QTest::newRow("random, 10000") << -1 << 10000 << qsizetype(0);
        QTest::newRow("random, 400000") << -1 << 400000 << qsizetype(0);
        QTest::newRow("random, 7") << -1 << 7 << qsizetype(0);
    }

    void golden_bytes()
    {
        QFETCH(int, fill);
        QFETCH(int, buffer_size);
        QFETCH(qsizetype, size);
        Samples data = fill < 0 ? random_samples() : samples(static_cast<std::uint8_t>(fill));
        // Position 0 is set to a value no other position is given, so a file matching
        // signal_file(data) shows that position 0 is not written.
        data[0] = 123;
        save_signal_file(data, "x.sgf", buffer_size);
        const QByteArray bytes = contents("x.sgf");
        if (size)
            QCOMPARE(bytes.size(), size);
        QVERIFY(bytes == signal_file(data));
        // The folder holds only the saved file, so no temporary file is left behind.
        QCOMPARE(folder_entries(), QStringList{"x.sgf"});
    }

    void load_then_save_gives_the_same_bytes()
    {
        const Samples saved = random_samples();
        save_signal_file(saved, "x.sgf", 400000);
        // Filled with old_value so the check below shows that the load left position 0 alone.
        Samples loaded = samples(old_value);
        load_signal_file(loaded, "x.sgf", 10000);
        QCOMPARE(loaded[0], old_value);
        QVERIFY(std::equal(saved.begin() + 1, saved.end(), loaded.begin() + 1));
        // Loads and saves with different buffer sizes must still give byte-equal files.
        save_signal_file(loaded, "y.sgf", 50000);
        QVERIFY(contents("x.sgf") == contents("y.sgf"));
    }

    void identifiers_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("failure");
        // An identifier that differs in letter case or has a trailing blank is refused; the next
        // row cuts the header short after its fifth byte.
        QTest::newRow("letter case") << header("zelvorant signal file") << not_a_signal_file;
        QTest::newRow("longer") << header("Zelvorant Signal File ") << not_a_signal_file;
        QTest::newRow("true byte") << QByteArray("TPF0\x09") << not_a_signal_file;
        // A type byte of 0x87 before the identifier is accepted like 0x07 (empty failure), while
        // 0x06 is refused as an invalid value and a different four-byte signature as an invalid
        // stream format.
        QTest::newRow("type 0x87") << QByteArray("TPF0\x87\x15Zelvorant Signal File") << QString();
        QTest::newRow("string type") << QByteArray("TPF0\x06\x15Zelvorant Signal File") << invalid_value;
        QTest::newRow("other signature") << QByteArray("TPF1\x07\x15Zelvorant Signal File")
                                         << QStringLiteral("Ungültiges Stream-Format");
    }

    void identifiers()
    {
        QFETCH(QByteArray, head);
        QFETCH(QString, failure);
        const Samples values = random_samples();
        put_file("x.sgf", head + records(values, 1, signal_file_values));
        Samples data = samples(old_value);
        // On any identifier failure the buffer must stay all old_value, so the identifier is
        // checked before any value is stored.
        QCOMPARE(failure_of([&] { load_signal_file(data, "x.sgf", 10000); }), failure);
        if (failure.isEmpty())
            QVERIFY(std::equal(values.begin() + 1, values.end(), data.begin() + 1));
        else
            QVERIFY(data == samples(old_value));
    }

    // A file cut anywhere in its first records: the values before the cut stay loaded.
    void cut_files_data()
    {
        // A buffer of 1 reads the file one byte at a time, so a cut falls inside every possible
        // read boundary.
        QTest::addColumn<int>("buffer_size");
        QTest::newRow("buffer 1") << 1;
        QTest::newRow("buffer 5") << 5;
        QTest::newRow("buffer 10000") << 10000;
    }

    void cut_files()
    {
        QFETCH(int, buffer_size);
        Samples values = samples(0);
        values[1] = 1, values[2] = 22, values[3] = 255, values[4] = 0, values[5] = 100;
        const QByteArray head = header();
        QList<qsizetype> record_ends;
        QByteArray bytes = head;
        // record_ends holds the file size after each of the five records; a cut at or beyond one
        // of these sizes leaves that record complete.
        for (int s = 1; s <= 5; ++s)
            record_ends << (bytes += records(values, s, s)).size();

        // Every cut from an empty file to one byte short of the five records. Each one fails with
        // read_error, since even the longest holds far fewer than signal_file_values records.
        for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
            put_file("x.sgf", bytes.left(cut));
            Samples data = samples(old_value);
            const QString failure = failure_of([&] { load_signal_file(data, "x.sgf", buffer_size); });
            QCOMPARE(failure, read_error);
            // Example: a cut exactly at the end of the second record gives complete = 2, so
            // positions 1 and 2 hold 1 and 22 and position 3 still holds old_value.
            const auto complete = std::count_if(record_ends.begin(), record_ends.end(),
                                                [&](qsizetype end) { return end <= cut; });
            QCOMPARE(loaded_prefix(data, values), int(complete));
            QCOMPARE(data[complete + 1], old_value);
        }
    }

    void bytes_after_the_last_record_are_ignored()
    {
        const Samples values = random_samples();
        // Bytes after the last expected record, even ones that look like another record, are not
        // read at all.
        put_file("x.sgf", signal_file(values) + QByteArray("\x07\xFFgarbage"));
        Samples data = samples(old_value);
        load_signal_file(data, "x.sgf", 300000);
        QVERIFY(std::equal(values.begin() + 1, values.end(), data.begin() + 1));
    }

    // A value record at position 2, after the value 9 at position 1.
    void value_texts_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("failure");
        // Values wrap modulo 256: 256 gives 0, -1 gives 255, 300 gives 44. A leading plus sign,
        // leading blank, leading zeros, "$" hex and "0x" hex are accepted, and a zero byte ends
        // the text.
        QTest::newRow("256") << short_string("256") << 0 << QString();
        QTest::newRow("-1") << short_string("-1") << 255 << QString();
        QTest::newRow("+7") << short_string("+7") << 7 << QString();
        QTest::newRow("blank 7") << short_string(" 7") << 7 << QString();
        QTest::newRow("007") << short_string("007") << 7 << QString();
        QTest::newRow("$FF") << short_string("$FF") << 255 << QString();
        QTest::newRow("0x1A") << short_string("0x1A") << 26 << QString();
        QTest::newRow("300") << short_string("300") << 44 << QString();
        QTest::newRow("zero byte ends") << short_string(QByteArray("7\0x", 3)) << 7 << QString();
        // A trailing blank, an empty text, 2147483648 (one above the largest 32-bit signed value),
        // an exponent and a letter are refused, with the text quoted in the message.
        QTest::newRow("7 blank") << short_string("7 ") << 0 << not_an_integer("7 ");
        QTest::newRow("empty") << short_string("") << 0 << not_an_integer("");
        QTest::newRow("2147483648") << short_string("2147483648") << 0 << not_an_integer("2147483648");
        QTest::newRow("1e3") << short_string("1e3") << 0 << not_an_integer("1e3");
        QTest::newRow("x") << short_string("x") << 0 << not_an_integer("x");
        QTest::newRow("long form") << long_string("42") << 42 << QString();
        // 297 blanks plus "$2A" make a 300-byte text, longer than a one-byte length can hold, in
        // the long form.
        QTest::newRow("long form, 300 bytes") << long_string(QByteArray(297, ' ') + "$2A") << 42 << QString();
        QTest::newRow("wide form") << wide_string("42") << 42 << QString();
        QTest::newRow("utf8 form") << utf8_string("42") << 42 << QString();
        // Wide text outside Latin-1 is refused. A lone surrogate and invalid UTF-8 are quoted with
        // U+FFFD in their place.
        QTest::newRow("wide, outside Latin-1") << wide_string("4\u20AC") << 0 << not_an_integer("4\u20AC");
        QTest::newRow("wide, lone surrogate") << wide_string(QStringLiteral("4") + QChar(0xDFFF)) << 0
                                              << not_an_integer("4\uFFFD");
        QTest::newRow("utf8, not UTF-8") << utf8_string("4\xFF") << 0 << not_an_integer("4\uFFFD");
        // A negative length is refused as an invalid value; a length reaching past the end of the
        // file fails as a read error. An identifier record where a value belongs is an invalid
        // value.
        QTest::newRow("long, negative length") << QByteArray("\x0C\xFF\xFF\xFF\xFF") << 0 << invalid_value;
        QTest::newRow("utf8, beyond the file") << QByteArray("\x14\x00\x00\x00\x40") << 0 << read_error;
        QTest::newRow("wide, beyond the file") << QByteArray("\x12\xFF\xFF\xFF\x3F") << 0 << read_error;
        QTest::newRow("identifier record") << QByteArray("\x07\x01" "1") << 0 << invalid_value;
    }

    void value_texts()
    {
        QFETCH(QByteArray, record);
        QFETCH(int, value);
        QFETCH(QString, failure);
        const Samples zeros = samples(0);
        // Layout: header, the value 9 at position 1, the record under test at position 2, zeros
        // from position 3 to the end.
        put_file("x.sgf", header() + short_string("9") + record + records(zeros, 3, signal_file_values));
        Samples data = samples(old_value);
        QCOMPARE(failure_of([&] { load_signal_file(data, "x.sgf", 10000); }), failure);
        // Position 1 is loaded before the record under test is read. On failure, positions 2 and 3
        // keep old_value: the failing record stores nothing and ends the load.
        QCOMPARE(data[1], std::uint8_t(9));
        QCOMPARE(data[2], failure.isEmpty() ? std::uint8_t(value) : old_value);
        QCOMPARE(data[3], failure.isEmpty() ? std::uint8_t(0) : old_value);
    }

    void files_that_cannot_be_opened_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QStringLiteral("missing.sgf")
                                 << QStringLiteral("Die angegebene Datei oder ein Ordner im Pfad ist nicht vorhanden");
        // The path goes through a missing folder; the message names the cleaned absolute path, as
        // the cleanPath call below builds it.
        QTest::newRow("missing folder") << QStringLiteral("no/../no/x.sgf")
                                        << QStringLiteral("Die angegebene Datei oder ein Ordner im Pfad ist nicht vorhanden");
        QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("Der angegebene Name bezeichnet einen Ordner");
    }

    void files_that_cannot_be_opened()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        // Made for the "folder" row; the other rows do not use it.
        QDir().mkdir("folder");
        Samples data = samples(old_value);
        const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(name));
        QCOMPARE(failure_of([&] { load_signal_file(data, name, 10000); }),
                 QStringLiteral("Datei %1 kann nicht geöffnet werden. %2").arg(absolute, reason));
        // A failed open leaves every position of the buffer untouched.
        QVERIFY(data == samples(old_value));
    }

    // Pipes, devices and other files that are not ordinary files are refused
    // at once: opening one never waits for a writer, reading never for data.
    void files_that_are_not_ordinary_files_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");  // the name in the text, "" for the absolute name
        // The pipe and the link to it are shown by the absolute form of the name as given, with
        // the link not resolved; /dev/null is shown as it is.
        QTest::newRow("pipe") << QStringLiteral("x.sgf") << QString();
        QTest::newRow("link to a pipe") << QStringLiteral("link.sgf") << QString();
        QTest::newRow("character device") << QStringLiteral("/dev/null") << QStringLiteral("/dev/null");
    }

    void files_that_are_not_ordinary_files()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        // Every row makes both the pipe and the link; init's fresh folder keeps mkfifo from
        // finding an earlier one.
        QCOMPARE(::mkfifo("x.sgf", 0600), 0);
        QVERIFY(QFile::link("x.sgf", "link.sgf"));
        Samples data = samples(old_value);
        bool waited = false;
        // If the load blocks in open() waiting for a writer, the helper supplies one so the test
        // reports the wait instead of hanging.
        const QString failure =
            failure_without_waiting([&] { load_signal_file(data, name, 10000); }, QStringLiteral("x.sgf"), waited);
        QVERIFY2(!waited, "the load waited for a writer");
        QCOMPARE(failure, QStringLiteral("Datei %1 kann nicht geöffnet werden. %2")
                              .arg(shown.isEmpty() ? QDir::current().absoluteFilePath(name) : shown, no_ordinary_file));
        QVERIFY(data == samples(old_value));
    }

    // A pipe is written as it is, when something reads it; with no reader
    // the save fails at once instead of waiting for one.
    void saving_to_a_pipe_without_a_reader_fails_at_once()
    {
        // With no process reading the pipe, the save must fail with the "not ready" reason instead
        // of blocking.
        QCOMPARE(::mkfifo("x.sgf", 0600), 0);
        bool waited = false;
        const QString failure =
            failure_without_waiting([&] { save_signal_file(samples(0), "x.sgf", 10000); }, QStringLiteral("x.sgf"), waited);
        QVERIFY2(!waited, "the save waited for a reader");
        QCOMPARE(failure, QStringLiteral("Datei \"%1\" kann nicht erstellt werden. Das Gerät ist nicht bereit")
                              .arg(QDir::current().absoluteFilePath("x.sgf")));
        // The pipe is still a pipe, so the save did not replace it with an ordinary file.
        QVERIFY(S_ISFIFO(status_of("x.sgf").st_mode));
    }

    void saving_to_a_pipe_that_is_read_writes_into_it()
    {
        QCOMPARE(::mkfifo("x.sgf", 0600), 0);
        // Opened without blocking because a blocking open would wait for the save's open for
        // writing.
        const UniqueFd reader(::open("x.sgf", O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        QVERIFY(reader);
        ::fcntl(reader.get(), F_SETFL, ::fcntl(reader.get(), F_GETFL) & ~O_NONBLOCK);
        const Samples data = random_samples();
        const qsizetype expected_size = signal_file(data).size();
        auto received = std::async(std::launch::async, [&] {
            // Until the save opens the pipe, reading it finds its end.
            QByteArray bytes;
            char part[65536];
            for (int idle = 0; bytes.size() < expected_size && idle < 30000;) {
                const ssize_t n = ::read(reader.get(), part, sizeof part);
                if (n > 0) {
                    bytes.append(part, n);
                } else {
                    ++idle;
                    QThread::msleep(1);
                }
            }
            return bytes;
        });
        // Because the pipe has a reader, the save writes into it and must succeed.
        QCOMPARE(failure_of([&] { save_signal_file(data, "x.sgf", 10000); }), QString());
        QVERIFY(received.get() == signal_file(data));
        QVERIFY(S_ISFIFO(status_of("x.sgf").st_mode));
    }

    void replacing_keeps_permissions_and_leaves_no_temporary_file()
    {
        put_file("x.sgf", "earlier");
        // Mode 0640. The expected value below also lists the User flags because QFile reports them
        // for the current user, who owns the file.
        QVERIFY(QFile::setPermissions("x.sgf", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        const Samples data = random_samples();
        save_signal_file(data, "x.sgf", 10000);
        QVERIFY(contents("x.sgf") == signal_file(data));
        QCOMPARE(QFile::permissions("x.sgf"),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);
        // The replacement must carry over the earlier mode and leave only x.sgf in the folder.
        QCOMPARE(folder_entries(), QStringList{"x.sgf"});
    }

    void saving_through_a_link_replaces_the_linked_file()
    {
        QDir().mkdir("real");
        put_file("real/x.sgf", "earlier");
        QVERIFY(QFile::link("real/x.sgf", "link.sgf"));
        const Samples data = samples(3);
        save_signal_file(data, "link.sgf", 10000);
        // The link must still be a link; only the file it points to gets the new contents.
        QVERIFY(QFileInfo("link.sgf").isSymLink());
        QVERIFY(contents("real/x.sgf") == signal_file(data));
        // The folder of the linked file holds only x.sgf afterwards, with no temporary file.
        QCOMPARE(QDir("real").entryList(QDir::Files | QDir::Hidden), QStringList{"x.sgf"});
    }

    void files_that_cannot_be_created_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        // A name inside a missing folder, and a name that is a folder.
        QTest::newRow("missing folder") << QStringLiteral("no/x.sgf")
                                        << QStringLiteral("Die angegebene Datei oder ein Ordner im Pfad ist nicht vorhanden");
        QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("Der angegebene Name bezeichnet einen Ordner");
    }

    void files_that_cannot_be_created()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QDir().mkdir("folder");
        const QString absolute = QDir::current().absoluteFilePath(name);
        QCOMPARE(failure_of([&] { save_signal_file(samples(0), name, 10000); }),
                 QStringLiteral("Datei \"%1\" kann nicht erstellt werden. %2").arg(absolute, reason));
        // A failed create leaves nothing new in the test folder or in "folder".
        QCOMPARE(folder_entries(), QStringList{"folder"});
        QVERIFY(QDir("folder").isEmpty());
    }

    // Saving as an ordinary user over an earlier x.sgf. A new file replaces
    // the earlier one only where that changes nothing the user sees in it:
    // in a folder the user cannot write, over a file with other names (hard
    // links) or of another owner or group, the file is written in place.
    void saving_as_an_ordinary_user_data()
    {
        QTest::addColumn<bool>("writable_folder");
        QTest::addColumn<QString>("earlier");  // none, own, read-only, linked, other owner, other group
        QTest::addColumn<QString>("outcome");  // replaced, in place, or the failure's reason
        const QString no_access = QStringLiteral("Keine Zugriffsberechtigung für die Datei oder den Ordner");
        QTest::newRow("own file, writable folder") << true << "own" << "replaced";
        QTest::newRow("own file, folder not writable") << false << "own" << "in place";
        QTest::newRow("file with another name") << true << "linked" << "in place";
        QTest::newRow("file of another owner") << true << "other owner" << "in place";
        QTest::newRow("file of another group") << true << "other group" << "in place";
        QTest::newRow("new file, folder not writable") << false << "none" << no_access;
        QTest::newRow("read-only file, folder not writable") << false << "read-only" << no_access;
        QTest::newRow("read-only file, writable folder") << true << "read-only" << no_access;
    }

    void saving_as_an_ordinary_user()
    {
        QFETCH(bool, writable_folder);
        QFETCH(QString, earlier);
        QFETCH(QString, outcome);
        const Samples data = samples(7);
        // Any outcome other than "replaced" or "in place" is the reason text of the expected
        // failure.
        const bool fails = outcome != "replaced" && outcome != "in place";

        // The run as nobody: the variable is set only by the root run below, which then checks
        // this run's output.
        if (qEnvironmentVariableIsSet(ordinary_user_folder)) {
            // The ordinary user's part: the save itself.
            QVERIFY(::geteuid() != 0);
            // The folder in the variable is absolute, so the message quotes the path as built
            // here.
            const QString target = QDir(qEnvironmentVariable(ordinary_user_folder)).filePath("x.sgf");
            QCOMPARE(failure_of([&] { save_signal_file(data, target, 10000); }),
                     fails ? QStringLiteral("Datei \"%1\" kann nicht erstellt werden. %2").arg(target, outcome)
                           : QString());
            return;
        }
        const passwd* user = ::getpwnam("nobody");
        const QString runuser = QStandardPaths::findExecutable("runuser");
        if (::geteuid() != 0 || !user || runuser.isEmpty())
            QSKIP("needs the superuser, runuser and the user nobody to make files of other users");

        // A folder everyone may enter, holding the folder of the save.
        QVERIFY(::chmod(QFile::encodeName(dir_.path()).constData(), 0755) == 0);
        const QString folder = QDir::current().absoluteFilePath("folder");
        QVERIFY(QDir().mkdir(folder));
        const QByteArray folder_path = QFile::encodeName(folder);
        // "folder" is owned by nobody only in the writable rows, otherwise by root; its group is 0
        // in both.
        QCOMPARE(::chown(folder_path.constData(), writable_folder ? user->pw_uid : 0, 0), 0);
        const QString target = folder + "/x.sgf";
        const QByteArray path = QFile::encodeName(target);
        if (earlier != "none") {
            put_file(target, "earlier");
            // "other owner": owned by root with mode 0666, so nobody can still write it. "other
            // group": nobody's file with group 0 and mode 0664. "read-only": mode 0444. Every
            // other earlier file belongs to nobody and nobody's group with mode 0664.
            const bool own = earlier != "other owner";
            const gid_t group = own && earlier != "other group" ? user->pw_gid : 0;
            QCOMPARE(::chown(path.constData(), own ? user->pw_uid : 0, group), 0);
            QCOMPARE(::chmod(path.constData(), earlier == "read-only" ? 0444 : own ? 0664 : 0666), 0);
            if (earlier == "linked")
                QCOMPARE(::link(path.constData(), QFile::encodeName(folder + "/other.sgf").constData()), 0);
        }
        // With no earlier file, stat fails and this stays all zeros, which the checks below do not
        // rely on.
        const struct stat before = status_of(target);

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(ordinary_user_folder, folder);
        process.setProcessEnvironment(environment);
        // The test name with its data row as argument makes the run as nobody execute only this
        // function and only this row.
        const QString test = QStringLiteral("saving_as_an_ordinary_user:") + QTest::currentDataTag();
        process.start(runuser, {"-u", "nobody", "--", QCoreApplication::applicationFilePath(), test});
        QVERIFY(process.waitForFinished(60000));
        const QByteArray output = process.readAll();
        // Requiring this PASS line besides exit code 0 ensures the row actually ran and passed as
        // nobody rather than being skipped.
        const QByteArray passed = QByteArray("PASS   : TestSignalFile::saving_as_an_ordinary_user(")
                                  + QTest::currentDataTag() + ')';
        QVERIFY2(process.exitCode() == 0 && output.contains(passed), output.constData());

        const struct stat after = status_of(target);
        const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QStringList expected_names;
        if (earlier == "linked")
            expected_names << "other.sgf";
        if (earlier != "none")
            expected_names << "x.sgf";
        // Exactly the earlier names remain, so no temporary file is left after either success or
        // failure.
        QCOMPARE(names, expected_names);  // no temporary file is left
        if (fails) {
            if (earlier != "none")
                QCOMPARE(contents(target), QByteArray("earlier"));
            return;
        }
        QVERIFY(contents(target) == signal_file(data));
        if (outcome == "replaced") {
            // Replaced: a new inode with the earlier mode. In place: the same inode, owner, group
            // and link count.
            QVERIFY(after.st_ino != before.st_ino);
            QCOMPARE(after.st_mode, before.st_mode);
        } else {
            QCOMPARE(after.st_ino, before.st_ino);
            QCOMPARE(after.st_uid, before.st_uid);
            QCOMPARE(after.st_gid, before.st_gid);
            QCOMPARE(after.st_nlink, before.st_nlink);
        }
        if (earlier == "linked")
            QVERIFY(contents(folder + "/other.sgf") == signal_file(data));
    }

    // A write that falls short, as on a full disk, leaves the earlier file whole.
    void failed_save_leaves_the_earlier_file()
    {
        const Samples earlier = samples(1);
        save_signal_file(earlier, "x.sgf", 10000);
        QString failure;
        {
            // The limit lasts only for this block, so the checks below and later tests write
            // without it; the 1000000-byte limit is below the size of the 200-filled file.
            const FileSizeLimit limit(1000000);
            failure = failure_of([&] { save_signal_file(samples(200), "x.sgf", 10000); });
        }
        QCOMPARE(failure, QStringLiteral("Stream-Schreibfehler"));
        // The earlier file must still be whole and no temporary file left after the short write.
        QVERIFY(contents("x.sgf") == signal_file(earlier));
        QCOMPARE(folder_entries(), QStringList{"x.sgf"});
    }

    void full_device_fails_to_write()
    {
        // Writes to /dev/full fail for lack of space, so the save fails at writing and not at
        // creating.
        if (!QFileInfo::exists("/dev/full"))
            QSKIP("no /dev/full");
        QCOMPARE(failure_of([&] { save_signal_file(samples(0), "/dev/full", 10000); }),
                 QStringLiteral("Stream-Schreibfehler"));
    }
};

// A non-GUI main that parses the command-line arguments, which is how the run as nobody selects a
// single test row.
QTEST_GUILESS_MAIN(TestSignalFile)
#include "signal_file_test.moc"
