// One policy for every file the program writes: each writer (a signal
// file's save, a burst in another tool's format, a capture streamed to disk)
// against each kind of target. A new file or one of ours is replaced whole;
// one with other names or another owner is written in place, never taken
// over; FIFOs and devices are written as they are, one without a reader
// fails at once; links are written through; a failed write leaves the earlier
// file whole and no temporary file behind.
#include "files/interchange.h"
#include "files/sample_stream_file.h"
#include "files/signal_file.h"
#include "files/unique_fd.h"
#include "platform/failure.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using test_support::contents;
using test_support::failure_of;
using test_support::put_file;

namespace {

using Writer = std::function<void(const QString& path)>;

std::vector<std::uint8_t> signal_buffer()
{
    std::vector<std::uint8_t> buffer(burst_buffer_size, 0);
    for (int s = 1; s <= 3000; ++s)
        buffer[std::size_t(s)] = std::uint8_t(s / 100);
    return buffer;
}

Burst burst()
{
    Burst b;
    b.samples = QByteArray(3000, '\0');
    for (int s = 0; s < 3000; ++s)
        b.samples[s] = char(s / 100);
    b.names = default_channel_names();
    return b;
}

Writer writer_named(const QString& name)
{
    if (name == QLatin1String("signal file"))
        return [](const QString& path) { save_signal_file(signal_buffer(), path, 10000); };
    if (name == QLatin1String("VCD"))
        return [](const QString& path) { write_burst(path, InterchangeFormat::Vcd, burst()); };
    return [](const QString& path) {
        SampleStreamFile file(path, InterchangeFormat::Csv, default_channel_names(), analyser_rate_hz);
        const Burst b = burst();
        file.append(reinterpret_cast<const std::uint8_t*>(b.samples.constData()), b.samples.size());
        file.finish();
    };
}

struct stat status_of(const QString& name)
{
    struct stat status {};
    ::stat(QFile::encodeName(name).constData(), &status);
    return status;
}

}  // namespace

class TestOutputPolicy : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;

    QString path(const QString& name) const { return dir_->filePath(name); }
    QStringList entries() const
    {
        return QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    }

    // What the writer writes to a fresh file: the bytes every target must get.
    QByteArray expected_bytes(const Writer& write)
    {
        QTemporaryDir scratch;
        const QString file = scratch.filePath(QStringLiteral("reference"));
        write(file);
        return contents(file);
    }

private slots:
    // Every case in a folder of its own.
    void init() { dir_ = std::make_unique<QTemporaryDir>(); }

    void targets_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("target");
        // replaced: a new file takes the name; in place: the same file, new
        // contents; through: the link stays, its target changes.
        QTest::addColumn<QString>("outcome");
        const struct {
            const char* target;
            const char* outcome;
        } targets[] = {{"none", "replaced"},        {"own file", "replaced"}, {"linked file", "in place"},
                       {"other owner", "in place"}, {"link", "through"},      {"fifo with a reader", "written"},
                       {"fifo without a reader", "fails"}, {"device", "written"}, {"folder", "fails"}};
        for (const char* writer : {"signal file", "VCD", "stream"}) {
            for (const auto& target : targets)
                QTest::addRow("%s, %s", writer, target.target) << writer << target.target << target.outcome;
        }
    }

    void targets()
    {
        QFETCH(QString, writer);
        QFETCH(QString, target);
        QFETCH(QString, outcome);
        const Writer write = writer_named(writer);
        const QByteArray expected = expected_bytes(write);
        QString name = path(QStringLiteral("x.out"));
        const QByteArray encoded = QFile::encodeName(name);
        if (target == "own file" || target == "linked file" || target == "other owner" || target == "link")
            put_file(target == "link" ? path("real.out") : name, "earlier");
        if (target == "linked file")
            QCOMPARE(::link(encoded.constData(), QFile::encodeName(path("other.out")).constData()), 0);
        if (target == "other owner") {
            const passwd* user = ::getpwnam("nobody");
            if (::geteuid() != 0 || !user)
                QSKIP("needs the superuser and the user nobody to make a file of another owner");
            QCOMPARE(::chown(encoded.constData(), user->pw_uid, user->pw_gid), 0);
        }
        if (target == "link")
            QCOMPARE(::symlink("real.out", encoded.constData()), 0);
        if (target.startsWith("fifo"))
            QCOMPARE(::mkfifo(encoded.constData(), 0600), 0);
        if (target == "device")
            name = QStringLiteral("/dev/null");
        if (target == "folder")
            QVERIFY(QDir().mkdir(name));
        const struct stat before = status_of(name);

        QByteArray through_fifo;
        std::future<QByteArray> reader;
        if (target == "fifo with a reader") {
            reader = std::async(std::launch::async, [encoded] {
                QFile fifo(QFile::decodeName(encoded));
                return fifo.open(QIODevice::ReadOnly) ? fifo.readAll() : QByteArray();
            });
            // The reader's open() waits for the writer's; let it get there.
            QTest::qWait(50);
        }
        auto written = std::async(std::launch::async, [&] { return failure_of([&] { write(name); }); });
        QVERIFY2(written.wait_for(std::chrono::seconds(10)) == std::future_status::ready, "the write waited");
        const QString failure = written.get();
        if (target == "fifo with a reader")
            through_fifo = reader.get();

        if (outcome == "fails") {
            QVERIFY2(failure.contains(QStringLiteral("kann nicht erstellt werden")), qPrintable(failure));
        } else {
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
        const struct stat after = status_of(name);
        if (outcome == "replaced") {
            QCOMPARE(contents(name), expected);
            if (target != "none")
                QVERIFY(after.st_ino != before.st_ino);
        } else if (outcome == "in place") {
            QCOMPARE(contents(name), expected);
            QCOMPARE(after.st_ino, before.st_ino);
            QCOMPARE(after.st_uid, before.st_uid);
            QCOMPARE(after.st_nlink, before.st_nlink);
            if (target == "linked file")
                QCOMPARE(contents(path("other.out")), expected);
        } else if (outcome == "through") {
            struct stat link {};
            QCOMPARE(::lstat(encoded.constData(), &link), 0);
            QVERIFY(S_ISLNK(link.st_mode));
            QCOMPARE(contents(path("real.out")), expected);
        } else if (target == "fifo with a reader") {
            QCOMPARE(through_fifo, expected);
        }
        // Nothing but what the test made is left in the folder.
        for (const QString& entry : entries())
            QVERIFY2(!entry.startsWith(QLatin1String(".zv-save-")), qPrintable(entry));
    }

    // A write that fails midway (the file size limit as a full disk) leaves
    // the earlier file whole and no temporary file, for every writer.
    void failed_write_keeps_the_earlier_file_data()
    {
        QTest::addColumn<QString>("writer");
        for (const char* writer : {"signal file", "VCD", "stream"})
            QTest::newRow(writer) << writer;
    }

    void failed_write_keeps_the_earlier_file()
    {
        QFETCH(QString, writer);
        const QString name = path(QStringLiteral("x.out"));
        put_file(name, "earlier");
        QString failure;
        {
            const FileSizeLimit limit(300);
            failure = failure_of([&] { writer_named(writer)(name); });
        }
        QVERIFY(!failure.isEmpty());
        QCOMPARE(contents(name), QByteArray("earlier"));
        QCOMPARE(entries(), QStringList{"x.out"});
    }
};

QTEST_GUILESS_MAIN(TestOutputPolicy)
#include "output_policy_test.moc"
