// "Daueraufzeichnung..." on the shown window with the demo analyser: the
// dialog answered with real events, a recording for the length chosen in
// each format read back whole and gapless against the demo's signals, one
// ended by "Stopp" with its file complete (its view's temporary file there
// while recording, gone with the view), and the refusals.
#include "tests/support/own_temp_path.h"
#include "tests/support/program_fixture.h"

#include "device/demo/demo_analyser.h"
#include "files/interchange.h"
#include "platform/analyser_burst.h"
#include "decode/samples_decoding.h"
#include "display/long_capture_store.h"
#include "shell/continuous_recording.h"
#include "shell/long_capture_lanes.h"
#include "shell/long_capture_window.h"
#include "shell/main_window.h"
#include "shell/recording_dialog.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// The first position of the demo's signals the samples continue from, or
// -1 when they are not one unbroken stretch of them.
std::int64_t demo_position_of(const QByteArray& samples)
{
    const auto matches_from = [&](std::uint64_t position, qsizetype count) {
        for (qsizetype k = 0; k < count; ++k) {
            if (std::uint8_t(samples[k]) != demo::signal_byte(position + std::uint64_t(k)))
                return false;
        }
        return true;
    };
    for (std::uint64_t position = 0; position < (1u << 20); ++position) {
        if (matches_from(position, std::min<qsizetype>(samples.size(), 256)))
            return matches_from(position, samples.size()) ? std::int64_t(position) : -1;
    }
    return -1;
}

// A file of any length read back whole.
Burst read_whole(const QString& path, InterchangeFormat format)
{
    QByteArray samples;
    Burst file = stream_burst(path, format, analyser_rate_hz, [&](const Burst&, const std::uint8_t* block, qsizetype count) {
        samples.append(reinterpret_cast<const char*>(block), count);
    });
    file.samples = samples;
    return file;
}

QList<LongCaptureWindow*> long_capture_windows()
{
    QList<LongCaptureWindow*> windows;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<LongCaptureWindow*>(top); window && window->isVisible())
            windows << window;
    }
    return windows;
}

}  // namespace

class RecordingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test_support::ProgramFixture> program_;
    TForm1& form() { return program_->main(); }

    // Unpaced: the demo's positions then follow the bytes read, from near 0.
    void start_demo()
    {
        program_ = std::make_unique<test_support::ProgramFixture>(ftd2xx::BackendList{demo::make_backend(1, false)});
        program_->show_main();
        QVERIFY(QTest::qWaitForWindowExposed(&form()));
        form().ComboBox1DropDown();
        form().ComboBox1->user_choose(0);
        form().Button2Click();
        QVERIFY(form().Button3->isEnabled());
    }

    // Answers the dialog when it opens: the path typed, the length chosen.
    void answer_dialog(const QString& path, int seconds)
    {
        QTimer::singleShot(0, this, [path, seconds] {
            auto* dialog = qobject_cast<RecordingDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("Path")), path);
            if (seconds > 0) {
                QTest::mouseClick(dialog->findChild<QRadioButton*>(QStringLiteral("ForSeconds")), Qt::LeftButton);
                auto* spin = dialog->findChild<QSpinBox*>(QStringLiteral("Seconds"));
                spin->selectAll();
                QTest::keyClicks(spin, QString::number(seconds));
            }
            QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
    }

private slots:
    void cleanup() { program_.reset(); }

    void records_for_the_length_chosen_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("format");
        QTest::newRow("session") << "lang.sr" << int(InterchangeFormat::Sigrok);
        QTest::newRow("VCD") << "lang.vcd" << int(InterchangeFormat::Vcd);
        QTest::newRow("CSV") << "lang.csv" << int(InterchangeFormat::Csv);
    }
    void records_for_the_length_chosen()
    {
        QFETCH(QString, file);
        QFETCH(int, format);
        start_demo();
        QTemporaryDir dir;
        const QString path = dir.filePath(file);
        form().Edit1->setText(QStringLiteral("Takt"));
        answer_dialog(path, 2);
        QCOMPARE(form().recording_command->text(), QStringLiteral("Daueraufzeichnung..."));
        form().recording_command->trigger();
        QVERIFY2(program_->dialogs().boxes.empty(), qPrintable(program_->dialogs().texts().join('\n')));

        auto* window = form().findChild<RecordingWindow*>();
        QVERIFY(window && window->isVisible() && !window->running());
        QCOMPARE(window->progress()->text(), QStringLiteral("Fertig: 545.454 Samples (0:02) in %1").arg(path));
        const Burst burst = read_whole(path, InterchangeFormat(format));
        QCOMPARE(burst.samples.size(), qsizetype(545454));
        QCOMPARE(burst.names.value(0), QStringLiteral("Takt"));
        QVERIFY(demo_position_of(burst.samples) >= 0);  // not a sample lost or changed
        QTest::mouseClick(window->button(), Qt::LeftButton);  // "Schließen"
        QTRY_VERIFY(!form().findChild<RecordingWindow*>());

        // The file's own window shows it once complete.
        const QList<LongCaptureWindow*> views = long_capture_windows();
        QCOMPARE(views.size(), 1);
        QVERIFY(!views[0]->live());
        QCOMPARE(views[0]->windowTitle(), QStringLiteral("Aufzeichnung: ") + file);
        QTRY_VERIFY(views[0]->complete());
        QCOMPARE(views[0]->store().ready_samples(), std::int64_t(545454));
    }

    void stopp_ends_it_with_the_file_complete()
    {
        start_demo();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bis_stopp.sr"));
        const OwnTempPath temp;  // after the recording's folder, which stays out of it
        answer_dialog(path, 0);
        std::int64_t shown_live = 0;
        int spill_files = -1;
        // "Stopp" once the window has said how far it got and the view has
        // drawn some of it.
        QTimer stop_amid;
        connect(&stop_amid, &QTimer::timeout, this, [&] {
            auto* window = form().findChild<RecordingWindow*>();
            auto* seen = long_capture_windows().value(0);
            if (!window || !window->running() || !seen || seen->lanes()->samples() == 0 ||
                window->progress()->text() == QStringLiteral("Aufgezeichnet: ") + recorded_text(0))
                return;
            stop_amid.stop();
            QVERIFY(window->progress()->text().startsWith(QStringLiteral("Aufgezeichnet: ")));
            // The recording grows in a long-capture window whose view ends
            // at the newest samples.
            auto* view = long_capture_windows().value(0);
            QVERIFY(view && view->live() && view->isVisible());
            QCOMPARE(QApplication::activeModalWidget(), window);  // modal to the main window
            shown_live = view->lanes()->samples();
            spill_files = temp.files_open();
            const LongCaptureView& at = view->lanes()->view();
            QVERIFY2(shown_live > 0 && at.first_sample + at.shown_samples() >= double(shown_live) - 1,
                     qPrintable(QStringLiteral("%1 + %2 of %3").arg(at.first_sample).arg(at.shown_samples()).arg(shown_live)));
            // A decoder chosen while recording decodes the file once it is complete.
            view->add_decoder(decode::parse_decoder_choice(QStringLiteral("uart:rx=5:baudrate=17045.4375"), {}, analyser_rate_hz));
            QTest::mouseClick(window->button(), Qt::LeftButton);
        });
        stop_amid.start(20);
        form().recording_command->trigger();
        QVERIFY2(program_->dialogs().boxes.empty(), qPrintable(program_->dialogs().texts().join('\n')));
        auto* window = form().findChild<RecordingWindow*>();
        QVERIFY(window && !window->running());
        QVERIFY2(window->progress()->text().startsWith(QStringLiteral("Gestoppt: ")), qPrintable(window->progress()->text()));
        const Burst burst = read_whole(path, InterchangeFormat::Sigrok);
        QVERIFY2(burst.samples.size() > 20000, qPrintable(QString::number(burst.samples.size())));
        QVERIFY(window->progress()->text().contains(QLocale(QLocale::German).toString(qlonglong(burst.samples.size()))));
        QVERIFY(demo_position_of(burst.samples) >= 0);
        QVERIFY(shown_live > 0 && shown_live <= burst.samples.size());
        const QList<LongCaptureWindow*> views = long_capture_windows();
        QCOMPARE(views.size(), 1);  // the live one gave way to the file's
        QVERIFY(!views[0]->live());
        QCOMPARE(spill_files, 1);
        QTRY_COMPARE(temp.files_open(), 0);
        QTRY_VERIFY(views[0]->complete());
        QCOMPARE(views[0]->store().ready_samples(), std::int64_t(burst.samples.size()));
        QCOMPARE(views[0]->decoders().size(), std::size_t(1));
        QTRY_VERIFY(views[0]->decoding() && !views[0]->decoding_running());
        QByteArray text;
        for (std::size_t row = 0; row < views[0]->decoding()->frames.size(); ++row)
            text += char(views[0]->decoding()->frames.value(row).number);
        QVERIFY2(text.contains("Zelvorant"), text.constData());
    }

    void refusals()
    {
        start_demo();
        form().Button1Click();  // disconnected
        form().recording_command->trigger();
        QCOMPARE(program_->dialogs().texts(), QStringList{"Daueraufzeichnung: Es ist kein Gerät verbunden."});
        QVERIFY(!form().findChild<RecordingWindow*>());

        // A name without a format's extension keeps the dialog open.
        QString problem;
        RecordingDialog dialog(&form());
        QTimer::singleShot(0, this, [&] {
            QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("Path")), QStringLiteral("messung.txt"));
            QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
            problem = dialog.findChild<QLabel*>(QStringLiteral("Problem"))->text();
            QVERIFY(dialog.isVisible());
            dialog.reject();
        });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QCOMPARE(problem, QStringLiteral("Die Datei braucht die Endung .sr, .vcd oder .csv: sie bestimmt das Format."));
    }
};

QTEST_MAIN(RecordingTest)
#include "recording_test.moc"
