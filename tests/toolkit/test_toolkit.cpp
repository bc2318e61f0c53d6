// The control layer's semantics: what the program's handlers rely on.
#include "platform/failure.h"
#include "toolkit/canvas.h"
#include "toolkit/combo_box.h"
#include "toolkit/dialog_service.h"
#include "toolkit/handler.h"
#include "toolkit/image.h"
#include "toolkit/input_gate.h"
#include "toolkit/progress_bar.h"
#include "toolkit/scroll_bar.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <QWidget>
#include <vector>

namespace {

// Records message boxes only; file and choice dialogs always answer as cancelled.
class RecordingDialogs final : public tk::DialogService {
public:
    std::vector<tk::MessageBoxRequest> boxes;
    void message_box(const tk::MessageBoxRequest& request) override { boxes.push_back(request); }
    std::optional<QString> file_dialog(const tk::FileDialogRequest&) override { return std::nullopt; }
    std::optional<int> choice_box(const tk::ChoiceBoxRequest&) override { return std::nullopt; }
};

// A control that counts how often it was painted.
template <class Control>
class PaintCounting : public Control {
public:
    using Control::Control;
    int paints = 0;

protected:
    // Counts before handing on to the control's own painting, so every paint event counts,
    // including the one a grab() causes.
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        Control::paintEvent(event);
    }
};

}  // namespace

// parent_ is never shown; it only owns controls for tests that check state. Tests that compare
// what appears on screen build and show their own window.
class TestToolkit : public QObject {
    Q_OBJECT
    QWidget parent_;

private slots:
    void scroll_bar_reach_data();
    void scroll_bar_reach();
    void scroll_bar_change_runs_once_per_real_change();
    void scroll_bar_range_clamp_runs_change_with_new_state();
    void scroll_bar_drag_through_qt_stops_at_page_limit();
    void scroll_bar_repaints_when_its_picture_changes_data();
    void scroll_bar_repaints_when_its_picture_changes();
    void combo_box_choose_type_clear();
    void combo_box_missing_index_reads_empty();
    void progress_bar_clamps_data();
    void progress_bar_clamps();
    void error_box_full_stop_data();
    void error_box_full_stop();
    void application_title_data();
    void application_title();
    void handler_failure_becomes_error_box();
    void line_leaves_end_pixel_unset_data();
    void line_leaves_end_pixel_unset();
    void rectangle_outline_and_fill();
    void queued_drawing_runs_once_in_order_with_its_tools();
    void repainting_everything_drops_what_was_queued();
    void a_picture_control_shows_queued_drawing_without_repainting_again();
    void input_gate_holds_input_until_replay();
};

// Zoom-bar-like bar: range 0..100, page size 10, small step 1, large step 10.
void TestToolkit::scroll_bar_reach_data()
{
    // action is "set" (program assignment), "drag" (user drag to argument), or anything else,
    // meaning a user step whose SliderAction value is carried in argument.
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("argument");
    QTest::addColumn<int>("expected");

    QTest::newRow("setting 100 reaches the maximum") << 0 << "set" << 100 << 100;
    QTest::newRow("setting above the maximum clamps to it") << 0 << "set" << 150 << 100;
    QTest::newRow("setting below the minimum clamps to it") << 50 << "set" << -5 << 0;
    // A drag stops at max - page + 1 = 100 - 10 + 1 = 91, while set_position and steps can reach
    // 100.
    QTest::newRow("dragging to the end stops at max - page + 1") << 0 << "drag" << 100 << 91;
    QTest::newRow("dragging to 91 gives 91") << 0 << "drag" << 91 << 91;
    QTest::newRow("dragging to 40 gives 40") << 0 << "drag" << 40 << 40;
    QTest::newRow("an arrow step from 91 gives 92") << 91 << "step" << int(QAbstractSlider::SliderSingleStepAdd) << 92;
    QTest::newRow("an arrow step from 100 stays at 100") << 100 << "step" << int(QAbstractSlider::SliderSingleStepAdd) << 100;
    // A page step adds 10 but is clamped at 100; steps are not held to the drag limit.
    QTest::newRow("a page step from 95 stops at 100") << 95 << "step" << int(QAbstractSlider::SliderPageStepAdd) << 100;
    QTest::newRow("a page step down from 5 stops at 0") << 5 << "step" << int(QAbstractSlider::SliderPageStepSub) << 0;
    QTest::newRow("an arrow step down from 100 gives 99") << 100 << "step" << int(QAbstractSlider::SliderSingleStepSub) << 99;
}

void TestToolkit::scroll_bar_reach()
{
    QFETCH(int, start);
    QFETCH(QString, action);
    QFETCH(int, argument);
    QFETCH(int, expected);
    tk::ScrollBar bar(&parent_, 0, 0, 150, 17);
    bar.set_steps(1, 10);
    bar.set_page_size(10);
    bar.set_params(start, 0, 100);
    // Each action goes through the bar's own entry point, the same one the program or the user
    // side uses.
    if (action == "set")
        bar.set_position(argument);
    else if (action == "drag")
        bar.user_drag(argument);
    else
        bar.user_step(static_cast<QAbstractSlider::SliderAction>(argument));
    QCOMPARE(bar.position(), expected);
}

void TestToolkit::scroll_bar_change_runs_once_per_real_change()
{
    tk::ScrollBar bar(&parent_, 0, 0, 150, 17);
    bar.set_params(0, 0, 100);
    std::vector<int> seen;
    // The callback reads the bar itself, so each entry is the position as it stands when on_change
    // runs.
    bar.on_change = [&] { seen.push_back(bar.position()); };

    bar.set_position(30);
    QCOMPARE(seen, std::vector<int>{30});  // synchronously, inside the assignment
    bar.set_position(30);
    // A max of 200 and a min of 10 both leave 30 inside the range, so the position does not change
    // and nothing is reported.
    bar.set_max(200);
    bar.set_min(10);
    QCOMPARE(seen, std::vector<int>{30});  // nothing changed the position
    // 300 is clamped to the max of 200 set above, and the clamped value is the one reported.
    bar.set_position(300);
    QCOMPARE(seen, (std::vector<int>{30, 200}));
    // A step at the maximum cannot move, so no change is reported.
    bar.user_step(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(seen.size(), size_t(2));  // at the maximum already
}

void TestToolkit::scroll_bar_range_clamp_runs_change_with_new_state()
{
    tk::ScrollBar bar(&parent_, 0, 0, 150, 17);
    bar.set_params(50, 0, 50000);
    int position_seen = -1;
    int max_seen = -1;
    bar.on_change = [&] { position_seen = bar.position(); max_seen = bar.max(); };
    // Shrinking the max from 50000 to 1 clamps the position from 50 to 1. The callback must see
    // both new values, not a bar half-updated.
    bar.set_max(1);
    QCOMPARE(position_seen, 1);
    QCOMPARE(max_seen, 1);
}

void TestToolkit::scroll_bar_repaints_when_its_picture_changes_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("max_before");
    QTest::addColumn<int>("max_after");
    QTest::addColumn<bool>("repaints");
    // At position 0 the position bar's thumb stays at the left end whatever the maximum, so the
    // test expects no repaint either way.
    QTest::newRow("position bar at 0, full view to zoom 0") << 0 << 0 << 1 << 399951 << false;
    QTest::newRow("position bar at 0, zoom 0 to full view") << 0 << 0 << 399951 << 1 << false;
    QTest::newRow("thumb moves with the range") << 0 << 50 << 100 << 60 << true;
    QTest::newRow("position clamped to the new maximum") << 0 << 80 << 100 << 50 << true;
    QTest::newRow("at the maximum, range grows") << 0 << 100 << 100 << 200 << true;
    // With page 10 and position 0, a larger range leaves the thumb where it was, so no repaint is
    // expected. Moving the thumb, as in the row below, needs one.
    QTest::newRow("zoom bar, page 10, range grows") << 10 << 0 << 100 << 120 << false;
    QTest::newRow("zoom bar, page 10, thumb moves") << 10 << 60 << 100 << 80 << true;
}

// What the screen shows after a range change must be the bar drawn afresh in
// its new state, whether or not it was repainted.
void TestToolkit::scroll_bar_repaints_when_its_picture_changes()
{
    QFETCH(int, page);
    QFETCH(int, position);
    QFETCH(int, max_before);
    QFETCH(int, max_after);
    QFETCH(bool, repaints);

    QWidget window;
    window.resize(160, 20);
    PaintCounting<tk::ScrollBar> bar(&window, 0, 0, 150, 17);
    bar.set_page_size(page);
    bar.set_params(position, 0, max_before);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(bar.paints > 0);
    // Lets trailing paints from showing finish, so paints_before counts only a settled bar.
    QTest::qWait(20);
    const int paints_before = bar.paints;

    bar.set_max(max_after);
    // Gives a queued repaint time to run before paints are compared.
    QTest::qWait(50);
    QCOMPARE(bar.paints > paints_before, repaints);
    const QImage screen = window.screen()->grabWindow(window.winId()).toImage();
    // The screen's pixels for the bar must equal a fresh render of it, so skipping a repaint is
    // only right when the picture is really unchanged.
    QCOMPARE(screen.copy(0, 0, 150, 17), bar.grab().toImage().convertToFormat(screen.format()));
}

void TestToolkit::scroll_bar_drag_through_qt_stops_at_page_limit()
{
    tk::ScrollBar bar(&parent_, 0, 0, 150, 17);
    bar.set_steps(1, 10);
    bar.set_page_size(10);
    bar.set_params(0, 0, 100);
    int changes = 0;
    bar.on_change = [&] { ++changes; };
    // The Qt slider's own range ends at the drag limit 91 (100 - 10 + 1), while position() keeps
    // the full 0..100.
    QCOMPARE(bar.maximum(), 91);  // the Qt thumb's far right stands for 91..100
    // Jumping to the Qt maximum maps to position 100, while the Qt value stays at 91.
    bar.triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(bar.position(), 100);
    QCOMPARE(bar.value(), 91);
    bar.setSliderDown(true);
    // With the slider held down, a Qt slider position of 20 maps straight to position 20.
    bar.setSliderPosition(20);
    QCOMPARE(bar.position(), 20);
    // Two changes: the jump to 100 and the drag to 20.
    QCOMPARE(changes, 2);
}

void TestToolkit::combo_box_choose_type_clear()
{
    // The last argument is the text shown while no item is chosen.
    tk::ComboBox box(&parent_, 0, 0, 185, QStringLiteral("Bitte Wählen"));
    QStringList events;
    box.on_click = [&] { events << QStringLiteral("click %1").arg(box.item_index()); };
    box.on_change = [&] { events << QStringLiteral("change %1 %2").arg(box.item_index()).arg(box.text()); };

    box.add_item(QStringLiteral("first"));
    box.add_item(QStringLiteral("second"));
    QCOMPARE(box.item_index(), -1);
    QCOMPARE(box.text(), QStringLiteral("Bitte Wählen"));
    QVERIFY(events.isEmpty());

    // A user choice reports click first, then change. Both see the new index, and change sees the
    // item's text.
    box.user_choose(1);
    QCOMPARE(events, (QStringList{"click 1", "change 1 second"}));
    events.clear();

    // Typing reports change only and leaves no item chosen, even though "sec" starts the text of
    // "second".
    box.user_type(QStringLiteral("sec"));
    QCOMPARE(events, QStringList{"change -1 sec"});
    QCOMPARE(box.item_index(), -1);
    events.clear();

    box.user_choose(0);
    // Clearing empties the list but keeps the shown text, and adding an item afterwards does not
    // replace it.
    box.clear_items();
    QCOMPARE(box.text(), QStringLiteral("first"));  // clearing keeps the shown text
    QCOMPARE(box.item_index(), -1);
    QCOMPARE(box.item_count(), 0);
    box.add_item(QStringLiteral("again"));
    QCOMPARE(box.text(), QStringLiteral("first"));
}

void TestToolkit::combo_box_missing_index_reads_empty()
{
    tk::ComboBox box(&parent_, 0, 0, 185, QStringLiteral("Samples"));
    box.add_item(QStringLiteral("10000"));
    // Indexes below 0 or past the last item read as an empty string rather than failing.
    QCOMPARE(box.item_text(-1), QString());
    QCOMPARE(box.item_text(1), QString());
    QCOMPARE(box.item_text(0), QStringLiteral("10000"));
}

void TestToolkit::progress_bar_clamps_data()
{
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("expected");
    QTest::newRow("inside the range") << 400000 << 20000 << 20000;
    // Positions are held inside 0..max: 410000 becomes 400000, and -3 becomes 0.
    QTest::newRow("above the maximum is held at it") << 400000 << 410000 << 400000;
    QTest::newRow("below the minimum is held at it") << 100 << -3 << 0;
}

void TestToolkit::progress_bar_clamps()
{
    QFETCH(int, max);
    QFETCH(int, position);
    QFETCH(int, expected);
    tk::ProgressBar bar(&parent_, 0, 0, 150, 17);
    bar.set_max(max);
    bar.set_position(position);
    QCOMPARE(bar.position(), expected);
}

void TestToolkit::error_box_full_stop_data()
{
    // A full stop is added after letters, digits, colons and question marks. It is not added after
    // a blank, '!', a quote, a parenthesis, a comma, a hyphen, a full stop, or to an empty text.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("after a letter") << "Stream-Lesefehler" << "Stream-Lesefehler.";
    QTest::newRow("after a digit") << "Wert 7" << "Wert 7.";
    QTest::newRow("after a colon") << "Fehler:" << "Fehler:.";
    QTest::newRow("after a question mark") << "Wirklich?" << "Wirklich?.";
    QTest::newRow("not after a blank") << "Text " << "Text ";
    QTest::newRow("not after an exclamation mark") << "Achtung!" << "Achtung!";
    QTest::newRow("after the conversion text") << "'x' ist kein gültiger Integerwert" << "'x' ist kein gültiger Integerwert.";
    QTest::newRow("not after a closing quote") << "Name \"a\"" << "Name \"a\"";
    QTest::newRow("not after a parenthesis") << "(x)" << "(x)";
    QTest::newRow("not after a comma") << "a," << "a,";
    QTest::newRow("not after a hyphen") << "a-" << "a-";
    QTest::newRow("not after a full stop") << "Ende." << "Ende.";
    QTest::newRow("not for an empty text") << "" << "";
}

void TestToolkit::error_box_full_stop()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(tk::error_box_text(text), shown);
}

void TestToolkit::application_title_data()
{
    // The title is the file name without its folder, cut at its first dot, with the first
    // character kept and the rest lower-cased: "/a/zELV" gives "zelv".
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("program file on Linux") << "/opt/zelvorant/Zelvorant" << "Zelvorant";
    QTest::newRow("with an extension") << "C:/x/Zelvorant.exe" << "Zelvorant";
    QTest::newRow("cut at the first dot") << "/a/ZELVORANT.test.bin" << "Zelvorant";
    QTest::newRow("lower-cased after the first character") << "/a/zELV" << "zelv";
    QTest::newRow("one character") << "/a/Z" << "Z";
}

void TestToolkit::application_title()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(tk::application_title_for(path), title);
}

void TestToolkit::handler_failure_becomes_error_box()
{
    RecordingDialogs recorder;
    // Installed by hand and put back right after the handler, so later tests keep the service they
    // had.
    tk::DialogService* previous = tk::set_dialogs(&recorder);
    bool after_failure = false;
    // run_handler catches the Failure, so the rest of the handler is skipped. Its text goes to a
    // single stop-icon box with a full stop added and the application title as caption.
    tk::run_handler([&] {
        throw Failure(QStringLiteral("Stream-Lesefehler"));
        after_failure = true;
    });
    tk::set_dialogs(previous);
    QVERIFY(!after_failure);
    QCOMPARE(recorder.boxes.size(), size_t(1));
    QCOMPARE(recorder.boxes[0].text, QStringLiteral("Stream-Lesefehler."));
    QCOMPARE(recorder.boxes[0].icon, tk::BoxIcon::Stop);
    QCOMPARE(recorder.boxes[0].caption, tk::application_title());
}

void TestToolkit::line_leaves_end_pixel_unset_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    // '#' marks black pixels along row 1, or along column 1 for vertical lines.
    QTest::addColumn<QString>("expected");  // set pixels of row 1 / column 1 as '#'
    // LineTo draws from the start point up to but not including the end point: 1 to 5 sets 1..4,
    // and 5 to 1 sets 5..2.
    QTest::newRow("rightwards") << QPoint(1, 1) << QPoint(5, 1) << ".####...";
    QTest::newRow("leftwards") << QPoint(5, 1) << QPoint(1, 1) << "..####..";
    QTest::newRow("downwards") << QPoint(1, 1) << QPoint(1, 5) << ".####...";
    QTest::newRow("upwards") << QPoint(1, 5) << QPoint(1, 1) << "..####..";
    QTest::newRow("a point draws nothing") << QPoint(3, 1) << QPoint(3, 1) << "........";
    // Clipping keeps that rule: -4 to 3 leaves pixels 0..2 inside the image, and 6 to 20 leaves 6
    // and 7.
    QTest::newRow("clipped at the left edge") << QPoint(-4, 1) << QPoint(3, 1) << "###.....";
    QTest::newRow("clipped at the right edge") << QPoint(6, 1) << QPoint(20, 1) << "......##";
}

void TestToolkit::line_leaves_end_pixel_unset()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(QString, expected);
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::white);
    tk::Canvas canvas(image);
    canvas.set_pen_color(Qt::black);
    canvas.MoveTo(from.x(), from.y());
    canvas.LineTo(to.x(), to.y());
    // Picks column 1 only for a line that really changes y at a fixed x; a single point is read
    // along row 1.
    const bool vertical = from.x() == to.x() && from.y() != to.y();
    QString row;
    for (int i = 0; i < 8; ++i)
        row += (vertical ? image.pixel(1, i) : image.pixel(i, 1)) == qRgb(0, 0, 0) ? '#' : '.';
    QCOMPARE(row, expected);
}

void TestToolkit::rectangle_outline_and_fill()
{
    // The lane blanking rectangle: only its left outline column falls inside.
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(Qt::white);
    tk::Canvas canvas(image);
    canvas.set_pen_color(QColor(13, 13, 13));
    canvas.set_brush_color(QColor(240, 240, 240));
    // Rectangle(0, -1, 8, 6) on a 6x4 image puts the top outline at y -1, the right one at x 7 and
    // the bottom one at y 4, all outside the image. Only column 0 gets the pen; the rest is brush.
    canvas.Rectangle(0, -1, 6 + 2, 4 + 2);
    for (int y = 0; y < 4; ++y) {
        QCOMPARE(image.pixel(0, y), qRgb(13, 13, 13));
        for (int x = 1; x < 6; ++x)
            QCOMPARE(image.pixel(x, y), qRgb(240, 240, 240));
    }
    // A rectangle inside: outline on x1, x2 - 1, y1, y2 - 1.
    image.fill(Qt::white);
    // Rectangle(1, 0, 5, 4) draws its outline at x 1 and 4 and at y 0 and 3. Column 5 stays white
    // and the inside gets the brush.
    canvas.Rectangle(1, 0, 5, 4);
    QCOMPARE(image.pixel(1, 0), qRgb(13, 13, 13));
    QCOMPARE(image.pixel(4, 3), qRgb(13, 13, 13));
    QCOMPARE(image.pixel(5, 1), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(2, 1), qRgb(240, 240, 240));
}

void TestToolkit::queued_drawing_runs_once_in_order_with_its_tools()
{
    QImage image(4, 1, QImage::Format_RGB32);
    image.fill(Qt::white);
    tk::Canvas canvas(image);
    int runs = 0;
    canvas.set_pen_color(Qt::red);
    // The queued work draws with the pen set when it was queued (red), not the blue set
    // afterwards. Later work overdraws earlier work.
    canvas.draw_later([&](tk::Canvas& c) {
        ++runs;
        c.horizontal_run(0, 0, 3, c.pen_color());
    });
    canvas.set_pen_color(Qt::blue);  // after queueing: not the queued work's pen
    canvas.draw_later([](tk::Canvas& c) { c.horizontal_run(0, 1, 2, c.pen_color()); });
    // Queueing draws nothing by itself.
    QCOMPARE(image.pixel(0, 0), qRgb(255, 255, 255));  // nothing drawn yet

    // Direct drawing comes after what was queued before it.
    canvas.MoveTo(2, 0);
    // Direct drawing first runs the queue, so the line lands on top of the queued work. The queued
    // work runs exactly once.
    canvas.LineTo(4, 0);
    QCOMPARE(runs, 1);
    QCOMPARE(canvas.image().pixel(0, 0), qRgb(255, 0, 0));
    QCOMPARE(canvas.image().pixel(1, 0), qRgb(0, 0, 255));
    QCOMPARE(canvas.image().pixel(2, 0), qRgb(0, 0, 255));
    QCOMPARE(canvas.image().pixel(3, 0), qRgb(0, 0, 255));
    // After the queue has run, the canvas pen is again the blue set last.
    QCOMPARE(canvas.pen_color(), qRgb(0, 0, 255));
    QCOMPARE(runs, 1);
}

void TestToolkit::repainting_everything_drops_what_was_queued()
{
    QImage image(2, 2, QImage::Format_RGB32);
    tk::Canvas canvas(image);
    QStringList ran;
    int changes = 0;
    canvas.on_change = [&] { ++changes; };
    canvas.draw_later([&](tk::Canvas&) { ran << QStringLiteral("stroke 1"); });
    // A repaint-all drops everything queued before it.
    canvas.repaint_all_later([&](tk::Canvas& c) {
        ran << QStringLiteral("clear");
        c.Rectangle(0, -1, 4, 4);
    });
    canvas.draw_later([&](tk::Canvas&) { ran << QStringLiteral("stroke 2"); });
    canvas.repaint_all_later([&](tk::Canvas&) { ran << QStringLiteral("clear again"); });
    canvas.draw_later([&](tk::Canvas&) { ran << QStringLiteral("stroke 3"); });
    // Five queueings, five on_change calls.
    QCOMPARE(changes, 5);  // each queueing asks for a repaint

    canvas.flush();
    // flush keeps only the last repaint-all and what follows it.
    QCOMPARE(ran, (QStringList{QStringLiteral("clear again"), QStringLiteral("stroke 3")}));
    QCOMPARE(changes, 5);  // running the queue asks for nothing more
    // Reading the image after flush runs nothing more, since the queue is empty.
    canvas.image();
    QCOMPARE(ran.size(), 2);
}

// Painting draws what was queued and does not ask for another paint.
void TestToolkit::a_picture_control_shows_queued_drawing_without_repainting_again()
{
    QWidget window;
    PaintCounting<tk::Image> image(&window, 0, 0, 8, 4);
    window.resize(8, 4);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(image.paints > 0);

    image.canvas().set_pen_color(Qt::green);
    // Queueing asks the picture control for a paint, and that paint runs the queued work.
    image.canvas().draw_later([](tk::Canvas& c) { c.horizontal_run(1, 0, 8, c.pen_color()); });
    const int paints_before = image.paints;
    QTRY_VERIFY(image.paints > paints_before);
    const int paints_after = image.paints;
    QCOMPARE(image.grab().toImage().pixel(5, 1), qRgb(0, 255, 0));
    QTest::qWait(50);
    // Only the grab's own paint follows; drawing the queued work did not ask for another.
    QCOMPARE(image.paints, paints_after + 1);  // the grab's own paint, nothing after it
}

void TestToolkit::input_gate_holds_input_until_replay()
{
    QLineEdit edit;
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setFocus();
    QWindow* window = edit.windowHandle();
    // The predicate picks out Escape as the cancel key; other input is held back.
    tk::InputGate gate([](QObject*, QEvent* event) {
        return event->type() == QEvent::KeyPress
               && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
    });
    // Posted to the QWindow, so the keys take the normal delivery path the gate sits on.
    for (const auto& [key, text] : {std::pair{Qt::Key_A, QStringLiteral("a")}, std::pair{Qt::Key_B, QStringLiteral("b")}})
        QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
    // Pumping delivers posted events to the gate, which holds "a" and "b" back from the edit.
    gate.pump();
    QCOMPARE(edit.text(), QString());  // held back while waiting
    QVERIFY(!gate.cancelled());

    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    // Escape matches the predicate, so the gate reports cancelled.
    gate.pump();
    QVERIFY(gate.cancelled());

    gate.replay();
    // replay hands the held keys back, and processing messages delivers them to the edit in their
    // original order.
    tk::ProcessMessages();
    QCOMPARE(edit.text(), QStringLiteral("ab"));  // handed on in order
}

QTEST_MAIN(TestToolkit)
#include "test_toolkit.moc"
