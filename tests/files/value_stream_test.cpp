/*
 * Checks ValueStreamWriter against bytes assembled by stream_bytes, and ValueStreamReader against
 * hand-made input, with one Qt test slot per behaviour and a _data table of rows. Writer output
 * goes to a file in the shared temporary directory and is read back whole by written. Reader input
 * comes from stream_of files or pipe_of pipes, usually at several buffer sizes so that records
 * straddle refills. failure_of catches failures as their message text, so expected errors are
 * compared as strings and an empty string means success.
 */
#include "tests/support/file_size_limit.h"
#include "stream_bytes.h"

#include "files/unique_fd.h"
#include "files/value_stream_reader.h"
#include "files/value_stream_writer.h"
#include "platform/failure.h"

#include "tests/support/test_files.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace stream_bytes;
using Sizes = QList<qsizetype>;

namespace {

using test_support::failure_of;

// Expected failure texts are compared character for character with what failure_of reports, so
// they must match the reader's messages exactly.
const QString read_error = QStringLiteral("Stream-Lesefehler");
const QString invalid_value = QStringLiteral("Ungültiger Eigenschaftswert");

}  // namespace

class TestValueStream : public QObject {
    Q_OBJECT

private:
    // Each helper reuses a fixed file name in here, so every call truncates and replaces what the
    // previous call wrote.
    QTemporaryDir dir_;

    // A stream file holding bytes, opened for reading.
    UniqueFd stream_of(const QByteArray& bytes)
    {
        const QString name = dir_.filePath(QStringLiteral("stream"));
        QFile file(name);
        // qFatal stops the whole run, because a test on a half-written file would report
        // misleading results.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            qFatal("cannot write the stream file");
        file.close();
        return UniqueFd(::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC));
    }

    // The reading end of a pipe that holds bytes and was closed after them.
    static UniqueFd pipe_of(const QByteArray& bytes)
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            qFatal("cannot make a pipe");
        UniqueFd reading(ends[0]), writing(ends[1]);
        // Nothing reads from the pipe yet, so the bytes must fit in the pipe's buffer or write
        // would block; the inputs passed here are short.
        if (::write(writing.get(), bytes.data(), static_cast<std::size_t>(bytes.size())) != bytes.size())
            qFatal("cannot fill the pipe");
        return reading;
    }

    // What the writer puts into a file for the given steps.
    template <typename Steps>
    QByteArray written(int buffer_size, Steps steps)
    {
        const QByteArray name = QFile::encodeName(dir_.filePath(QStringLiteral("written")));
        UniqueFd fd(::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        ValueStreamWriter writer(fd.get(), buffer_size);
        steps(writer);
        // close must come before fd.reset, because it hands the last partial buffer to the file
        // and the descriptor has to be open for that.
        writer.close();
        fd.reset();
        QFile file(QString::fromLocal8Bit(name));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

private slots:
    void identifier_forms_data()
    {
        QTest::addColumn<QByteArray>("identifier");
        QTest::addColumn<QByteArray>("bytes");
        // Rows show that False, TRUE, null and NIL, in any case, shrink to a single byte. Other
        // names, nils and the empty one included, get a tag byte and a one-byte length, and a
        // 300-byte name is cut to its first 255 bytes.
        QTest::newRow("False") << QByteArray("False") << QByteArray("\x08");
        QTest::newRow("TRUE") << QByteArray("TRUE") << QByteArray("\x09");
        QTest::newRow("null") << QByteArray("null") << QByteArray("\x00", 1);
        QTest::newRow("NIL") << QByteArray("NIL") << QByteArray("\x0D");
        QTest::newRow("nils") << QByteArray("nils") << QByteArray("\x07\x04nils");
        QTest::newRow("empty") << QByteArray() << QByteArray("\x07\x00", 2);
        QTest::newRow("signal file") << QByteArray("Zelvorant Signal File")
                                     << QByteArray("\x07\x15Zelvorant Signal File");
        QTest::newRow("capped at 255") << QByteArray(300, 'a') << QByteArray("\x07\xFF") + QByteArray(255, 'a');
    }

    void identifier_forms()
    {
        QFETCH(QByteArray, identifier);
        QFETCH(QByteArray, bytes);
        // A buffer of 7 is smaller than the 23-byte signal file identifier, so that row also
        // crosses buffer flushes.
        QCOMPARE(written(7, [&](ValueStreamWriter& w) { w.write_identifier(identifier); }), bytes);
    }

    void string_forms_data()
    {
        QTest::addColumn<QByteArray>("text");  // Latin-1
        QTest::addColumn<QByteArray>("bytes");
        // Texts of up to 255 bytes take the short form, and 256 bytes switches to the long one. A
        // byte above 0x7F selects the UTF-8 form instead, with each such Latin-1 byte becoming
        // two: E9 turns into C3 A9, so 7 followed by FF is written as length 3 with 37 C3 BF.
        QTest::newRow("digits") << QByteArray("42") << QByteArray("\x06\x02" "42");
        QTest::newRow("empty") << QByteArray() << QByteArray("\x06\x00", 2);
        QTest::newRow("255 bytes") << QByteArray(255, '1') << QByteArray("\x06\xFF") + QByteArray(255, '1');
        QTest::newRow("256 bytes") << QByteArray(256, '1') << long_string(QByteArray(256, '1'));
        QTest::newRow("Latin-1 letter") << QByteArray("\xE9") << QByteArray("\x14\x02\x00\x00\x00\xC3\xA9", 7);
        QTest::newRow("mixed") << QByteArray("7\xFF") << QByteArray("\x14\x03\x00\x00\x00" "7\xC3\xBF", 8);
    }

    void string_forms()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(written(3, [&](ValueStreamWriter& w) { w.write_string(text); }), bytes);
        // And back, through buffers smaller and larger than a record.
        for (const int buffer_size : {1, 3, 4096}) {
            UniqueFd fd = stream_of(bytes);
            ValueStreamReader reader(fd.get(), buffer_size);
            QCOMPARE(reader.read_string(), QByteArrayView(text));
            QVERIFY(reader.string_well_formed());
            // string_text converts the Latin-1 bytes, so é read from C3 A9 comes back as one
            // character.
            QCOMPARE(reader.string_text(), QString::fromLatin1(text));
        }
    }

    // Bytes reach the file only as whole buffers, the rest at close.
    void writes_whole_buffers_data()
    {
        QTest::addColumn<int>("buffer_size");
        QTest::addColumn<QByteArrayList>("texts");
        QTest::addColumn<Sizes>("writes");
        // Sizes add up from 4 signature bytes, 23 for the identifier, and 3 per one-digit or 4 per
        // two-digit string. That gives 27 + 3 + 3 + 4 = 37, written as three tens and a final 7.
        // One more "7" makes 40, which is four full writes with no empty fifth. Buffer 1 turns 27
        // + 3 bytes into 30 one-byte writes.
        QTest::newRow("rest at close") << 10 << QByteArrayList{"0", "5", "42"} << Sizes{10, 10, 10, 7};
        QTest::newRow("full buffer at close") << 10 << QByteArrayList{"0", "5", "42", "7"} << Sizes{10, 10, 10, 10};
        QTest::newRow("one buffer") << 1000 << QByteArrayList{"0", "5", "42"} << Sizes{37};
        QTest::newRow("byte by byte") << 1 << QByteArrayList{"0"} << Sizes(30, 1);
    }

    void writes_whole_buffers()
    {
        QFETCH(int, buffer_size);
        QFETCH(QByteArrayList, texts);
        QFETCH(Sizes, writes);
        // A packet socket keeps every write apart.
        int ends[2];
        // SOCK_SEQPACKET keeps message boundaries, so each recv returns exactly one write of the
        // writer; a file or a stream socket would merge them.
        QCOMPARE(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        UniqueFd sending(ends[0]), receiving(ends[1]);
        {
            ValueStreamWriter writer(sending.get(), buffer_size);
            writer.write_signature();
            writer.write_identifier("Zelvorant Signal File");
            for (const QByteArray& text : texts)
                writer.write_string(text);
            writer.close();
        }
        // With the writer gone and the sending end closed, recv returns 0 after the last packet
        // and the loop ends. packet is larger than any buffer used here.
        sending.reset();
        Sizes seen;
        char packet[4096];
        for (ssize_t n; (n = ::recv(receiving.get(), packet, sizeof packet, 0)) > 0;)
            seen << n;
        QCOMPARE(seen, writes);
    }

    void nothing_written_before_close_writes_nothing()
    {
        // close emits nothing of its own: no signature or end marker appears unless a step wrote
        // it.
        QCOMPARE(written(10, [](ValueStreamWriter&) {}), QByteArray());
    }

    void short_write_fails()
    {
        const QByteArray name = QFile::encodeName(dir_.filePath(QStringLiteral("short")));
        UniqueFd fd(::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        // After the identifier, 20 bytes are in the file and 7 wait in the buffer. The string
        // fills the buffer to 10 without sending it, so the write happens at close. There a
        // 25-byte cap can take only 5 of those bytes, so the failure must appear at close and not
        // at write_string.
        const FileSizeLimit limit(25);
        ValueStreamWriter writer(fd.get(), 10);
        writer.write_signature();
        writer.write_identifier("Zelvorant Signal File");  // 27 bytes: two writes made
        QCOMPARE(failure_of([&] { writer.write_string("0"); }), QString());
        QCOMPARE(failure_of([&] { writer.close(); }), QStringLiteral("Stream-Schreibfehler"));
    }

    void identifiers_read_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("result");  // the identifier or the failure
        // An identifier read masks off the top bit of the tag, so 0x87 reads like 0x07 and 0x80
        // like null. String tags are rejected as invalid values, and data that ends early, even
        // before the length, is a read error.
        QTest::newRow("identifier") << QByteArray("\x07\x03" "abc") << QStringLiteral("abc");
        QTest::newRow("high bit ignored") << QByteArray("\x87\x03" "abc") << QStringLiteral("abc");
        QTest::newRow("false") << QByteArray("\x08") << QStringLiteral("False");
        QTest::newRow("false, high bit") << QByteArray("\x88") << QStringLiteral("False");
        QTest::newRow("true") << QByteArray("\x09") << QStringLiteral("True");
        QTest::newRow("nil") << QByteArray("\x0D") << QStringLiteral("nil");
        QTest::newRow("null") << QByteArray("\x00", 1) << QStringLiteral("Null");
        QTest::newRow("null, high bit") << QByteArray("\x80") << QStringLiteral("Null");
        QTest::newRow("string") << QByteArray("\x06\x01" "a") << invalid_value;
        QTest::newRow("UTF-8 string") << QByteArray("\x14") << invalid_value;
        QTest::newRow("cut in the text") << QByteArray("\x07\x03" "ab") << read_error;
        QTest::newRow("cut before the length") << QByteArray("\x07") << read_error;
        QTest::newRow("nothing") << QByteArray() << read_error;
    }

    void identifiers_read()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, result);
        UniqueFd fd = stream_of(bytes);
        // A 2-byte buffer splits the longer records across refills.
        ValueStreamReader reader(fd.get(), 2);
        QString identifier;
        const QString failure = failure_of([&] { identifier = QString::fromLatin1(reader.read_identifier()); });
        // Folding success and failure into one string lets a single column hold either; no
        // expected identifier equals a failure text.
        QCOMPARE(failure.isEmpty() ? identifier : failure, result);
    }

    void signature_read_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("failure");
        // Only the exact four bytes TPF0 pass. Other content is a format error, while fewer than
        // four bytes is a read error because the data runs out first.
        QTest::newRow("signature") << QByteArray("TPF0") << QString();
        QTest::newRow("other bytes") << QByteArray("TPF1") << QStringLiteral("Ungültiges Stream-Format");
        QTest::newRow("three bytes") << QByteArray("TPF") << read_error;
        QTest::newRow("empty") << QByteArray() << read_error;
    }

    void signature_read()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, failure);
        for (const int buffer_size : {1, 4096}) {
            UniqueFd fd = stream_of(bytes);
            ValueStreamReader reader(fd.get(), buffer_size);
            QCOMPARE(failure_of([&] { reader.read_signature(); }), failure);
        }
    }

    // The 8-bit form of UTF-16 and UTF-8 strings, and what a message shows.
    void wide_and_utf8_strings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("narrow");
        QTest::addColumn<bool>("well_formed");
        QTest::addColumn<QString>("shown");
        // narrow is the 8-bit result: code points up to U+00FF keep their byte, and any higher one
        // becomes a single ?, even a surrogate pair or a four-byte UTF-8 sequence. Malformed input
        // clears string_well_formed. An empty shown skips the check of the displayed text with its
        // U+FFFD replacements.
        QTest::newRow("wide digits") << wide_string("42") << QByteArray("42") << true << QStringLiteral("42");
        QTest::newRow("wide Latin-1") << wide_string("\u00FF") << QByteArray("\xFF") << true << QStringLiteral("\u00FF");
        QTest::newRow("wide euro") << wide_string("7\u20AC") << QByteArray("7?") << true << QStringLiteral("7\u20AC");
        QTest::newRow("wide pair") << wide_string(QStringLiteral("\U0001F600")) << QByteArray("?") << true
                                   << QStringLiteral("\U0001F600");
        QTest::newRow("wide lone high") << wide_string(QStringLiteral("7") + QChar(0xD800)) << QByteArray("7") << false
                                        << QStringLiteral("7\uFFFD");
        QTest::newRow("wide lone low") << wide_string(QString(QChar(0xDC00)) + QStringLiteral("7")) << QByteArray() << false
                                       << QStringLiteral("\uFFFD7");
        // A zero unit ends the text, so the lone surrogate after it is never looked at and the
        // string counts as well formed.
        QTest::newRow("wide zero ends") << wide_string(QStringLiteral("7") + QChar(0) + QChar(0xD800)) << QByteArray("7")
                                        << true << QStringLiteral("7");
        QTest::newRow("utf8 digits") << utf8_string("42") << QByteArray("42") << true << QStringLiteral("42");
        QTest::newRow("utf8 Latin-1") << utf8_string("\xC3\xA9") << QByteArray("\xE9") << true << QStringLiteral("é");
        QTest::newRow("utf8 euro") << utf8_string("\xE2\x82\xAC") << QByteArray("?") << true << QStringLiteral("€");
        QTest::newRow("utf8 four bytes") << utf8_string("\xF0\x9F\x98\x80") << QByteArray("?") << true
                                         << QStringLiteral("\U0001F600");
        // C0 80 is rejected rather than taken as a terminator, and it shows as two replacement
        // characters.
        QTest::newRow("utf8 overlong") << utf8_string(QByteArray("\xC0\x80", 2)) << QByteArray() << false
                                       << QStringLiteral("\uFFFD\uFFFD");
        QTest::newRow("utf8 surrogate") << utf8_string("7\xED\xA0\x80") << QByteArray("7") << false << QString();
        QTest::newRow("utf8 above range") << utf8_string("\xF4\x90\x80\x80") << QByteArray() << false << QString();
        QTest::newRow("utf8 cut sequence") << utf8_string("7\xC3") << QByteArray("7") << false << QString();
        QTest::newRow("utf8 stray continuation") << utf8_string("\x80" "7") << QByteArray() << false << QString();
        QTest::newRow("utf8 bad continuation") << utf8_string("\xE2\x28\xA1") << QByteArray() << false << QString();
        QTest::newRow("long string") << long_string("abc") << QByteArray("abc") << true << QStringLiteral("abc");
        QTest::newRow("short Latin-1") << short_string("\xE9") << QByteArray("\xE9") << true << QStringLiteral("é");
    }

    void wide_and_utf8_strings()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, narrow);
        QFETCH(bool, well_formed);
        QFETCH(QString, shown);
        for (const int buffer_size : {1, 4096}) {
            UniqueFd fd = stream_of(bytes);
            ValueStreamReader reader(fd.get(), buffer_size);
            const QByteArrayView text = reader.read_string();
            QCOMPARE(reader.string_well_formed(), well_formed);
            // text is compared only for well-formed rows; for malformed ones the 8-bit result is
            // left unchecked.
            if (well_formed)
                QCOMPARE(text, QByteArrayView(narrow));
            if (!shown.isEmpty())
                QCOMPARE(reader.string_text(), shown);
        }
    }

    // Lengths are checked against the rest of a file before memory follows
    // them: one past the end fails like the end itself, a negative one is no
    // valid length.
    void string_lengths_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("failure");
        const QByteArray tail = "12345";
        // Against the five-byte tail, a long length of 5 fits exactly and 6 runs one past. 2^30
        // wide units would need 2^31 bytes, beyond the signed 32-bit range, and must still fail as
        // a read error. 3 units need 6 bytes but only 5 remain. For strings the tag's top bit is
        // not masked, so 0x86 is invalid, unlike in identifier reads.
        QTest::newRow("long, exact rest") << QByteArray("\x0C") + int32_le(5) + tail << QString();
        QTest::newRow("long, one too many") << QByteArray("\x0C") + int32_le(6) + tail << read_error;
        QTest::newRow("long, negative") << QByteArray("\x0C") + int32_le(-1) + tail << invalid_value;
        QTest::newRow("long, huge") << QByteArray("\x0C") + int32_le(0x7FFFFFFF) + tail << read_error;
        QTest::newRow("wide, exact rest") << wide_string("42") << QString();
        QTest::newRow("wide, negative") << QByteArray("\x12") + int32_le(-1) + tail << invalid_value;
        QTest::newRow("wide, 2^30 units") << QByteArray("\x12") + int32_le(0x40000000) + tail << read_error;
        QTest::newRow("wide, largest count") << QByteArray("\x12") + int32_le(0x7FFFFFFF) + tail << read_error;
        QTest::newRow("wide, half a unit short") << QByteArray("\x12") + int32_le(3) + tail << read_error;
        QTest::newRow("utf8, lowest") << QByteArray("\x14") + int32_le(-0x7FFFFFFF - 1) + tail << invalid_value;
        QTest::newRow("utf8, one too many") << QByteArray("\x14") + int32_le(6) + tail << read_error;
        QTest::newRow("short, cut") << QByteArray("\x06\x09") + tail << read_error;
        QTest::newRow("long, cut length") << QByteArray("\x0C\x05\x00", 3) << read_error;
        QTest::newRow("identifier type") << QByteArray("\x07\x01" "1") << invalid_value;
        QTest::newRow("high bit counts") << QByteArray("\x86\x01" "1") << invalid_value;
        QTest::newRow("null type") << QByteArray("\x00", 1) << invalid_value;
        QTest::newRow("end of file") << QByteArray() << read_error;
    }

    void string_lengths()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, failure);
        // From a file, whose size is known, and from a pipe, whose size is not;
        // buffer sizes that split the length field and the body differently.
        for (const bool pipe : {false, true}) {
            for (const int buffer_size : {1, 3, 6, 4096}) {
                // Each case is prefixed with a signature and read after it, so the string record
                // starts at offset 4.
                UniqueFd fd = pipe ? pipe_of(QByteArray("TPF0") + bytes) : stream_of(QByteArray("TPF0") + bytes);
                ValueStreamReader reader(fd.get(), buffer_size);
                reader.read_signature();
                const QString got = failure_of([&] { reader.read_string(); });
                // The message names the source and buffer size of a failing combination and what
                // was actually reported.
                QVERIFY2(got == failure, qPrintable(QStringLiteral("%1, buffer %2: \"%3\"")
                                                        .arg(pipe ? "pipe" : "file")
                                                        .arg(buffer_size)
                                                        .arg(got)));
            }
        }
    }

    // A pipe has no known size: a length beyond its data runs into its end.
    void length_beyond_a_pipe_fails_at_its_end()
    {
        int ends[2];
        QCOMPARE(::pipe2(ends, O_CLOEXEC), 0);
        UniqueFd reading(ends[0]), writing(ends[1]);
        const QByteArray bytes = QByteArray("\x0C") + int32_le(0x7FFFFFFF) + "12";
        QCOMPARE(::write(writing.get(), bytes.data(), bytes.size()), bytes.size());
        // The writing end is closed before reading; otherwise the read past "12" would wait for
        // more data instead of seeing the end.
        writing.reset();
        ValueStreamReader reader(reading.get(), 4096);
        QCOMPARE(failure_of([&] { reader.read_string(); }), read_error);
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication. The moc include is needed because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestValueStream)
#include "value_stream_test.moc"
