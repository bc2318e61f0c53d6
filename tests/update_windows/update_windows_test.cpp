// The About and update windows in the running program: their layout, the
// version line on every show, the program's version at first show, the
// progress handlers, and the update window's button against a local server.
#include "tests/support/program_fixture.h"
#include "tests/support/test_http_server.h"

#include "shell/main_window.h"
#include "shell/program.h"
#include "update/about_window.h"
#include "update/update_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// The path each update test serves its reply under. The button tests expect exactly one request to
// arrive for it.
constexpr char version_path[] = "/services/updates/zelvorant/ver.txt";

// Transfer events in order: "begin" with the maximum, "work" with the count.
using ProgressEvents = QList<QPair<QString, int>>;

// What a button shows of its caption: "&&" is one "&", a single "&" marks
// the next character as the accelerator and is not shown itself.
QString shown_caption(const QString& caption)
{
    // A trailing lone '&' stays visible, because the skip needs a character after it. "A&&B" shows
    // as "A&B" and "&Datei" as "Datei".
    QString shown;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && i + 1 < caption.size())
            ++i;
        shown += caption[i];
    }
    return shown;
}

// Opens a window modally through `open`, looks at it once it is up, closes it.
bool look_while_shown(tk::Form* window, const std::function<void()>& open, const std::function<void()>& look)
{
    bool looked = false;
    // The timer can only fire once `open()` runs an event loop, that is inside the modal show.
    // Closing in every case ends that loop so `open()` returns. `looked` stays false when the
    // window was not up as a modal window.
    QTimer::singleShot(0, window, [&] {
        if (window->isVisible() && window->isModal()) {
            look();
            looked = true;
        }
        window->close();
    });
    open();
    return looked;
}

QColor client_pixel(tk::Form& window, int x, int y)
{
    // Renders the client widget only, so coordinates count from the client area's corner, not the
    // frame.
    return window.client()->grab().toImage().pixelColor(x, y);
}

}  // namespace

class TestUpdateWindows : public QObject {
    Q_OBJECT

    std::unique_ptr<test_support::ProgramFixture> program_;

    TForm1& main() { return program_->main(); }
    TForm2& about() { return *program_->windows().about; }

    // An update window that asks the test server, for the running version 1.0.0.472.
    std::unique_ptr<TForm3> update_window_for(const TestHttpServer& server, const QTemporaryDir& folder)
    {
        // Set before the window is made, because the link's first callable reads it each time a
        // check asks for the running version.
        main().VersionText = QStringLiteral("1.0.0.472");
        UpdateSettings settings;
        settings.program_folder = folder.path();
        settings.base_address = server.base_address();
        settings.transfer_timeout_ms = 2000;
        auto window = std::make_unique<TForm3>(
            settings, MainWindowLink{[this] { return main().VersionText; }, [this] { main().close(); }});
        window->show();
        return window;
    }

private slots:
    void init()
    {
        // QtTest calls this before every test function and every data row, so each one gets fresh
        // windows and an empty record of message boxes.
        program_ = std::make_unique<test_support::ProgramFixture>();
    }

    void cleanup()
    {
        program_.reset();
    }

    void program_version_at_first_show()
    {
        // This test program carries the program's version record, as the program does.
        QCOMPARE(main().VersionText, QString());
        // The first show fills VersionText from the program's own version record. Before it the
        // text is empty.
        main().show();
        QCOMPARE(main().VersionText, QStringLiteral("1.0.0.472"));
        QCOMPARE(main().Label17->caption(), QStringLiteral("Version: 1.0.0.472"));

        QCOMPARE(main().GetVersion(QStringLiteral(ZELVORANT_PROGRAM)), QStringLiteral("1.0.0.472"));
        // An empty name yields "0", as get_version does.
        QCOMPARE(main().GetVersion(QString()), QStringLiteral("0"));
    }

    void about_window_layout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");  // width and height 0: sized to the text
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("font_pixels");

        QTest::newRow("Image1") << "Image1" << QRect(8, 8, 129, 129) << QString() << 0;
        QTest::newRow("Shape1") << "Shape1" << QRect(135, 8, 3, 129) << QString() << 0;
        QTest::newRow("Label9") << "Label9" << QRect(172, 8, 0, 0) << "Zelvorant" << 32;
        QTest::newRow("Label1") << "Label1" << QRect(173, 61, 0, 0) << "Logik-Analysator" << 16;
        QTest::newRow("Label3") << "Label3" << QRect(181, 95, 0, 0) << "Verison: 1.0.0.472" << 16;
        QTest::newRow("Label2") << "Label2" << QRect(184, 119, 0, 0) << "Zelvorant-Team" << 16;
    }

    void about_window_layout()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(int, font_pixels);

        main().VersionText = QStringLiteral("1.0.0.472");
        about().show();
        QCOMPARE(about().windowTitle(), QStringLiteral("Zelvorant - About"));
        QCOMPARE(about().client()->size(), QSize(369, 145));
        QVERIFY(about().windowFlags().testFlag(Qt::Tool));

        auto* control = about().findChild<QWidget*>(name);
        QVERIFY(control);
        QCOMPARE(control->pos(), geometry.topLeft());
        // Rows with size 0 skip this check. Their size follows the text and is compared with
        // sizeHint below.
        if (!geometry.size().isEmpty())
            QCOMPARE(control->size(), geometry.size());
        if (auto* label = qobject_cast<tk::Label*>(control)) {
            QCOMPARE(label->caption(), text);
            QCOMPARE(label->font().family(), QStringLiteral("Verdana"));
            QCOMPARE(label->font().pixelSize(), font_pixels);
            QCOMPARE(label->palette().color(QPalette::WindowText), QColor(158, 158, 158));
            // Sized to its text, and all of it inside the client area.
            QCOMPARE(label->size(), label->sizeHint());
            const QRect place = label->geometry();
            // The client area is 369 by 145, so any text that runs past its right or bottom edge
            // fails here, and the message gives the edges.
            QVERIFY2(QRect(0, 0, 369, 145).contains(place),
                     qPrintable(QStringLiteral("%1 ends at %2, %3").arg(name).arg(place.right()).arg(place.bottom())));
        }
    }

    void about_window_pictures()
    {
        about().show();
        const QImage logo = QImage(QStringLiteral(":/pictures/logo.png")).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(logo.size(), QSize(128, 128));
        QCOMPARE(about().Image1->picture().convertToFormat(QImage::Format_ARGB32), logo);
        // Its transparent corners show the white window; its middle is the logo.
        QCOMPARE(logo.pixelColor(0, 0).alpha(), 0);
        // The logo's transparent corner lets the white window show through at the control's
        // corner.
        QCOMPARE(client_pixel(about(), 8, 8), QColor(255, 255, 255));
        // The control sits at 8,8, so client point 72,72 is logo pixel 64,64.
        QCOMPARE(client_pixel(about(), 8 + 64, 8 + 64), logo.pixelColor(64, 64));

        // The separator: solid grey without an outline, on a white window.
        for (int y : {8, 72, 136})
            for (int x : {135, 136, 137})
                QCOMPARE(client_pixel(about(), x, y), QColor(120, 120, 120));
        // The logo is a pixel smaller than its control: the window shows below it.
        QCOMPARE(client_pixel(about(), 70, 136), QColor(255, 255, 255));
        QCOMPARE(client_pixel(about(), 140, 140), QColor(255, 255, 255));
        QCOMPARE(client_pixel(about(), 360, 5), QColor(255, 255, 255));
        QCOMPARE(about().font().family(), QStringLiteral("Tahoma"));
        QCOMPARE(about().font().pixelSize(), 11);
    }

    void about_window_renews_version_line_on_every_show()
    {
        main().VersionText = QStringLiteral("1.0.0.472");
        QStringList seen;
        // The About menu entry opens the window modally, so `look_while_shown` can check it and
        // close it again.
        const auto open = [this] { main().About2->trigger(); };
        const auto look = [&] { seen << about().Label3->caption(); };
        QVERIFY(look_while_shown(&about(), open, look));
        QVERIFY(!about().isVisible());
        // A stale caption set between two showings is gone on the next show: the line is rebuilt
        // from VersionText each time.
        about().Label3->set_caption(QStringLiteral("stale"));
        QVERIFY(look_while_shown(&about(), open, look));
        QCOMPARE(seen, (QStringList{"Verison: 1.0.0.472", "Verison: 1.0.0.472"}));

        // A new VersionText is picked up at the next show.
        main().VersionText = QStringLiteral("0");
        QVERIFY(look_while_shown(&about(), open, look));
        QCOMPARE(seen.last(), QStringLiteral("Verison: 0"));
    }

    void update_window_layout()
    {
        // The program's own update window, not one made by `update_window_for`.
        TForm3& window = *program_->windows().update;
        window.show();
        QCOMPARE(window.windowTitle(), QStringLiteral("Zelvorant - Update"));
        QCOMPARE(window.client()->size(), QSize(217, 68));
        QVERIFY(window.windowFlags().testFlag(Qt::Tool));
        QCOMPARE(window.font().family(), QStringLiteral("Tahoma"));
        QCOMPARE(window.font().pixelSize(), 11);
        QCOMPARE(client_pixel(window, 212, 30), QColor(255, 255, 255));

        QCOMPARE(window.findChild<QWidget*>("Button1"), window.Button1);
        QCOMPARE(window.Button1->geometry(), QRect(8, 8, 201, 33));
        QCOMPARE(shown_caption(window.Button1->text()), QStringLiteral("Überprüfen & Installieren"));
        // The caption's '&' is doubled, so it shows once and marks no accelerator.
        QCOMPARE(QKeySequence::mnemonic(window.Button1->text()), QKeySequence());

        QCOMPARE(window.findChild<QWidget*>("ProgressBar1"), window.ProgressBar1);
        QCOMPARE(window.ProgressBar1->geometry(), QRect(8, 47, 201, 17));
        QCOMPARE(window.ProgressBar1->min(), 0);
        QCOMPARE(window.ProgressBar1->max(), 100);
        QCOMPARE(window.ProgressBar1->position(), 0);

        // The memo lies below the client area: nothing of it can be seen.
        QCOMPARE(window.findChild<QWidget*>("Memo1"), window.Memo1);
        // It starts at y 70, below the client height of 68.
        QCOMPARE(window.Memo1->geometry(), QRect(8, 70, 89, 57));
        QVERIFY(window.Memo1->visibleRegion().isEmpty());
        QVERIFY(window.Memo1->lines().isEmpty());
    }

    void progress_handlers_data()
    {
        QTest::addColumn<ProgressEvents>("events");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("position");
        QTest::newRow("a transfer") << ProgressEvents{{"begin", 5000}, {"work", 1234}} << 5000 << 1234;
        QTest::newRow("to its end") << ProgressEvents{{"begin", 22}, {"work", 10}, {"work", 22}} << 22 << 22;
        // Without a "begin", the maximum stays at its initial 100 and a count of 250 is held at
        // 100.
        QTest::newRow("past the maximum") << ProgressEvents{{"work", 250}} << 100 << 100;
        QTest::newRow("a smaller transfer")
            << ProgressEvents{{"begin", 5000}, {"work", 4000}, {"begin", 300}} << 300 << 300;
        // A declared length of 0 leaves maximum and position at 0, whatever the count.
        QTest::newRow("undeclared length") << ProgressEvents{{"begin", 0}, {"work", 7}} << 0 << 0;
    }

    void progress_handlers()
    {
        QFETCH(ProgressEvents, events);
        QFETCH(int, max);
        QFETCH(int, position);
        TForm3& window = *program_->windows().update;
        for (const auto& [kind, value] : events) {
            // Any kind other than "begin" is taken as a "work" event.
            if (kind == QLatin1String("begin"))
                window.IdHTTP1WorkBegin(value);
            else
                window.IdHTTP1Work(value);
        }
        QCOMPARE(window.ProgressBar1->max(), max);
        QCOMPARE(window.ProgressBar1->position(), position);
    }

    void button_against_a_server_data()
    {
        QTest::addColumn<QByteArray>("status_line");
        QTest::addColumn<QByteArray>("version_file");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("error_box");
        QTest::addColumn<QStringList>("memo");

        // First line is a title, second the version. The memo shows every line, split at "\r\n",
        // "\n" or a lone "\r".
        QTest::newRow("same version")
            << QByteArray("HTTP/1.1 200 OK") << QByteArray("Zelvorant \xc4nderungen\r\n1.0.0.472\r\n")
            << "Ihre Version (1.0.0.472) ist bereits die derzeit aktuellste oder eine neuere." << false
            << QStringList{"Zelvorant Änderungen", "1.0.0.472"};
        QTest::newRow("later only by its first parts")
            << QByteArray("HTTP/1.1 200 OK") << QByteArray("x\n1.1.0.1\nmehr")
            << "Ihre Version (1.0.0.472) ist bereits die derzeit aktuellste oder eine neuere." << false
            << QStringList{"x", "1.1.0.1", "mehr"};
        // The last part "473.1" is no integer, so the conversion error text is shown with the Stop
        // icon.
        QTest::newRow("not a number") << QByteArray("HTTP/1.1 200 OK") << QByteArray("x\r1.0.0.473.1")
                                      << "'473.1' ist kein gültiger Integerwert." << true
                                      << QStringList{"x", "1.0.0.473.1"};
        // A non-200 reply shows its status line with a full stop and leaves the memo empty.
        QTest::newRow("not found") << QByteArray("HTTP/1.1 404 Not Found") << QByteArray("<html>gone</html>")
                                   << "HTTP/1.1 404 Not Found." << true << QStringList{};
    }

    void button_against_a_server()
    {
        QFETCH(QByteArray, status_line);
        QFETCH(QByteArray, version_file);
        QFETCH(QString, box);
        QFETCH(bool, error_box);
        QFETCH(QStringList, memo);

        TestHttpServer server;
        server.serve(version_path, TestHttpServer::Response{status_line, {}, version_file, -1, -1, false});
        QTemporaryDir folder;
        const auto window = update_window_for(server, folder);
        QTest::mouseClick(window->Button1, Qt::LeftButton);

        // Exactly one box per click, with the Stop icon only on the error rows and the application
        // title as caption.
        QCOMPARE(program_->dialogs().texts(), QStringList{box});
        QCOMPARE(program_->dialogs().boxes.front().icon, error_box ? tk::BoxIcon::Stop : tk::BoxIcon::None);
        QCOMPARE(program_->dialogs().boxes.front().caption, tk::application_title());
        QCOMPARE(window->Memo1->lines(), memo);
        QCOMPARE(server.requests().size(), 1);
        // No row leaves anything in the program folder.
        QVERIFY(QDir(folder.path()).isEmpty());
    }

    void window_keeps_memo_and_bar_between_showings()
    {
        TestHttpServer server;
        server.serve(version_path, TestHttpServer::ok("Zelvorant\n1.0.0.400\nHinweis: alte Fassung\n"));
        QTemporaryDir folder;
        const auto window = update_window_for(server, folder);
        QTest::mouseClick(window->Button1, Qt::LeftButton);
        QCOMPARE(window->Memo1->lines().size(), 3);

        // A second check replaces the memo's text and moves the bar again.
        const QByteArray second = "Zelvorant\r\n1.0.0.472";
        server.serve(version_path, TestHttpServer::ok(second));
        QTest::mouseClick(window->Button1, Qt::LeftButton);
        const QStringList memo{"Zelvorant", "1.0.0.472"};
        QCOMPARE(window->Memo1->lines(), memo);
        // The bar's maximum is the second reply's body length, 20 bytes, while its position is
        // back at 0 after the check.
        QCOMPARE(window->ProgressBar1->max(), second.size());
        QCOMPARE(window->ProgressBar1->position(), 0);
        // One box for each of the two clicks.
        QCOMPARE(program_->dialogs().boxes.size(), std::size_t(2));
        window->close();

        // "Update holen" shows the window as the last check left it.
        main().Form3 = window.get();
        QStringList seen_memo;
        int seen_max = -1;
        const bool looked = look_while_shown(
            window.get(), [this] { main().KeineAktualisierungverfgbar1->trigger(); },
            [&] {
                seen_memo = window->Memo1->lines();
                seen_max = window->ProgressBar1->max();
            });
        main().Form3 = program_->windows().update.get();
        QVERIFY(looked);
        QCOMPARE(seen_memo, memo);
        QCOMPARE(seen_max, second.size());
    }

    // The update window is made at every start; an update killed on the way
    // left its temporary file, which goes now.
    void start_removes_a_killed_updates_file()
    {
        // The child exits at once and is reaped, which gives a process id that no longer runs.
        const pid_t ended = ::fork();
        if (ended == 0)
            ::_exit(0);
        QVERIFY(ended > 0);
        QCOMPARE(::waitpid(ended, nullptr, 0), ended);
        QTemporaryDir folder;
        // Named after the ended process: this file is expected to go. The one named after this
        // process stays, as does the plain "Zelvorant" file.
        const QString left = folder.filePath(".Zelvorant-update-" + QString::number(ended) + "-aB3dE9");
        const QString running = folder.filePath(".Zelvorant-update-" + QString::number(::getpid()) + "-aB3dE9");
        for (const QString& name : {left, running, folder.filePath("Zelvorant")}) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        TestHttpServer server;
        // Making the window is enough: nothing is served and nothing is clicked.
        const auto window = update_window_for(server, folder);
        QVERIFY(!QFile::exists(left));
        QVERIFY(QFile::exists(running));
        QVERIFY(QFile::exists(folder.filePath("Zelvorant")));
    }

    void post_update_step_removes_old_and_greets()
    {
        // The file "old" lies in the folder of the running program.
        const QString old = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("old"));
        QFile file(old);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The greeting includes VersionText.
        main().VersionText = QStringLiteral("1.0.0.473");
        main().post_update_step();
        QVERIFY(!QFile::exists(old));
        QCOMPARE(program_->dialogs().texts(), QStringList{"Herzlichen Glückwunsch... Update erfolgreich! Version: 1.0.0.473"});

        // Nothing to delete: the greeting comes all the same.
        main().post_update_step();
        // The second call adds a second greeting although "old" is already gone.
        QCOMPARE(program_->dialogs().texts().size(), 2);
    }
};

// Needs a full GUI application, because the windows are shown, grabbed and clicked.
QTEST_MAIN(TestUpdateWindows)
#include "update_windows_test.moc"
