// The long-capture store against a plain reference: the file read whole into
// a byte array by the readers, every question answered by looking at each
// sample. Files are generated, written by our writers and read back through
// the store's file source, with the budget for kept edges ample or so small
// that blocks are read from the file again; and a recording in progress fed
// to the store as its view gets it, its dropped blocks read back from the
// recording's temporary file.
#include "display/long_capture_build.h"
#include "display/long_capture_store.h"
#include "files/interchange.h"
#include "files/live_recording_source.h"
#include "files/long_file_source.h"
#include "platform/failure.h"
#include "tests/support/own_temp_path.h"

#include <QTemporaryDir>
#include <QTest>

#include <condition_variable>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(InterchangeFormat)

namespace {

constexpr double test_rate = 1e6;

// Eight lanes of different character over `count` samples.
QByteArray mixed_samples(std::int64_t count, unsigned seed)
{
    std::mt19937 random(seed);
    QByteArray samples(qsizetype(count), '\0');
    std::uint8_t levels = 0x20;  // lane 5 high from sample 0 on, never changing
    std::int64_t next_random = 0;
    std::int64_t next_sparse = 3000;
    for (std::int64_t p = 0; p < count; ++p) {
        if (p == next_random) {  // lane 0: random edges, about 40 samples apart
            levels ^= 0x01;
            next_random += 1 + std::int64_t(random() % 80);
        }
        // lane 1: quiet for long stretches, then a dense burst
        if (p % 100000 >= 50000 && p % 100000 < 53000 && random() % 3 == 0)
            levels ^= 0x02;
        levels ^= 0x04;  // lane 2 toggles at every sample
        if (p % 7 == 0)
            levels ^= 0x08;  // lane 3: a clock
        if (p == next_sparse) {  // lane 4: one or two edges per block
            levels ^= 0x10;
            next_sparse += 2500 + std::int64_t(random() % 5000);
        }
        if (p % edge_block_samples == 0 || p % edge_block_samples == edge_block_samples - 1)
            levels ^= 0x40;  // lane 6: edges at the blocks' ends
        if (p % 20000 < 400 && p % 40 == 0 && random() % 2)
            levels ^= 0x80;  // lane 7: short bursts of pulses
        samples[qsizetype(p)] = char(levels);
    }
    return samples;
}

QString written(const QString& folder, InterchangeFormat format, const QByteArray& samples)
{
    const char* extension = format == InterchangeFormat::Vcd ? "vcd" : format == InterchangeFormat::Sigrok ? "sr" : "csv";
    const QString path = folder + QStringLiteral("/capture.") + QLatin1String(extension);
    Burst burst;
    burst.samples = samples;
    burst.names = default_channel_names();
    burst.rate_hz = test_rate;
    write_burst(path, format, burst, ExportOptions{CsvRows::PerChange});
    return path;
}

// The rate each format is read at: a VCD and a session name theirs.
double read_rate(InterchangeFormat format)
{
    return format == InterchangeFormat::Csv ? test_rate : rate_from_file;
}

QByteArray read_whole_file(const QString& path, InterchangeFormat format)
{
    QByteArray samples;
    stream_burst(path, format, read_rate(format), [&samples](const Burst&, const std::uint8_t* s, qsizetype n) {
        samples.append(reinterpret_cast<const char*>(s), n);
    });
    return samples;
}

QStringList read_names(const QString& path, InterchangeFormat format)
{
    return stream_burst(path, format, read_rate(format), [](const Burst&, const std::uint8_t*, qsizetype) {}).names;
}

// The questions answered by looking at every sample (the first `size` of
// them: those a recording has given so far).
class Reference {
public:
    explicit Reference(const QByteArray& samples, std::int64_t size = -1) : s_(samples), size_(size < 0 ? samples.size() : size) {}
    std::int64_t size() const { return size_; }
    bool level(int lane, std::int64_t p) const { return (std::uint8_t(s_[qsizetype(p)]) >> lane) & 1u; }
    bool edge(int lane, std::int64_t p) const { return p >= 1 && level(lane, p) != level(lane, p - 1); }
    ColumnShows column(int lane, std::int64_t a, std::int64_t b) const
    {
        if (a == b)
            return a < 1 || a > size() ? ColumnShows::nothing : level(lane, a - 1) ? ColumnShows::high : ColumnShows::low;
        a = std::max<std::int64_t>(a, 0);
        b = std::min(b, size());
        if (a >= b)
            return ColumnShows::nothing;
        for (std::int64_t p = a; p < b; ++p) {
            if (edge(lane, p))
                return ColumnShows::change;
        }
        return level(lane, a) ? ColumnShows::high : ColumnShows::low;
    }
    std::optional<std::int64_t> next_edge(int lane, std::int64_t from) const
    {
        for (std::int64_t p = from + 1; p < size(); ++p) {
            if (edge(lane, p))
                return p;
        }
        return std::nullopt;
    }
    std::optional<std::int64_t> previous_edge(int lane, std::int64_t from) const
    {
        for (std::int64_t p = std::min(from, size()) - 1; p >= 1; --p) {
            if (edge(lane, p))
                return p;
        }
        return std::nullopt;
    }
    std::int64_t edges_between(int lane, std::int64_t a, std::int64_t b) const
    {
        std::int64_t n = 0;
        for (std::int64_t p = std::max<std::int64_t>(a, 0); p < std::min(b, size()); ++p)
            n += edge(lane, p);
        return n;
    }

private:
    const QByteArray& s_;
    std::int64_t size_;
};

std::unique_ptr<LongCaptureStore> built_store(const QString& path, InterchangeFormat format, std::size_t budget)
{
    auto source = std::make_unique<LongFileSource>(path, format, read_rate(format));
    LongFileSource& file = *source;
    auto store = std::make_unique<LongCaptureStore>(std::move(source), budget);
    LongCaptureBuild build(file, *store);
    build.wait();
    if (build.state() != LongCaptureBuild::State::finished)
        qFatal("build failed: %s", qPrintable(build.failure()));
    return store;
}

// Spans at the zooms a window uses, over `length` samples.
std::vector<ColumnSpan> spans_over(std::int64_t length)
{
    constexpr int width = 1280;
    return {
        {0, double(length) / width, width},                    // the whole file
        {-300, double(length + 1000) / width, width},          // a little more than the whole
        {123457, 4096.0 * 3.5, 64},                            // wider than a block
        {51234, 37.3, width},                                  // a middle zoom
        {length / 2 + 17, 1.0, width},                         // one sample per column
        {0, 1.0, width},
        {length - 700, 1.0, width},                            // past the end
        {edge_block_samples - 40, 0.25, 400},                  // several columns per sample
        {length - 50, 0.3, 400},
    };
}

// Every kind of question at the zooms a window uses and at random samples,
// the store's answers against the reference's.
void answers_as(const LongCaptureStore& store, const Reference& reference, unsigned seed)
{
    std::vector<ColumnShows> shows(2000);
    for (const ColumnSpan& span : spans_over(reference.size())) {
        for (int lane = 0; lane < 8; ++lane) {
            store.columns(lane, span, shows.data());
            for (int x = 0; x < span.count; ++x) {
                if (shows[std::size_t(x)] != reference.column(lane, span.start(x), span.start(x + 1)))
                    QFAIL(qPrintable(QStringLiteral("lane %1, %2 samples per column from %3: column %4 (samples %5..%6) differs")
                                         .arg(lane)
                                         .arg(span.samples_per_column)
                                         .arg(span.first_sample)
                                         .arg(x)
                                         .arg(span.start(x))
                                         .arg(span.start(x + 1))));
            }
        }
    }
    std::mt19937 random(seed);
    std::vector<std::int64_t> probes = {0, 1, 4095, 4096, 4097, reference.size() - 2, reference.size() - 1};
    for (int i = 0; i < 150; ++i)
        probes.push_back(std::int64_t(random() % std::uint64_t(reference.size())));
    for (const std::int64_t p : probes) {
        for (int lane = 0; lane < 8; ++lane) {
            QCOMPARE(store.level_at(lane, p), reference.level(lane, p));
            QCOMPARE(store.next_edge(lane, p), reference.next_edge(lane, p));
            if (store.previous_edge(lane, p) != reference.previous_edge(lane, p))
                QFAIL(qPrintable(QStringLiteral("lane %1: the edge before %2 is %3, not %4").arg(lane).arg(p)
                                     .arg(store.previous_edge(lane, p).value_or(-1)).arg(reference.previous_edge(lane, p).value_or(-1))));
            const std::int64_t end = p + std::int64_t(random() % 20000);
            QCOMPARE(store.edges_between(lane, p, end), reference.edges_between(lane, p, end));
        }
    }
}

// Pauses a source's whole read after its first block until released, so
// that a test can act while the build is under way.
class PausingSource final : public WholeSampleSource {
public:
    explicit PausingSource(std::unique_ptr<WholeSampleSource> inner) : inner_(std::move(inner)) {}
    QString shown_name() const override { return inner_->shown_name(); }
    double fraction_read() const override { return inner_->fraction_read(); }
    // Also lets a paused read go on, so a check failing while paused does
    // not leave the build waiting for ever.
    void cancel() override
    {
        inner_->cancel();
        release();
    }
    void read_again(std::int64_t first, std::int64_t end, const Take& take) override { inner_->read_again(first, end, take); }
    QStringList notes() const override { return inner_->notes(); }
    void read_whole(Sink& sink) override
    {
        struct Pausing final : Sink {
            PausingSource& source;
            Sink& sink;
            Pausing(PausingSource& s, Sink& k) : source(s), sink(k) {}
            void describe(const QStringList& names, double rate) override { sink.describe(names, rate); }
            void take(const std::uint8_t* samples, std::int64_t count) override
            {
                sink.take(samples, count);
                std::unique_lock lock(source.mutex_);
                source.given_ += count;
                source.paused_ = true;
                source.changed_.notify_all();
                source.changed_.wait(lock, [this] { return source.released_; });
            }
        } pausing(*this, sink);
        inner_->read_whole(pausing);
    }
    void wait_until_paused()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return paused_; });
    }
    // The samples handed on so far.
    std::int64_t given()
    {
        const std::lock_guard lock(mutex_);
        return given_;
    }
    void release()
    {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::unique_ptr<WholeSampleSource> inner_;
    std::mutex mutex_;
    std::int64_t given_ = 0;
    std::condition_variable changed_;
    bool paused_ = false;
    bool released_ = false;
};

void set_modified_time(const QString& path, const struct stat& from)
{
    const struct timespec times[2] = {from.st_atim, from.st_mtim};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

}  // namespace

class LongCaptureStoreTest : public QObject {
    Q_OBJECT

private slots:
    void answers_as_the_samples_do_data();
    void answers_as_the_samples_do();
    void keeps_a_toggling_lane_within_the_budget();
    void wide_view_keeps_its_blocks();
    void cancelled_build_keeps_what_is_ready();
    void changed_file_fails_in_german_data();
    void changed_file_fails_in_german();
    void file_cut_while_building_fails_in_german();
    void live_recording_answers_as_the_samples_do();

private:
    QTemporaryDir folder_;
};

void LongCaptureStoreTest::answers_as_the_samples_do_data()
{
    QTest::addColumn<InterchangeFormat>("format");
    QTest::addColumn<qulonglong>("budget");
    // 300,001 samples: 73 whole blocks and one of a single sample.
    QTest::newRow("session, every block kept") << InterchangeFormat::Sigrok << qulonglong(LongCaptureStore::default_detail_budget);
    QTest::newRow("session, blocks read again") << InterchangeFormat::Sigrok << qulonglong(40000);
    QTest::newRow("vcd, every block kept") << InterchangeFormat::Vcd << qulonglong(LongCaptureStore::default_detail_budget);
    QTest::newRow("vcd, blocks read again") << InterchangeFormat::Vcd << qulonglong(40000);
    QTest::newRow("csv, blocks read again") << InterchangeFormat::Csv << qulonglong(40000);
}

void LongCaptureStoreTest::answers_as_the_samples_do()
{
    QFETCH(InterchangeFormat, format);
    QFETCH(qulonglong, budget);
    const QByteArray original = mixed_samples(300001, 7);
    const QString path = written(folder_.path(), format, original);
    const QByteArray samples = read_whole_file(path, format);
    QCOMPARE(samples.size(), original.size());
    const Reference reference(samples);
    const auto store = built_store(path, format, budget);
    QCOMPARE(store->ready_samples(), reference.size());
    QCOMPARE(store->rate_hz(), test_rate);
    QCOMPARE(store->channel_names(), read_names(path, format));

    answers_as(*store, reference, 11);
    if (QTest::currentTestFailed())
        return;
    if (budget < LongCaptureStore::default_detail_budget) {
        QVERIFY(store->blocks_read_again() > 0);
        QVERIFY(store->detail_bytes() <= budget + 8 * 1024);
    } else {
        QCOMPARE(store->blocks_read_again(), 0);
    }
}

void LongCaptureStoreTest::keeps_a_toggling_lane_within_the_budget()
{
    // Every lane toggles at every sample: 8 edges a sample, 32M edges.
    constexpr std::int64_t count = 4000000;
    const QByteArray samples(qsizetype(count / 2) * 2, '\0');
    QByteArray toggling = samples;
    for (qsizetype p = 1; p < toggling.size(); p += 2)
        toggling[p] = char(0xff);
    const QString path = written(folder_.path(), InterchangeFormat::Sigrok, toggling);
    constexpr std::size_t budget = 256 * 1024;
    const auto store = built_store(path, InterchangeFormat::Sigrok, budget);
    QVERIFY(store->detail_bytes() <= budget + 8 * 1024);
    QVERIFY2(store->summary_bytes() < std::size_t(count / 25), qPrintable(QString::number(store->summary_bytes())));
    std::vector<ColumnShows> shows(1280);
    store->columns(3, ColumnSpan{0, double(count) / 1280, 1280}, shows.data());
    QVERIFY(std::all_of(shows.cbegin(), shows.cend(), [](ColumnShows s) { return s == ColumnShows::change; }));
    QCOMPARE(store->blocks_read_again(), 0);  // the whole is drawn from the summaries
    store->columns(3, ColumnSpan{count / 2 + 1, 1.0, 1280}, shows.data());
    QVERIFY(std::all_of(shows.cbegin(), shows.cend(), [](ColumnShows s) { return s == ColumnShows::change; }));
    store->columns(3, ColumnSpan{count / 2 + 1, 0.5, 4}, shows.data());
    QCOMPARE(shows[0], ColumnShows::change);
    QCOMPARE(shows[1], ColumnShows::high);  // sample count / 2 + 1 is high, one column after its own
    QVERIFY(store->blocks_read_again() > 0);
    QCOMPARE(store->next_edge(5, count / 2 + 100), count / 2 + 101);
    QCOMPARE(store->edges_between(5, 10, count), count - 10);
}

void LongCaptureStoreTest::wide_view_keeps_its_blocks()
{
    // Lane 0 changes every 200..400 samples: columns of 300 samples need
    // the edges of every block they cross, 88 blocks, far more than the
    // budget holds.
    std::mt19937 random(11);
    QByteArray original(4000000, '\0');
    std::uint8_t level = 0;
    for (qsizetype p = 0, next = 0; p < original.size(); ++p) {
        if (p == next) {
            level ^= 1u;
            next += 200 + qsizetype(random() % 201);
        }
        original[p] = char(level);
    }
    const QString path = written(folder_.path(), InterchangeFormat::Sigrok, original);
    const auto store = built_store(path, InterchangeFormat::Sigrok, 10000);
    const ColumnSpan wide{2100, 300.0, 1200};
    std::vector<ColumnShows> shows(std::size_t(wide.count));
    store->columns(0, wide, shows.data());
    std::int64_t read_before = store->blocks_read_again();
    store->columns(0, wide, shows.data());
    QVERIFY(store->blocks_read_again() > read_before);
    store->make_room_for(wide.count);
    store->columns(0, wide, shows.data());
    read_before = store->blocks_read_again();
    store->columns(0, wide, shows.data());
    QCOMPARE(store->blocks_read_again(), read_before);
    const Reference reference(original);
    for (int x = 0; x < wide.count; ++x)
        QCOMPARE(shows[std::size_t(x)], reference.column(0, wide.start(x), wide.start(x + 1)));
}

void LongCaptureStoreTest::cancelled_build_keeps_what_is_ready()
{
    // Chunks are inflated ahead of the one read: enough of them that the
    // file is not all read when the first is taken.
    const QByteArray original = mixed_samples(8000000, 3);
    const QString path = written(folder_.path(), InterchangeFormat::Sigrok, original);
    auto pausing = std::make_unique<PausingSource>(std::make_unique<LongFileSource>(path, InterchangeFormat::Sigrok));
    PausingSource& source = *pausing;
    LongCaptureStore store(std::move(pausing), 40000);
    LongCaptureBuild build(source, store);
    source.wait_until_paused();
    QCOMPARE(build.state(), LongCaptureBuild::State::running);
    // The samples read are appended by the build's second thread; while
    // building, whole blocks are ready.
    const std::int64_t ready = source.given() / edge_block_samples * edge_block_samples;
    QTRY_COMPARE(store.ready_samples(), ready);
    QVERIFY(ready > 0 && ready < original.size());
    QVERIFY(build.fraction_read() > 0 && build.fraction_read() < 1);
    // What is ready answers while the build waits, also from blocks read again.
    const Reference reference(original);
    std::vector<ColumnShows> shows(1280);
    store.columns(0, ColumnSpan{ready - 1000, 1.0, 1280}, shows.data());
    for (int x = 0; x < 1280; ++x)
        QCOMPARE(shows[std::size_t(x)], ready - 1000 + x < ready ? reference.column(0, ready - 1000 + x, ready - 999 + x) : ColumnShows::nothing);
    // The end is told once, on the build's thread, after its state is set;
    // to one who asks later, at once.
    std::atomic<int> told{0};
    std::atomic<bool> told_after_state{false};
    build.when_ended([&] {
        told_after_state = build.state() == LongCaptureBuild::State::cancelled;
        ++told;
    });
    build.cancel();
    source.release();
    build.wait();
    QCOMPARE(build.state(), LongCaptureBuild::State::cancelled);
    QCOMPARE(told.load(), 1);
    QVERIFY(told_after_state);
    bool told_at_once = false;
    build.when_ended([&] { told_at_once = true; });
    QVERIFY(told_at_once);
    QVERIFY(!store.finished());
    QVERIFY(store.ready_samples() < original.size());
    QCOMPARE(store.next_edge(2, 10), 11);
}

void LongCaptureStoreTest::changed_file_fails_in_german_data()
{
    QTest::addColumn<InterchangeFormat>("format");
    QTest::addColumn<QString>("change");
    QTest::newRow("session cut") << InterchangeFormat::Sigrok << QStringLiteral("cut");
    QTest::newRow("vcd cut") << InterchangeFormat::Vcd << QStringLiteral("cut");
    QTest::newRow("csv cut") << InterchangeFormat::Csv << QStringLiteral("cut");
    QTest::newRow("csv rewritten") << InterchangeFormat::Csv << QStringLiteral("rewritten");
    // The same size and time: only the edges read again show it.
    QTest::newRow("csv rewritten, time kept") << InterchangeFormat::Csv << QStringLiteral("time kept");
}

void LongCaptureStoreTest::changed_file_fails_in_german()
{
    QFETCH(InterchangeFormat, format);
    QFETCH(QString, change);
    const QString path = written(folder_.path(), format, mixed_samples(300001, 5));
    const auto store = built_store(path, format, 0);
    std::vector<ColumnShows> shows(1280);
    store->columns(0, ColumnSpan{200000, 1.0, 1280}, shows.data());  // read again while the file is as it was

    QFile file(path);
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
    QVERIFY(file.open(QIODevice::ReadWrite));
    if (change == QLatin1String("cut")) {
        QVERIFY(file.resize(file.size() / 2));
    } else {
        // Lane 2 of every row from the middle on the other way round.
        QByteArray text = file.readAll();
        for (qsizetype at = text.indexOf('\n', text.size() / 2); at >= 0 && at + 1 < text.size(); at = text.indexOf('\n', at + 1)) {
            const qsizetype end = text.indexOf('\n', at + 1);
            if (end < 0)
                break;
            const qsizetype field = text.lastIndexOf(',', end) - 2 * 5;  // the third of eight level fields
            text[field + 1] = text[field + 1] == '0' ? '1' : '0';
        }
        file.seek(0);
        file.write(text);
    }
    file.close();
    if (change == QLatin1String("time kept"))
        set_modified_time(path, before);

    try {
        store->columns(2, ColumnSpan{250000, 1.0, 1280}, shows.data());
        QFAIL("a changed file was read without a word");
    } catch (const Failure& failure) {
        QVERIFY2(failure.text().contains(QStringLiteral("verändert")) || failure.text().contains(QStringLiteral("kürzer")),
                 qPrintable(failure.text()));
        QVERIFY(failure.text().contains(QStringLiteral("capture.")));
    }
}

void LongCaptureStoreTest::file_cut_while_building_fails_in_german()
{
    const QString path = written(folder_.path(), InterchangeFormat::Vcd, mixed_samples(1500000, 9));
    auto pausing = std::make_unique<PausingSource>(std::make_unique<LongFileSource>(path, InterchangeFormat::Vcd));
    PausingSource& source = *pausing;
    LongCaptureStore store(std::move(pausing));
    LongCaptureBuild build(source, store);
    source.wait_until_paused();
    QVERIFY(QFile::resize(path, QFileInfo(path).size() * 2 / 3));
    source.release();
    build.wait();
    QCOMPARE(build.state(), LongCaptureBuild::State::failed);
    QVERIFY2(build.failure().contains(QStringLiteral("verändert, während sie gelesen wurde")), qPrintable(build.failure()));
}

void LongCaptureStoreTest::live_recording_answers_as_the_samples_do()
{
    // A recording as its view gets it: chunks of uneven sizes, every question
    // asked between them, a budget so small that most blocks' edges (lane 2
    // toggles at every sample) are dropped and read back from the spill.
    const OwnTempPath temp;
    const QByteArray samples = mixed_samples(1000001, 13);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.constData());
    constexpr std::size_t budget = 64 * 1024;
    {
        auto source = std::make_unique<LiveRecordingSource>(QStringLiteral("lang.sr"));
        LiveRecordingSource& live = *source;
        LongCaptureStore store(std::move(source), budget);
        store.describe(default_channel_names(), test_rate);
        QCOMPARE(temp.files_open(), 1);
        std::mt19937 random(5);
        for (std::int64_t given = 0; given < samples.size();) {
            const std::int64_t chunk = std::min<std::int64_t>(samples.size() - given, 1 + std::int64_t(random() % 150000));
            live.append(bytes + given, chunk);
            store.append(bytes + given, chunk);
            given += chunk;
            if (store.ready_samples() < 2)
                continue;
            answers_as(store, Reference(samples, store.ready_samples()), unsigned(given));
            if (QTest::currentTestFailed())
                return;
            QVERIFY(store.detail_bytes() <= budget + 8 * 1024);
        }
        store.finish();
        QCOMPARE(store.ready_samples(), samples.size());
        answers_as(store, Reference(samples), 3);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(store.blocks_read_again() > 0);
        QVERIFY(store.detail_bytes() <= budget + 8 * 1024);
        QVERIFY(live.write_failure().isEmpty());
    }
    QCOMPARE(temp.files_open(), 0);  // the spill went with its store
}

QTEST_GUILESS_MAIN(LongCaptureStoreTest)
#include "long_capture_store_test.moc"
