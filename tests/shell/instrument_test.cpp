// The main window as an instrument, driven with real mouse, wheel and key
// events on the shown window: the two markers and their read-outs, the
// read-out line, moving the view from the lanes, keyboard access to the
// scroll bars, the menus and the About window, Qt's German texts, and bursts
// of other tools' formats opened from the dialog and the command line.
#include "tests/support/program_fixture.h"
#include "tests/support/test_files.h"

#include "device/demo/demo_analyser.h"
#include "device/capture.h"
#include "display/markers.h"
#include "display/sample_buffer.h"
#include "display/view.h"
#include "shell/command_line.h"
#include "shell/main_window.h"
#include "shell/program.h"
#include "toolkit/controls.h"
#include "toolkit/overlay.h"
#include "toolkit/scroll_bar.h"
#include "toolkit/translations.h"
#include "update/about_window.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

const QRgb marker_a_rgb = qRgb(0, 200, 230);
const QRgb marker_b_rgb = qRgb(255, 0, 200);

// Channel 0 low for half a period, high for the other half; channel 7 high.
void fill_toggling_burst(int period)
{
    std::fill(std::begin(SampleBuffer), std::end(SampleBuffer), 0);
    for (int p = 1; p <= sample_buffer_last; ++p)
        SampleBuffer[p] = static_cast<std::uint8_t>(0x80 | (((p - 1) / (period / 2)) % 2));
}

// The sample positions where channel 0 rises, from the window's edge list.
QList<std::int32_t> rising_edges(const TForm1& form)
{
    QList<std::int32_t> rising;
    for (int k = 1; k < form.EdgeCounts[0]; ++k) {
        if (form.EdgeLists[0][k].Level == 1)
            rising << form.EdgeLists[0][k].Position;
    }
    return rising;
}

int x_of(std::int32_t position)
{
    return lane_x(position, ViewStart, SamplesPerPixel);
}

// Where the markers show on screen: the columns of one row of the lane area
// in each marker's colour.
QList<int> columns_in(TForm1& form, QRgb color)
{
    const QImage shot = form.client()->grab(form.lane_area->geometry()).toImage();
    QList<int> columns;
    for (int x = 0; x < shot.width(); ++x) {
        if ((shot.pixel(x, 15) & RGB_MASK) == (color & RGB_MASK))
            columns << x;
    }
    return columns;
}

QList<int> expected_columns(const std::optional<std::int32_t>& position)
{
    if (!position)
        return {};
    const int x = x_of(*position);
    return x >= 0 && x < lane_width ? QList<int>{x} : QList<int>{};
}

double german_number_after(const QString& caption, const QString& prefix)
{
    bool ok = false;
    const double value = QLocale(QLocale::German).toDouble(caption.mid(prefix.size()).trimmed(), &ok);
    return ok ? value : -1.0;
}

void press_move_release(QWidget* widget, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint from, QPoint to)
{
    QTest::mousePress(widget, button, modifiers, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), widget->mapToGlobal(QPointF(to)), Qt::NoButton, button,
                     modifiers);
    QApplication::sendEvent(widget, &move);
    QTest::mouseRelease(widget, button, modifiers, to);
}

void hover(QWidget* widget, QPoint at)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

void turn_wheel(QWidget* widget, int angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF at = QRectF(widget->rect()).center();
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// Runs a step once the event loop of a modal window or dialog is running.
void when_shown(std::function<bool()> step)
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step] {
        if (step()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(20);
}

template <typename Widget>
Widget* visible_top_level()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<Widget*>(widget); found && found->isVisible())
            return found;
    }
    return nullptr;
}

}  // namespace

class TestInstrument : public QObject {
    Q_OBJECT

    std::unique_ptr<test_support::ProgramFixture> program_;
    QStringList handler_runs_;

    TForm1& form() { return program_->main(); }

    // Every position and zoom change, with the labels as the handler left them.
    void record_handler_runs()
    {
        for (auto [bar, name] : {std::pair{form().ScrollBar1, "ScrollBar1Change"}, std::pair{form().ScrollBar2, "ScrollBar2Change"}}) {
            bar->on_change = [this, original = bar->on_change, name = QString::fromLatin1(name)] {
                handler_runs_ << name;
                original();
                handler_runs_ << QStringLiteral("%1 done: start %2 W %3 labels %4 %5")
                                     .arg(name).arg(ViewStart).arg(WindowWidth)
                                     .arg(form().Label9->caption(), form().Label10->caption());
            };
        }
    }

    void activate()
    {
        form().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form()));
    }

    // A toggling burst of the given period shown at a zoom where one pixel
    // is less than one sample.
    void show_toggling_burst(int period, int zoom = 24)
    {
        fill_toggling_burst(period);
        form().NeuZeichnen1->trigger();
        form().ScrollBar2->set_position(zoom);
        QVERIFY(SamplesPerPixel < 1.0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(tk::install_qt_translations(QLocale(QLocale::German, QLocale::Germany)),
                 "Qt's German translations are missing (scripts/install-deps installs qt6-translations-l10n)");
    }

    void init()
    {
        program_ = std::make_unique<test_support::ProgramFixture>(ftd2xx::BackendList{demo::make_backend(1, false)});
        program_->show_main();
        handler_runs_.clear();
    }

    void cleanup()
    {
        program_.reset();
    }

    // Clicks on two rising edges of a burst with a period of 100 samples:
    // one period between them, its frequency within one sample's precision.
    void markers_measure_a_period()
    {
        show_toggling_burst(100);
        const QList<std::int32_t> rising = rising_edges(form());
        QVERIFY(rising.size() > 3);
        QTest::mouseClick(form().lane_area, Qt::LeftButton, {}, QPoint(x_of(rising[0]), 15));
        QCOMPARE(form().markers().a, rising[0]);
        QCOMPARE(form().markers().b, std::nullopt);
        // One marker: both read-outs stay bare.
        QCOMPARE(form().dispdmarker->caption(), QStringLiteral("Delta ms:"));
        QCOMPARE(form().dispfreq->caption(), QStringLiteral("Freq. Hz:"));

        QTest::mouseClick(form().lane_area, Qt::LeftButton, Qt::ShiftModifier, QPoint(x_of(rising[1]), 15));
        QCOMPARE(form().markers().b, rising[1]);
        const double one_sample_hz = analyser_rate_hz / 99 - analyser_rate_hz / 100;
        const double frequency = german_number_after(form().dispfreq->caption(), QStringLiteral("Freq. Hz:"));
        QVERIFY2(std::abs(frequency - analyser_rate_hz / 100) <= one_sample_hz, qPrintable(form().dispfreq->caption()));
        const double delta_ms = german_number_after(form().dispdmarker->caption(), QStringLiteral("Delta ms:"));
        QVERIFY2(std::abs(delta_ms - 100 / analyser_rate_hz * 1000) <= 1000 / analyser_rate_hz,
                 qPrintable(form().dispdmarker->caption()));
        QCOMPARE(form().dispfreq->caption(), QStringLiteral("Freq. Hz: 2.727,27"));
        QCOMPARE(form().dispdmarker->caption(), QStringLiteral("Delta ms: 0,3667"));
        QCOMPARE(columns_in(form(), marker_a_rgb), QList<int>{x_of(rising[0])});
        QCOMPARE(columns_in(form(), marker_b_rgb), QList<int>{x_of(rising[1])});
    }

    void markers_are_placed_and_taken_with_the_mouse_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("moved");  // which marker the drag moves
        QTest::newRow("left press on A drags A") << int(Qt::LeftButton) << int(Qt::NoModifier) << "A";
        QTest::newRow("shift-left press on B drags B") << int(Qt::LeftButton) << int(Qt::ShiftModifier) << "B";
        QTest::newRow("middle press on B drags B") << int(Qt::MiddleButton) << int(Qt::NoModifier) << "B";
    }

    void markers_are_placed_and_taken_with_the_mouse()
    {
        QFETCH(int, button);
        QFETCH(int, modifiers);
        QFETCH(QString, moved);
        show_toggling_burst(100);
        const QList<std::int32_t> rising = rising_edges(form());
        form().set_markers({rising[0], rising[1]});
        const std::int32_t grabbed = moved == QLatin1String("A") ? rising[0] : rising[1];
        // Taken hold of two pixels beside its line, dropped on the third edge.
        press_move_release(form().lane_area, Qt::MouseButton(button), Qt::KeyboardModifiers(modifiers),
                           QPoint(x_of(grabbed) + 2, 40), QPoint(x_of(rising[2]), 100));
        const Markers expected = moved == QLatin1String("A") ? Markers{rising[2], rising[1]} : Markers{rising[0], rising[2]};
        QCOMPARE(form().markers(), expected);
        const int periods = moved == QLatin1String("A") ? 1 : 2;
        QCOMPARE(form().dispfreq->caption(), QStringLiteral("Freq. Hz: ") +
                                                 QLocale(QLocale::German).toString(analyser_rate_hz / (100 * periods), 'f', 2));
        QVERIFY(program_->dialogs().boxes.empty());
    }

    // The markers stay on their samples whatever moves the view, are drawn
    // where those samples are, and not at all outside the view.
    void markers_stay_on_their_samples()
    {
        show_toggling_burst(100);
        const QList<std::int32_t> rising = rising_edges(form());
        QTest::mouseClick(form().lane_area, Qt::LeftButton, {}, QPoint(x_of(rising[1]), 15));
        QTest::mouseClick(form().lane_area, Qt::MiddleButton, {}, QPoint(x_of(rising[3]), 15));
        const Markers placed = form().markers();
        const QString delta = form().dispdmarker->caption();
        const std::function<void()> moves[] = {
            [&] { turn_wheel(form().lane_area, -120); },                        // on by a tenth
            [&] { turn_wheel(form().lane_area, 120, Qt::ControlModifier); },   // zoom in
            [&] { turn_wheel(form().lane_area, -360, Qt::ControlModifier); },  // zoom out
            [&] { QTest::keyClick(form().lane_area, Qt::Key_PageDown); },      // both out of view
            [&] { QTest::keyClick(form().lane_area, Qt::Key_Home); },
            [&] { form().ScrollBar2->user_step(QAbstractSlider::SliderPageStepAdd); },
        };
        bool seen_hidden = false;
        for (const auto& move : moves) {
            move();
            QCOMPARE(form().markers(), placed);
            QCOMPARE(form().dispdmarker->caption(), delta);
            QCOMPARE(columns_in(form(), marker_a_rgb), expected_columns(placed.a));
            QCOMPARE(columns_in(form(), marker_b_rgb), expected_columns(placed.b));
            seen_hidden = seen_hidden || expected_columns(placed.a).isEmpty();
        }
        QVERIFY(seen_hidden);
        // The lanes' own pictures hold no marker: they are as the lanes drew them.
        for (const TForm1::LaneEntry& lane : form().lanes()) {
            const QImage picture = lane.control->picture();
            for (int x = 0; x < picture.width(); ++x)
                QVERIFY((picture.pixel(x, 15) & RGB_MASK) != (marker_a_rgb & RGB_MASK));
        }
    }

    void markers_are_cleared_data()
    {
        QTest::addColumn<bool>("by_menu");
        QTest::newRow("Esc over the lanes") << false;
        QTest::newRow("menu command") << true;
    }

    void markers_are_cleared()
    {
        QFETCH(bool, by_menu);
        show_toggling_burst(100);
        form().set_markers({rising_edges(form())[0], rising_edges(form())[1]});
        QVERIFY(form().dispfreq->caption() != QStringLiteral("Freq. Hz:"));
        if (by_menu) {
            QCOMPARE(form().clear_markers_command->text(), QStringLiteral("Marker löschen"));
            form().clear_markers_command->trigger();
        } else {
            QTest::keyClick(form().lane_area, Qt::Key_Escape);
        }
        QCOMPARE(form().markers(), Markers{});
        QCOMPARE(form().dispdmarker->caption(), QStringLiteral("Delta ms:"));
        QCOMPARE(form().dispfreq->caption(), QStringLiteral("Freq. Hz:"));
        QCOMPARE(columns_in(form(), marker_a_rgb), QList<int>{});
        QCOMPARE(columns_in(form(), marker_b_rgb), QList<int>{});
    }

    // The wheel and the keys move the bars, whose handlers and labels then
    // run exactly as when the bar itself is moved to that position.
    void wheel_and_keys_move_through_the_bars_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<int>("start_zoom");
        QTest::addColumn<int>("start_position");
        QTest::addColumn<QString>("bar");
        QTest::addColumn<int>("position");  // where the gesture leaves the bar; W = 10986 at zoom 60
        QTest::newRow("wheel down") << "wheel -120" << 60 << 200000 << "ScrollBar1" << 201098;
        QTest::newRow("wheel up two notches") << "wheel 240" << 60 << 200000 << "ScrollBar1" << 197804;
        QTest::newRow("wheel up at the start") << "wheel 120" << 60 << 0 << "ScrollBar1" << 0;
        QTest::newRow("ctrl wheel up zooms in") << "ctrl-wheel 120" << 60 << 200000 << "ScrollBar2" << 59;
        QTest::newRow("ctrl wheel down zooms out") << "ctrl-wheel -120" << 60 << 200000 << "ScrollBar2" << 61;
        QTest::newRow("ctrl wheel down at the end") << "ctrl-wheel -120" << 60 << 389015 << "ScrollBar2" << 61;
        QTest::newRow("Right") << "key Right" << 60 << 200000 << "ScrollBar1" << 201098;
        QTest::newRow("Left") << "key Left" << 60 << 200000 << "ScrollBar1" << 198902;
        QTest::newRow("Page Down") << "key PgDown" << 60 << 200000 << "ScrollBar1" << 210986;
        QTest::newRow("Page Up") << "key PgUp" << 60 << 200000 << "ScrollBar1" << 189014;
        QTest::newRow("Page Down at the end") << "key PgDown" << 60 << 385000 << "ScrollBar1" << 389015;
        QTest::newRow("Home") << "key Home" << 60 << 200000 << "ScrollBar1" << 0;
        QTest::newRow("End") << "key End" << 60 << 200000 << "ScrollBar1" << 389015;
        QTest::newRow("plus zooms in") << "key Plus" << 60 << 200000 << "ScrollBar2" << 59;
        QTest::newRow("minus zooms out") << "key Minus" << 60 << 200000 << "ScrollBar2" << 61;
        QTest::newRow("minus at the end") << "key Minus" << 60 << 389015 << "ScrollBar2" << 61;
    }

    void wheel_and_keys_move_through_the_bars()
    {
        QFETCH(QString, gesture);
        QFETCH(int, start_zoom);
        QFETCH(int, start_position);
        QFETCH(QString, bar);
        QFETCH(int, position);
        const auto start = [&] {
            form().ScrollBar2->set_position(start_zoom);
            form().ScrollBar1->set_position(start_position);
            QCOMPARE(WindowWidth, 10986);
            record_handler_runs();
            handler_runs_.clear();
        };
        start();
        const QStringList parts = gesture.split(QLatin1Char(' '));
        if (parts[0] == QLatin1String("key")) {
            const QMap<QString, Qt::Key> keys{{"Right", Qt::Key_Right}, {"Left", Qt::Key_Left},
                                              {"PgDown", Qt::Key_PageDown}, {"PgUp", Qt::Key_PageUp},
                                              {"Home", Qt::Key_Home}, {"End", Qt::Key_End},
                                              {"Plus", Qt::Key_Plus}, {"Minus", Qt::Key_Minus}};
            QTest::keyClick(form().lane_area, keys.value(parts[1]));
        } else {
            turn_wheel(form().lane_area, parts[1].toInt(),
                       parts[0] == QLatin1String("ctrl-wheel") ? Qt::ControlModifier : Qt::NoModifier);
        }
        tk::ScrollBar* moved = bar == QLatin1String("ScrollBar1") ? form().ScrollBar1 : form().ScrollBar2;
        QCOMPARE(moved->position(), position);
        const QStringList by_gesture = handler_runs_;
        const std::int32_t view_start = ViewStart, window_width = WindowWidth;

        // The same move made on the bar in a fresh window.
        cleanup();
        init();
        start();
        moved = bar == QLatin1String("ScrollBar1") ? form().ScrollBar1 : form().ScrollBar2;
        moved->set_position(position);
        QCOMPARE(by_gesture, handler_runs_);
        QCOMPARE(ViewStart, view_start);
        QCOMPARE(WindowWidth, window_width);
        QVERIFY(program_->dialogs().boxes.empty());
    }

    // Tab reaches the lanes and both bars; the focused bar moves with the
    // arrow keys and runs its handler.
    void tab_reaches_both_bars()
    {
        activate();
        form().lane_area->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form().ScrollBar1);
        form().ScrollBar2->set_position(60);
        record_handler_runs();
        form().ScrollBar1->set_position(1000);
        handler_runs_.clear();
        QTest::keyClick(form().ScrollBar1, Qt::Key_Right);
        QCOMPARE(form().ScrollBar1->position(), 1010);  // a small step
        QCOMPARE(handler_runs_.value(0), QStringLiteral("ScrollBar1Change"));
        QCOMPARE(form().Label9->caption(), QStringLiteral("1010"));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form().ScrollBar2);
        QTest::keyClick(form().ScrollBar2, Qt::Key_Left);
        QCOMPARE(form().ScrollBar2->position(), 59);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), form().lane_area);
    }

    // The sample under the mouse, its time and the eight levels, in a line
    // that moves no control.
    void read_out_under_the_mouse()
    {
        show_toggling_burst(100);
        QList<QRect> places;
        for (QWidget* control : form().client()->findChildren<QWidget*>())
            places << control->geometry();
        QCOMPARE(form().read_out_line->caption(), QStringLiteral("Abtastrate: 272.727 Samples/s"));
        const std::int32_t high = rising_edges(form())[1] + 10;  // channel 0 high, as channel 7 always is
        hover(form().lane_area, QPoint(x_of(high), 100));
        QCOMPARE(form().read_out_line->caption(),
                     QStringLiteral("Sample %1 | %2 ms | Kanal 1-8: 1 0 0 0 0 0 0 1")
                         .arg(high)
                         .arg(QLocale(QLocale::German).toString((high - 1) / analyser_rate_hz * 1000, 'f', 4)));
        hover(form().lane_area, QPoint(x_of(high + 50), 100));
        QVERIFY(form().read_out_line->caption().endsWith(QStringLiteral("Kanal 1-8: 0 0 0 0 0 0 0 1")));
        QList<QRect> after;
        for (QWidget* control : form().client()->findChildren<QWidget*>())
            after << control->geometry();
        for (qsizetype i = 0; i < places.size(); ++i) {
            if (form().client()->findChildren<QWidget*>()[i] != form().read_out_line)
                QCOMPARE(after[i].topLeft(), places[i].topLeft());
        }
        QVERIFY(!form().read_out_line->geometry().intersects(form().Label10->geometry()));
    }

    // Qt's own dialogs speak German: the save dialog and its question
    // before replacing a file.
    void save_dialog_asks_in_german()
    {
        QTemporaryDir dir;
        const QString existing = dir.filePath(QStringLiteral("messung.sgf"));
        test_support::put_file(existing, "alt");
        tk::DialogService* recording = tk::set_dialogs(nullptr);  // Qt's real dialogs
        QString title, question;
        QStringList buttons;
        when_shown([&] {
            QPointer<QFileDialog> dialog = visible_top_level<QFileDialog>();
            if (!dialog)
                return false;
            title = dialog->windowTitle();
            dialog->setDirectory(dir.path());
            // Typed into the name field (selectFile leaves a focused field alone).
            auto* name_field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name_field)
                return true;
            name_field->setText(QStringLiteral("messung.sgf"));
            when_shown([&, dialog] {
                auto* box = visible_top_level<QMessageBox>();
                if (!dialog || !box)
                    return !dialog;
                question = box->text();
                for (QAbstractButton* button : box->buttons())
                    buttons << button->text();
                box->button(QMessageBox::No)->click();
                QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
                return true;
            });
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            return true;
        });
        form().SignaleSpeichern1->trigger();
        tk::set_dialogs(recording);
        QCOMPARE(title, QStringLiteral("Speichern unter"));
        QVERIFY2(question.contains(QStringLiteral("messung.sgf")) && question.contains(QStringLiteral("existiert bereits")),
                 qPrintable(question));
        buttons.sort();
        QCOMPARE(buttons, (QStringList{QStringLiteral("&Ja"), QStringLiteral("&Nein")}));
        QCOMPARE(test_support::contents(existing), QByteArray("alt"));
    }

    void about_window_closes_from_the_keyboard_data()
    {
        QTest::addColumn<bool>("by_button");
        QTest::newRow("Esc") << false;
        QTest::newRow("its button") << true;
    }

    void about_window_closes_from_the_keyboard()
    {
        QFETCH(bool, by_button);
        TForm2* about = form().Form2;
        bool seen = false;
        when_shown([&] {
            if (!about->isVisible())
                return false;
            seen = true;
            if (by_button)
                QTest::mouseClick(about->close_button, Qt::LeftButton);
            else
                QTest::keyClick(about->close_button, Qt::Key_Escape);
            return true;
        });
        form().About2->trigger();  // returns when the window is closed
        QVERIFY(seen);
        QVERIFY(!about->isVisible());
        QVERIFY(about->client()->rect().contains(about->close_button->geometry()));
        for (const tk::Label* label : {about->Label1, about->Label2, about->Label3, about->Label9})
            QVERIFY2(!label->geometry().intersects(about->close_button->geometry()), qPrintable(label->text()));
    }

    void menus_open_from_the_keyboard_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("opens");
        QTest::newRow("F10") << "F10" << true;
        QTest::newRow("Alt alone") << "Alt" << true;
        QTest::newRow("Alt with a letter") << "Alt+X" << false;
    }

    void menus_open_from_the_keyboard()
    {
        QFETCH(QString, keys);
        QFETCH(bool, opens);
        activate();
        form().lane_area->setFocus(Qt::OtherFocusReason);
        QWidget* target = form().lane_area;
        if (keys == QLatin1String("F10")) {
            QTest::keyClick(target, Qt::Key_F10);
        } else {
            QTest::keyPress(target, Qt::Key_Alt, Qt::AltModifier);
            if (keys == QLatin1String("Alt+X"))
                QTest::keyClick(target, Qt::Key_X, Qt::AltModifier);
            QTest::keyRelease(target, Qt::Key_Alt, Qt::NoModifier);
        }
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!opens) {
            QVERIFY(!menu);
            return;
        }
        QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QCOMPARE(menu->title(), QStringLiteral("Zelvorant"));
        QCOMPARE(menu->actions().value(0), static_cast<QAction*>(form().Beenden1));
        // On to the next menu with the arrow keys.
        QTest::keyClick(menu, Qt::Key_Right);
        QTRY_COMPARE(qobject_cast<QMenu*>(QApplication::activePopupWidget())->title(), QStringLiteral("Signale"));
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    }

    // A session written by sigrok-cli at 1 MHz, chosen in the dialog of
    // "Signale importieren":
    // its samples fill the buffer, its rate times the markers.
    void sigrok_session_from_the_import_dialog()
    {
        const QString sigrok = QStandardPaths::findExecutable(QStringLiteral("sigrok-cli"));
        if (sigrok.isEmpty())
            QSKIP("sigrok-cli is not installed (scripts/install-deps installs it)");
        QTemporaryDir dir;
        QByteArray samples(1000, '\0');
        for (int i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<char>((i / 20) % 2 | 0x40);  // period 40 on channel 0, channel 6 high
        test_support::put_file(dir.filePath("raw.bin"), samples);
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.start(sigrok, {"-I", "binary:numchannels=8:samplerate=1000000", "-i", "raw.bin", "-o", "burst.sr"});
        QVERIFY(process.waitForFinished(60000));
        QVERIFY2(QFile::exists(dir.filePath("burst.sr")), process.readAllStandardError().constData());
        SampleBuffer[2000] = 0xff;  // beyond the file's samples: zeroed by the load

        program_->dialogs().file_answers.push_back(dir.filePath("burst.sr"));
        QCOMPARE(form().import_command->text(), QStringLiteral("Signale importieren"));
        form().import_command->trigger();
        QCOMPARE(program_->dialogs().file_requests.size(), std::size_t(1));
        QVERIFY(program_->dialogs().file_requests[0].kind == tk::FileDialogRequest::Kind::Open);
        QCOMPARE(program_->dialogs().file_requests[0].filter,
                 QStringLiteral("VCD, sigrok-Sitzung, CSV (*.vcd *.sr *.csv);;VCD-Datei (*.vcd);;"
                                "sigrok-Sitzung (*.sr);;CSV-Datei (*.csv)"));
        QVERIFY2(program_->dialogs().boxes.empty(), qPrintable(program_->dialogs().texts().join('\n')));
        QVERIFY(std::equal(samples.begin(), samples.end(), SampleBuffer + 1,
                           [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
        QCOMPARE(SampleBuffer[2000], std::uint8_t(0));
        QCOMPARE(form().burst_rate_hz(), 1000000.0);
        QCOMPARE(form().read_out_line->caption(), QStringLiteral("Abtastrate: 1.000.000 Samples/s"));
        form().set_markers({21, 61});
        QCOMPARE(form().dispdmarker->caption(), QStringLiteral("Delta ms: 0,0400"));
        QCOMPARE(form().dispfreq->caption(), QStringLiteral("Freq. Hz: 25.000,00"));

        // "Signale Laden" is for signal files only, as before: a session
        // chosen there fails as no signal file.
        program_->dialogs().file_answers.push_back(dir.filePath("burst.sr"));
        form().SignaleLaden1->trigger();
        QCOMPARE(program_->dialogs().file_requests.back().filter, QStringLiteral("Signal File (*.sgf)"));
        QCOMPARE(program_->dialogs().boxes.size(), std::size_t(1));
        QCOMPARE(program_->dialogs().boxes[0].icon, tk::BoxIcon::Stop);
        // A signal file holds the analyser's samples: its rate again.
        QCOMPARE(form().burst_rate_hz(), analyser_rate_hz);
    }

    // A VCD named on the command line is shown from the start-up timer on,
    // at the rate that keeps its changes apart, with its names in the name
    // fields and the notes of what was dropped in one box.
    void vcd_from_the_command_line()
    {
        QTemporaryDir dir;
        // Nine signals, as a simulator writes them: the ninth is dropped.
        QByteArray vcd = "$timescale 1ns $end\n$scope module top $end\n";
        for (int i = 0; i < 9; ++i)
            vcd += QByteArray("$var wire 1 ") + char('a' + i) + " s" + QByteArray::number(i) + " $end\n";
        vcd += "$upscope $end\n$enddefinitions $end\n#0\n";
        for (int i = 0; i < 9; ++i)
            vcd += QByteArray("0") + char('a' + i) + "\n";
        vcd += "#36667\n1a\n#73333\n0a\n#110000\n1a\n";
        test_support::put_file(dir.filePath("sim.vcd"), vcd);
        set_command_line({QStringLiteral("Zelvorant"), dir.filePath("sim.vcd")});
        form().update_checkTimer();
        QCOMPARE(program_->dialogs().boxes.size(), std::size_t(1));
        QCOMPARE(program_->dialogs().boxes[0].caption, tk::application_title());
        QCOMPARE(program_->dialogs().boxes[0].icon, tk::BoxIcon::None);
        QVERIFY2(!program_->dialogs().boxes[0].text.isEmpty(), "no note of the dropped signal");
        // Changes 1 ns apart at the least: one sample per nanosecond.
        QCOMPARE(form().burst_rate_hz(), 1e9);
        QCOMPARE(SampleBuffer[36667] & 1, 0);
        QCOMPARE(SampleBuffer[36668] & 1, 1);
        QCOMPARE(SampleBuffer[73334] & 1, 0);
        // Three edges, the fall after the file's last sample and the closing record.
        QCOMPARE(form().EdgeCounts[0], 5);
        QCOMPARE(form().Edit1->text(), QStringLiteral("s0"));
        QCOMPARE(form().Edit8->text(), QStringLiteral("s7"));
    }

    // Pulses of one microsecond in a 1 us VCD, chosen in "Signale
    // importieren": every one of them is drawn, none merged away.
    void short_pulses_from_the_import_dialog()
    {
        QTemporaryDir dir;
        QByteArray vcd = "$timescale 1 us $end\n$scope module t $end\n$var wire 1 ! clk $end\n$upscope $end\n"
                         "$enddefinitions $end\n#0\n0!\n";
        for (int k = 1; k <= 10; ++k)
            vcd += "#" + QByteArray::number(100 * k) + "\n1!\n#" + QByteArray::number(100 * k + 1) + "\n0!\n";
        vcd += "#1100\n";
        test_support::put_file(dir.filePath("p.vcd"), vcd);
        program_->dialogs().file_answers.push_back(dir.filePath("p.vcd"));
        form().import_command->trigger();
        QVERIFY2(program_->dialogs().boxes.empty(), qPrintable(program_->dialogs().texts().join('\n')));
        QCOMPARE(form().burst_rate_hz(), 1e6);
        QCOMPARE(form().EdgeCounts[0], 21);  // ten pulses, two edges each, and the closing record
        QCOMPARE(form().Edit1->text(), QStringLiteral("clk"));
        QCOMPARE(form().Edit2->text(), QStringLiteral("Signal 2"));
    }
};

QTEST_MAIN(TestInstrument)
#include "instrument_test.moc"
