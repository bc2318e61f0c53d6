// The "Signale Speichern" and "Signale Laden" commands on the shown main
// window, with the file dialogs answered and the boxes recorded: the names
// they save under, what they redraw, and what a failure leaves behind.
#include "tests/support/test_files.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/program_fixture.h"

#include "display/sample_buffer.h"
#include "files/signal_file.h"
#include "shell/main_window.h"
#include "toolkit/combo_box.h"
#include "toolkit/image.h"
#include "shell/program.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using test_support::contents;
using test_support::put_file;

using Samples = std::vector<std::uint8_t>;
using Lanes = QList<QImage>;

// Channel c changes level every period * (c + 1) samples, so that bursts of
// different periods draw different lanes at every sample count.
Samples blocks(int period)
{
    // Sized like the whole buffer so that set_buffer and comparisons with buffer() cover every
    // position; position 0 stays 0 because the loop starts at 1.
    Samples samples(sample_buffer_size, 0);
    for (int s = 1; s <= sample_buffer_last; ++s)
        for (int c = 0; c < channel_count; ++c)
            samples[s] |= static_cast<std::uint8_t>((((s - 1) / (period * (c + 1))) & 1) << c);
    return samples;
}

void set_buffer(const Samples& samples)
{
    // Copies into the global SampleBuffer from its start and leaves the drawing alone. Callers
    // pass vectors of sample_buffer_size, so the copy must fit the buffer.
    std::copy(samples.begin(), samples.end(), SampleBuffer);
}

Samples buffer()
{
    // A copy, so later changes to SampleBuffer do not alter a snapshot taken for comparison.
    return Samples(std::begin(SampleBuffer), std::end(SampleBuffer));
}

// The bytes of a signal file of samples, cut after its first `records` value
// records (all of them by default).
QByteArray signal_file_bytes(const Samples& samples, int records = signal_file_values)
{
    // The reference file goes into its own temporary folder, not the test's current folder, so it
    // never shows up in folder_entries(). That folder is removed on return, after its bytes have
    // been read.
    const QTemporaryDir folder;
    const QString name = folder.filePath(QStringLiteral("reference.sgf"));
    save_signal_file(samples, name, 10000);
    QByteArray bytes = contents(name);
    // end starts at 27 and each record adds 2 bytes plus the decimal digits of its value. A value
    // 5 adds 3, 42 adds 4 and 200 adds 5, so two records 5 and 42 put the cut at 34.
    qsizetype end = 27;
    for (int s = 1; s <= records; ++s)
        end += 2 + (samples[s] >= 100 ? 3 : samples[s] >= 10 ? 2 : 1);
    // With fewer records than the full count, this gives a file that stops right after a complete
    // record, as the failed load rows need.
    bytes.truncate(end);
    return bytes;
}

const QString no_such_file = QStringLiteral("Die angegebene Datei oder ein Ordner im Pfad ist nicht vorhanden");

}  // namespace

// Drives the main window's menu actions in a fresh program per test. The file dialog answers are
// queued in advance and every message box is recorded, so each test can check both the dialog
// requests and the boxes.
class TestFileCommands : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Restored in cleanup, since init switches the process's current folder to dir_.
    QString previous_folder_;
    // Created anew in init and destroyed in cleanup, so no window state carries over between
    // tests.
    std::unique_ptr<test_support::ProgramFixture> program_;

    TForm1& form() { return program_->main(); }

    // One picture per lane, in the order form().lanes() lists them. Comparing two such lists tells
    // whether anything was redrawn.
    Lanes shown()
    {
        Lanes pictures;
        for (const TForm1::LaneEntry& lane : form().lanes())
            pictures << lane.control->picture();
        return pictures;
    }

    // What "Neu Zeichnen" draws from the buffer as it is now.
    Lanes redrawn()
    {
        form().NeuZeichnen1->trigger();
        return shown();
    }

    // Hidden entries are included so that a leftover temporary file from a save would make the
    // list differ.
    QStringList folder_entries() const
    {
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QString absolute(const QString& name) const { return QDir(dir_.path()).filePath(name); }

    // The lanes drawn from `drawn`, then the buffer changed to `changed`
    // without a redraw. Returns the lanes of `drawn`.
    Lanes drawn_then_changed(const Samples& drawn, const Samples& changed)
    {
        set_buffer(changed);
        const Lanes changed_lanes = redrawn();
        set_buffer(drawn);
        const Lanes lanes = redrawn();
        // Guards the premise of the tests: if both bursts drew identical lanes, a missing redraw
        // could not be told from one, so the run stops.
        if (drawn != changed && lanes == changed_lanes)
            qFatal("the two bursts draw the same lanes");
        // The buffer now holds changed while the screen still shows drawn. A command that redraws
        // therefore changes shown(), and one that does not leaves it equal to the returned lanes.
        set_buffer(changed);
        return lanes;
    }

    void expect_one_error_box(const QString& text)
    {
        // Exactly one box. A second box, or none at all, fails here before its text is compared.
        QCOMPARE(program_->dialogs().boxes.size(), std::size_t(1));
        const tk::MessageBoxRequest& box = program_->dialogs().boxes.front();
        QCOMPARE(box.text, text);
        QCOMPARE(box.caption, tk::application_title());
        QVERIFY(box.icon == tk::BoxIcon::Stop);
    }

private slots:
    // Each test starts a fresh main window, shown, in an empty current folder.
    void init()
    {
        // The folder is emptied and recreated, so every test starts with an empty current folder
        // even after a failed test left files behind.
        QVERIFY(QDir(dir_.path()).removeRecursively() && QDir().mkpath(dir_.path()));
        previous_folder_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir_.path()));
        program_ = std::make_unique<test_support::ProgramFixture>();
        form().show();
        // The tests rely on 400000 as the starting sample count; the last test switches to 10000
        // and back through ComboBox2.
        QCOMPARE(SampleCount, 400000);
    }

    void cleanup()
    {
        // The program goes first, while dir_ is still the current folder.
        program_.reset();
        QDir::setCurrent(previous_folder_);
    }

    void cancelled_save_does_nothing()
    {
        const Lanes before = drawn_then_changed(blocks(3000), blocks(7000));
        // One queued answer; nullopt stands for a cancelled dialog.
        program_->dialogs().file_answers = {std::nullopt};
        form().SignaleSpeichern1->trigger();

        QCOMPARE(program_->dialogs().file_requests.size(), std::size_t(1));
        const tk::FileDialogRequest& request = program_->dialogs().file_requests.front();
        QVERIFY(request.kind == tk::FileDialogRequest::Kind::Save);
        QCOMPARE(request.filter, QStringLiteral("Signal File (*.sgf)"));
        // The save dialog asks before overwriting, unlike the open dialog checked in
        // cancelled_open_redraws.
        QVERIFY(request.confirm_overwrite);

        QVERIFY2(program_->dialogs().boxes.empty(), qPrintable(program_->dialogs().texts().join(QLatin1Char('|'))));
        // Nothing is written, not even a temporary file.
        QCOMPARE(folder_entries(), QStringList());
        QVERIFY(buffer() == blocks(7000));
        // Still the lanes of blocks(3000) although the buffer holds blocks(7000), so cancelling
        // did not redraw.
        QVERIFY(shown() == before);
    }

    // Cancelling still rebuilds the edge lists and draws the buffer as it is.
    void cancelled_open_redraws()
    {
        const Lanes before = drawn_then_changed(blocks(3000), blocks(7000));
        program_->dialogs().file_answers = {std::nullopt};
        form().SignaleLaden1->trigger();

        QCOMPARE(program_->dialogs().file_requests.size(), std::size_t(1));
        const tk::FileDialogRequest& request = program_->dialogs().file_requests.front();
        QVERIFY(request.kind == tk::FileDialogRequest::Kind::Open);
        QCOMPARE(request.filter, QStringLiteral("Signal File (*.sgf)"));
        QVERIFY(!request.confirm_overwrite);

        QVERIFY2(program_->dialogs().boxes.empty(), qPrintable(program_->dialogs().texts().join(QLatin1Char('|'))));
        QVERIFY(buffer() == blocks(7000));
        const Lanes after = shown();
        // The lanes differ from those of blocks(3000) and equal a fresh redraw, so the cancelled
        // open drew the unchanged buffer.
        QVERIFY(after != before);
        QVERIFY(after == redrawn());
    }

    void saved_names_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");  // relative to the current folder
        QTest::addColumn<QStringList>("earlier_files");

        QTest::newRow("without extension") << QStringLiteral("messung") << QStringLiteral("messung.sgf")
                                           << QStringList();
        // A chosen name that already ends in .sgf still gets another .sgf, and the existing file
        // keeps its bytes.
        QTest::newRow("existing, with extension") << QStringLiteral("messung.sgf")
                                                  << QStringLiteral("messung.sgf.sgf")
                                                  << QStringList{QStringLiteral("messung.sgf")};
        // Here the earlier messung.sgf is the written name, and it is overwritten.
        QTest::newRow("replaces the final name") << QStringLiteral("messung") << QStringLiteral("messung.sgf")
                                                 << QStringList{QStringLiteral("messung.sgf")};
        // @ is replaced by the test folder, giving an absolute name one folder down.
        QTest::newRow("absolute, in a subfolder") << QStringLiteral("@/sub/messung")
                                                  << QStringLiteral("sub/messung.sgf") << QStringList();
    }

    // The chosen name gets ".sgf" in every case; nothing is redrawn.
    void saved_names()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QFETCH(QStringList, earlier_files);
        // sub exists in every row, but only the absolute row writes into it.
        QVERIFY(QDir().mkdir(QStringLiteral("sub")));
        const QByteArray earlier_bytes("earlier");
        for (const QString& name : earlier_files)
            put_file(name, earlier_bytes);
        const Samples saved = blocks(7000);
        // Reference bytes from save_signal_file itself, produced in a separate folder before the
        // command runs.
        const QByteArray expected = signal_file_bytes(saved);
        const Lanes before = drawn_then_changed(blocks(3000), saved);

        // replace changes chosen in place and returns it; the single answer is the name the dialog
        // yields.
        program_->dialogs().file_answers = {chosen.replace(QLatin1Char('@'), dir_.path())};
        form().SignaleSpeichern1->trigger();

        QVERIFY2(program_->dialogs().boxes.empty(), qPrintable(program_->dialogs().texts().join(QLatin1Char('|'))));
        QVERIFY(contents(written) == expected);
        // Only plain file names are gathered from both folders, so the subfolder row expects just
        // messung.sgf beside the earlier files. The sub directory itself is not listed.
        QStringList files = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden);
        files += QDir(absolute(QStringLiteral("sub"))).entryList(QDir::Files | QDir::Hidden);
        QStringList expected_files = earlier_files;
        if (!expected_files.contains(written))
            expected_files << QFileInfo(written).fileName();
        files.sort();
        expected_files.sort();
        QCOMPARE(files, expected_files);
        for (const QString& name : earlier_files) {
            // Each earlier file whose name differs from the written one must keep its bytes.
            if (name != written)
                QCOMPARE(contents(name), earlier_bytes);
        }
        QVERIFY(buffer() == saved);
        // Saving leaves the stale blocks(3000) lanes on screen.
        QVERIFY(shown() == before);
    }

    // Position 0 and the sample count stay; the lanes show the file.
    void load_replaces_positions_1_to_512000_and_redraws()
    {
        const Samples file_values = blocks(7000);
        put_file(QStringLiteral("burst.sgf"), signal_file_bytes(file_values));
        // The same burst is passed twice, so the distinctness check is skipped and before is
        // simply the lanes of blocks(3000).
        const Lanes before = drawn_then_changed(blocks(3000), blocks(3000));
        // A marker in position 0 that the load must not overwrite.
        SampleBuffer[0] = 0x77;

        program_->dialogs().file_answers = {QStringLiteral("burst.sgf")};
        form().SignaleLaden1->trigger();

        QVERIFY2(program_->dialogs().boxes.empty(), qPrintable(program_->dialogs().texts().join(QLatin1Char('|'))));
        QCOMPARE(SampleBuffer[0], std::uint8_t(0x77));
        // Every position from 1 to the end matches the file's values.
        QVERIFY(std::equal(file_values.begin() + 1, file_values.end(), SampleBuffer + 1));
        QCOMPARE(SampleCount, 400000);
        const Lanes after = shown();
        QVERIFY(after != before);
        QVERIFY(after == redrawn());
    }

    void failed_loads_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QByteArray>("file");  // written under the chosen name unless empty
        QTest::addColumn<int>("replaced");     // positions 1..replaced hold the file's values
        QTest::addColumn<QString>("text");     // with "@" for the current folder

        const Samples file_values = blocks(7000);
        QTest::newRow("missing") << QStringLiteral("missing.sgf") << QByteArray() << 0
                                 << QStringLiteral("Datei @/missing.sgf kann nicht geöffnet werden. %1.").arg(no_such_file);
        // The path goes into sub and back out, yet the expected message names the resolved
        // @/missing.sgf.
        QTest::newRow("missing, absolute") << QStringLiteral("@/sub/../missing.sgf") << QByteArray() << 0
                                           << QStringLiteral("Datei @/missing.sgf kann nicht geöffnet werden. %1.")
                                                  .arg(no_such_file);
        // This message quotes the name as chosen, relative, unlike the missing-file rows, which
        // quote the absolute path.
        QTest::newRow("not a signal file, name as chosen")
            << QStringLiteral("andere.sgf") << QByteArray("TPF0\x07\x15zelvorant signal file\x06\x01" "1") << 0
            << QStringLiteral("andere.sgf ist keine gültige Zelvorant Signaldatei.");
        // The first 150000 records reach the buffer before the read fails, and they stay there.
        QTest::newRow("cut after 150000 records") << QStringLiteral("cut.sgf")
                                                  << signal_file_bytes(file_values, 150000) << 150000
                                                  << QStringLiteral("Stream-Lesefehler.");
        // One complete record, then one more byte that starts record 2, so only position 1 is
        // replaced.
        QTest::newRow("cut inside record 2") << QStringLiteral("cut.sgf")
                                             << signal_file_bytes(file_values, 2).append("\x06") << 1
                                             << QStringLiteral("Stream-Lesefehler.");
    }

    // One error box; the buffer keeps what was read before the failure; the
    // lanes still show the burst from before the load.
    void failed_loads()
    {
        QFETCH(QString, chosen);
        QFETCH(QByteArray, file);
        QFETCH(int, replaced);
        QFETCH(QString, text);
        // sub must exist for the @/sub/../missing.sgf row to resolve.
        QVERIFY(QDir().mkdir(QStringLiteral("sub")));
        // An empty file column means nothing is written, so the missing rows find no file.
        if (!file.isEmpty())
            put_file(chosen, file);
        const Samples old_values = blocks(3000);
        const Samples file_values = blocks(7000);
        // Lanes that differ from the buffer, so that any redraw shows.
        const Lanes before = drawn_then_changed(blocks(5000), old_values);

        program_->dialogs().file_answers = {chosen.replace(QLatin1Char('@'), dir_.path())};
        form().SignaleLaden1->trigger();

        expect_one_error_box(text.replace(QLatin1Char('@'), dir_.path()));
        const Samples now = buffer();
        // With replaced 0 this range is empty, and every position from 1 on keeps blocks(3000).
        QVERIFY(std::equal(now.begin() + 1, now.begin() + 1 + replaced, file_values.begin() + 1));
        QVERIFY(std::equal(now.begin() + 1 + replaced, now.end(), old_values.begin() + 1 + replaced));
        QCOMPARE(SampleCount, 400000);
        // Still the lanes of blocks(5000), so the failed load did not redraw.
        QVERIFY(shown() == before);
    }

    void failed_saves_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("full_disk");
        QTest::addColumn<QString>("text");  // with "@" for the current folder

        // The folder fehlt does not exist, so the file cannot be created.
        QTest::newRow("missing folder")
            << QStringLiteral("fehlt/messung") << false
            << QStringLiteral("Datei \"@/fehlt/messung.sgf\" kann nicht erstellt werden. %1.").arg(no_such_file);
        // failed_saves creates ordner.sgf as a folder, so the name after adding .sgf points at a
        // folder.
        QTest::newRow("final name is a folder")
            << QStringLiteral("ordner") << false
            << QStringLiteral("Datei \"@/ordner.sgf\" kann nicht erstellt werden. "
                              "Der angegebene Name bezeichnet einen Ordner.");
        // The same name as the existing messung.sgf, which must survive the failed write.
        QTest::newRow("disk full") << QStringLiteral("messung") << true << QStringLiteral("Stream-Schreibfehler.");
    }

    // One error box; the earlier file of that name, memory and lanes stay.
    void failed_saves()
    {
        QFETCH(QString, chosen);
        QFETCH(bool, full_disk);
        QFETCH(QString, text);
        // A folder with the name the second row ends up with once .sgf is added.
        QVERIFY(QDir().mkdir(QStringLiteral("ordner.sgf")));
        const QByteArray earlier = signal_file_bytes(blocks(5000));
        put_file(QStringLiteral("messung.sgf"), earlier);
        // Every value 0xFF takes 5 bytes per record by the rule in signal_file_bytes, so in the
        // disk full row the file would grow well past the 1000000 limit.
        const Samples saved = Samples(sample_buffer_size, 0xFF);
        const Lanes before = drawn_then_changed(blocks(3000), saved);

        program_->dialogs().file_answers = {chosen};
        if (full_disk) {
            // The limit holds only within this block, around the one save.
            const FileSizeLimit limit(1000000);
            form().SignaleSpeichern1->trigger();
        } else {
            form().SignaleSpeichern1->trigger();
        }

        expect_one_error_box(text.replace(QLatin1Char('@'), dir_.path()));
        QVERIFY(contents(QStringLiteral("messung.sgf")) == earlier);
        // Only the two entries this test made: no new file and no leftover temporary file, even
        // when the write failed midway.
        QCOMPARE(folder_entries(), (QStringList{QStringLiteral("messung.sgf"), QStringLiteral("ordner.sgf")}));
        // The folder whose name matches the target stays empty.
        QVERIFY(QDir(QStringLiteral("ordner.sgf")).isEmpty());
        QVERIFY(buffer() == saved);
        QVERIFY(shown() == before);
    }

    // A file keeps all 512000 positions whatever the sample count: loaded at
    // 10000 the lanes show 1..10000, the rest appears once the count is raised.
    void file_saved_at_400000_loaded_at_10000()
    {
        const Samples saved = blocks(7000);
        set_buffer(saved);
        // Chosen as messung, written as messung.sgf, at the starting count of 400000.
        program_->dialogs().file_answers = {QStringLiteral("messung")};
        form().SignaleSpeichern1->trigger();

        // Index 0 selects 10000 samples.
        form().ComboBox2->user_choose(0);
        QCOMPARE(SampleCount, 10000);
        // An all-zero buffer is drawn so that a redraw can be told from the file's burst.
        set_buffer(Samples(sample_buffer_size, 0));
        const Lanes flat = redrawn();

        program_->dialogs().file_answers = {QStringLiteral("messung.sgf")};
        form().SignaleLaden1->trigger();
        QVERIFY2(program_->dialogs().boxes.empty(), qPrintable(program_->dialogs().texts().join(QLatin1Char('|'))));
        // All positions come back, including those beyond the current count of 10000.
        QVERIFY(buffer() == saved);
        QCOMPARE(SampleCount, 10000);
        const Lanes at_10000 = shown();
        QVERIFY(at_10000 != flat);
        QVERIFY(at_10000 == redrawn());
        std::int32_t counts_at_10000[channel_count];
        for (int c = 0; c < channel_count; ++c) {
            // The entry after the last counted edge holds the sample count as its position.
            QCOMPARE(form().EdgeLists[c][form().EdgeCounts[c]].Position, 10000);
            counts_at_10000[c] = form().EdgeCounts[c];
        }

        // Index 5 selects 400000 again; the edges are rebuilt from the buffer already loaded.
        form().ComboBox2->user_choose(5);
        QCOMPARE(SampleCount, 400000);
        QVERIFY(redrawn() != at_10000);
        for (int c = 0; c < channel_count; ++c) {
            QCOMPARE(form().EdgeLists[c][form().EdgeCounts[c]].Position, 400000);
            // Channel c of the burst changes every 7000 * (c + 1) samples.
            QCOMPARE(form().EdgeCounts[c], (400000 - 1) / (7000 * (c + 1)) + 1);
            QVERIFY(form().EdgeCounts[c] > counts_at_10000[c]);
        }
    }
};

QTEST_MAIN(TestFileCommands)
#include "file_commands_test.moc"
