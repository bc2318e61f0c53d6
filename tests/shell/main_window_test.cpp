// The main window in-process: its state after the first show, the zoom bar,
// the sample-count list, "Neu Zeichnen", its layout, and the command line.
#include "tests/support/lane_picture.h"
#include "tests/support/program_fixture.h"

#include "device/demo/demo_analyser.h"
#include "device/capture.h"
#include "display/sample_buffer.h"
#include "display/view.h"
#include "shell/command_line.h"
#include "shell/main_window.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"
#include "toolkit/image.h"
#include "toolkit/progress_bar.h"
#include "toolkit/scroll_bar.h"
#include "shell/program.h"
#include "toolkit/handler.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// One picture per lane, in the form's lane order, so the whole set can be compared before and
// after an action.
QList<QImage> lane_pictures(const TForm1& form)
{
    QList<QImage> pictures;
    for (const TForm1::LaneEntry& lane : form.lanes())
        pictures << lane.control->picture();
    return pictures;
}

// Everything the view and the edge lists consist of, as one comparable text.
QString view_state(const TForm1& form)
{
    // For each channel, its edge count and the position of the list entry at that count. After the
    // first show this is "1@400000" for every channel.
    QStringList counts;
    for (int c = 0; c < channel_count; ++c)
        counts << QStringLiteral("%1@%2").arg(form.EdgeCounts[c]).arg(form.EdgeLists[c][form.EdgeCounts[c]].Position);
    // SamplesPerPixel is printed with 17 significant digits, so even a tiny floating-point
    // difference changes the text.
    return QStringLiteral("N=%1 W=%2 per pixel=%3 start=%4 end=%5 position bar=%6 in %7..%8 zoom=%9 labels=%10,%11 lists=%12")
        .arg(SampleCount)
        .arg(WindowWidth)
        .arg(SamplesPerPixel, 0, 'g', 17)
        .arg(ViewStart)
        .arg(ViewEnd)
        .arg(form.ScrollBar1->position())
        .arg(form.ScrollBar1->min())
        .arg(form.ScrollBar1->max())
        .arg(form.ScrollBar2->position())
        .arg(form.Label9->caption(), form.Label10->caption(), counts.join(QLatin1Char(' ')));
}

// The lanes of an all-zero burst in the full view: a low line across, the
// closing stroke at x = 467 clipped, the blanking column in the lane colour.
QString flat_lane_difference(const TForm1& form)
{
    // Every lane is compared with the picture expected for an all-low burst: blanked in its
    // colour, with a low run from x 0 to 467.
    const auto lanes = form.lanes();
    for (int c = 0; c < channel_count; ++c) {
        const TForm1::LaneEntry& lane = lanes[std::size_t(c)];
        // Alpha is masked off, so only the colour is compared.
        const QRgb colour = lane.color.rgb() & RGB_MASK;
        QImage expected = lane_picture::blanked(lane_height(c), colour);
        lane_picture::run(expected, lane_picture::low_y, 0, 467, colour);
        const lane_picture::Difference difference = lane_picture::compare(lane.control->picture(), expected);
        // The first lane that differs is reported with its description; an empty text means every
        // lane matched.
        if (difference.count != 0)
            return QStringLiteral("lane %1: %2").arg(c).arg(difference.describe());
    }
    return {};
}

using ControlOf = std::function<QWidget*(const TForm1&)>;
// Pairs a member name, turned into text by #name, with a lambda that reads that member from the
// form. Data rows can then name controls as strings.
#define CONTROL(name) {QStringLiteral(#name), [](const TForm1& f) -> QWidget* { return f.name; }}

// A linear search of a list built once. An unknown name gives nullptr, which callers check with
// QVERIFY.
QWidget* control_named(const TForm1& form, const QString& name)
{
    static const QList<QPair<QString, ControlOf>> controls = {
        CONTROL(Image1),   CONTROL(Edit1),     CONTROL(Image7),       CONTROL(Image9),
        CONTROL(Image18),  CONTROL(Shape1),    CONTROL(Label9),       CONTROL(Label10),
        CONTROL(ScrollBar1), CONTROL(ProgressBar1), CONTROL(ScrollBar2), CONTROL(CheckBox1),
        CONTROL(ComboBox3), CONTROL(Button4),  CONTROL(GroupBox1),    CONTROL(dispfreq),
        CONTROL(ComboBox1), CONTROL(Button2),  CONTROL(Button1),      CONTROL(ComboBox2),
        CONTROL(Panel1),   CONTROL(Label16),   CONTROL(Memo1)};
    for (const auto& [control_name, control_of] : controls) {
        if (control_name == name)
            return control_of(form);
    }
    return nullptr;
}

#undef CONTROL

void click_arrow(QComboBox* box)
{
    // The box is described as editable to the style, so the rect found is where the arrow of an
    // editable combo box is drawn; clicking its centre opens the list.
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = true;
    option.subControls = QStyle::SC_All;
    const QRect arrow = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, arrow.center());
}

// A turn of the mouse wheel over the middle of a widget; 120 is one notch.
void turn_wheel(QWidget* widget, QPoint angle_delta)
{
    // The event is placed at the widget's centre, so the wheel lands on the control itself.
    const QPointF at = QRectF(widget->rect()).center();
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), angle_delta, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// A part of a scroll bar (groove, thumb) where its style places it.
QRect scroll_bar_part(const QScrollBar* bar, QStyle::SubControl part)
{
    // Builds the style option from the bar's current range, position, steps and orientation, so
    // the rects from the style match where the bar is drawn.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_None;
    option.activeSubControls = QStyle::SC_None;
    option.orientation = bar->orientation();
    if (bar->orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
}

}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<test_support::ProgramFixture> program_;

    // Every test reaches the main window through the fixture created in init.
    TForm1& form() { return program_->main(); }

private slots:
    void init()
    {
        // A fixture with one demo backend, so a device picker and a connection are available
        // without hardware.
        program_ = std::make_unique<test_support::ProgramFixture>(ftd2xx::BackendList{demo::make_backend(1, false)});
        program_->show_main();
    }

    void cleanup()
    {
        program_.reset();
    }

    void state_after_first_show()
    {
        // After the first show the position bar has the range 0..1 and the zoom bar is at 100.
        QCOMPARE(form().ScrollBar1->position(), 1);
        QCOMPARE(form().ScrollBar1->min(), 0);
        QCOMPARE(form().ScrollBar1->max(), 1);
        QCOMPARE(form().ScrollBar2->position(), 100);
        QCOMPARE(form().Label9->caption(), QStringLiteral("1"));
        // The end label is one-based: 400000 samples end at "400001".
        QCOMPARE(form().Label10->caption(), QStringLiteral("400001"));
        QCOMPARE(WindowWidth, 400000);
        // The full view spreads 400000 samples over 467 pixels, about 856.5 samples per pixel.
        QCOMPARE(SamplesPerPixel, 400000.0 / 467);
        QCOMPARE(ViewStart, 0);
        QCOMPARE(ViewEnd, 400000);
        QCOMPARE(SampleCount, 400000);
        QCOMPARE(ChunkSize, 10000);
        for (int c = 0; c < channel_count; ++c) {
            // Each channel has one edge-list entry, which marks the end at 400000.
            QCOMPARE(form().EdgeCounts[c], 1);
            QCOMPARE(form().EdgeLists[c][1].Position, 400000);
        }
        const QString lanes = flat_lane_difference(form());
        QVERIFY2(lanes.isEmpty(), qPrintable(lanes));
        QVERIFY(program_->dialogs().boxes.empty());
    }

    void redraw_right_after_start_gives_the_same_lanes()
    {
        const QString state = view_state(form());
        const QList<QImage> before = lane_pictures(form());
        // Redrawing right after the first show must leave both the view state and the lane
        // pictures unchanged.
        form().NeuZeichnen1->trigger();
        QCOMPARE(view_state(form()), state);
        QVERIFY(lane_pictures(form()) == before);
        const QString lanes = flat_lane_difference(form());
        QVERIFY2(lanes.isEmpty(), qPrintable(lanes));
    }

    void zoom_on_ten_thousand_samples()
    {
        // Choosing 10000 samples and then dragging the zoom bar to 50 gives a 707-sample window.
        // The position bar then reaches 10000 - 707 + 1 = 9294.
        form().ComboBox2->user_choose(0);  // "10000"
        form().ScrollBar2->user_drag(50);
        QCOMPARE(form().ScrollBar2->position(), 50);
        QCOMPARE(WindowWidth, 707);
        QCOMPARE(SamplesPerPixel, 707.0 / 467);
        QCOMPARE(form().ScrollBar1->max(), 9294);
        QCOMPARE(form().ScrollBar1->position(), 1);
        QCOMPARE(ViewStart, 0);
        QCOMPARE(ViewEnd, 707);
        // The zoom handler leaves the position labels alone.
        QCOMPARE(form().Label9->caption(), QStringLiteral("1"));
        QCOMPARE(form().Label10->caption(), QStringLiteral("400001"));
    }

    void zoom_bar_reach_data()
    {
        QTest::addColumn<int>("drag_to");
        QTest::addColumn<int>("line_steps");
        QTest::addColumn<int>("page_steps");
        QTest::addColumn<int>("zoom");
        // A drag stops at 91 however far it goes, while line and page steps reach 100. A page step
        // is 10, as the row from 0 shows.
        QTest::newRow("drag to the far right") << 100 << 0 << 0 << 91;
        QTest::newRow("drag to 95") << 95 << 0 << 0 << 91;
        QTest::newRow("drag to 91") << 91 << 0 << 0 << 91;
        QTest::newRow("drag to 0") << 0 << 0 << 0 << 0;
        QTest::newRow("line steps past the drag reach") << 91 << 9 << 0 << 100;
        QTest::newRow("line steps stop at 100") << 91 << 20 << 0 << 100;
        QTest::newRow("page step past the drag reach") << 91 << 0 << 1 << 100;
        QTest::newRow("page steps from 85") << 85 << 0 << 2 << 100;
        QTest::newRow("one page step from 0") << 0 << 0 << 1 << 10;
    }

    void zoom_bar_reach()
    {
        QFETCH(int, drag_to);
        QFETCH(int, line_steps);
        QFETCH(int, page_steps);
        QFETCH(int, zoom);
        tk::ScrollBar* bar = form().ScrollBar2;
        bar->user_drag(drag_to);
        for (int i = 0; i < line_steps; ++i)
            bar->user_step(QAbstractSlider::SliderSingleStepAdd);
        for (int i = 0; i < page_steps; ++i)
            bar->user_step(QAbstractSlider::SliderPageStepAdd);
        QCOMPARE(bar->position(), zoom);
        // The window width follows from the zoom for 400000 samples, and the position bar's
        // maximum is the count less the width plus one.
        QCOMPARE(WindowWidth, window_width_for_zoom(400000, zoom));
        QCOMPARE(form().ScrollBar1->max(), 400000 - WindowWidth + 1);
    }

    // The position bar has page size 0: its thumb keeps the small size it
    // has on the laid-out range 0..50000, also on the range 0..1 of the
    // first show, where a page of one would make it half the bar.
    void position_bar_thumb_is_small()
    {
        // A bar placed like the position bar but with the laid-out range 0..50000 gives the usual
        // thumb size to compare against.
        tk::ScrollBar laid_out(form().client(), 196, 288, 468, 17);
        laid_out.set_steps(10, 1);
        laid_out.set_params(50, 0, 50000);
        const QRect usual = scroll_bar_part(&laid_out, QStyle::SC_ScrollBarSlider);
        QVERIFY(usual.width() > 0);

        // At zoom 100 and zoom 0 the thumb must stay under an eighth of the groove and have the
        // usual width.
        for (const int zoom : {100, 0}) {
            form().ScrollBar2->set_position(zoom);
            const tk::ScrollBar* bar = form().ScrollBar1;
            const QRect groove = scroll_bar_part(bar, QStyle::SC_ScrollBarGroove);
            const QRect thumb = scroll_bar_part(bar, QStyle::SC_ScrollBarSlider);
            QVERIFY2(thumb.width() * 8 < groove.width(),
                     qPrintable(QStringLiteral("zoom %1: thumb %2 of groove %3").arg(zoom).arg(thumb.width()).arg(groove.width())));
            QCOMPARE(thumb.width(), usual.width());
        }
        // A click on the groove before the thumb is still a page step (1).
        tk::ScrollBar* bar = form().ScrollBar1;
        // The thumb is placed in the middle so there is groove to its left to click on.
        const int middle = bar->max() / 2;
        bar->set_position(middle);
        const QRect thumb = scroll_bar_part(bar, QStyle::SC_ScrollBarSlider);
        const QRect groove = scroll_bar_part(bar, QStyle::SC_ScrollBarGroove);
        QVERIFY(thumb.left() - groove.left() > 4);
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(groove.left() + 2, groove.center().y()));
        // A click on the groove moves by one page of 1, and the view start follows the position.
        QCOMPARE(bar->position(), middle - 1);
        QCOMPARE(ViewStart, middle - 1);
    }

    // A wheel notch is one arrow step in its direction, never a drag: it
    // reaches 92..100, which the dragged thumb cannot.
    void zoom_bar_wheel_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QPoint>("turn");  // angle delta of one wheel event
        QTest::addColumn<int>("turns");
        QTest::addColumn<int>("zoom");
        QTest::newRow("a notch back from 100") << 100 << QPoint(0, 120) << 1 << 99;
        QTest::newRow("a notch on from 99") << 99 << QPoint(0, -120) << 1 << 100;
        QTest::newRow("nine notches on from 91") << 91 << QPoint(0, -120) << 9 << 100;
        QTest::newRow("notches past the end stop at 100") << 95 << QPoint(0, -120) << 10 << 100;
        // Five notches back from 2 stop at 0 and do not go below.
        QTest::newRow("notches back stop at 0") << 2 << QPoint(0, 120) << 5 << 0;
        // A sideways notch with a negative x delta steps forward like a downward notch.
        QTest::newRow("a notch of a sideways wheel") << 50 << QPoint(-120, 0) << 1 << 51;
        // Eight deltas of 15 add up to 120, which is one notch and one step.
        QTest::newRow("a notch in eight fine parts") << 50 << QPoint(0, -15) << 8 << 51;
        // 60 is half a notch: nothing is collected into a step.
        QTest::newRow("half a notch does nothing") << 50 << QPoint(0, -60) << 1 << 50;
    }

    void zoom_bar_wheel()
    {
        QFETCH(int, start);
        QFETCH(QPoint, turn);
        QFETCH(int, turns);
        QFETCH(int, zoom);
        tk::ScrollBar* bar = form().ScrollBar2;
        // set_position puts the bar at the start without a user action; only the wheel turns count
        // as input.
        bar->set_position(start);
        for (int i = 0; i < turns; ++i)
            turn_wheel(bar, turn);
        QCOMPARE(bar->position(), zoom);
        QCOMPARE(WindowWidth, window_width_for_zoom(400000, zoom));
        QCOMPARE(form().ScrollBar1->max(), 400000 - WindowWidth + 1);
        QVERIFY(program_->dialogs().boxes.empty());
    }

    // Choosing a count changes nothing but the count; the next zoom change
    // computes the view from it, so the position bar's range stays valid.
    void chosen_sample_count_waits_for_the_next_zoom()
    {
        const QString before = view_state(form());
        const QList<QImage> pictures = lane_pictures(form());
        form().ComboBox2->user_choose(0);
        QCOMPARE(form().ComboBox2->text(), QStringLiteral("10000"));
        QCOMPARE(SampleCount, 10000);
        // Choosing a count changes only the N field of the state and leaves the pictures as they
        // were.
        QCOMPARE(view_state(form()), QString(before).replace(QStringLiteral("N=400000"), QStringLiteral("N=10000")));
        QVERIFY(lane_pictures(form()) == pictures);

        // One step down from zoom 100 computes the view from the new count: a width of 9484 and a
        // position maximum of 10000 - 9484 + 1 = 517.
        form().ScrollBar2->user_step(QAbstractSlider::SliderSingleStepSub);
        QCOMPARE(WindowWidth, 9484);
        QCOMPARE(form().ScrollBar1->min(), 0);
        QCOMPARE(form().ScrollBar1->max(), 517);
        QVERIFY(program_->dialogs().boxes.empty());
    }

    void typed_sample_count_is_refused_data()
    {
        QTest::addColumn<int>("chosen");  // item chosen before typing, -1 for none
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("sample_count");
        QTest::newRow("letters") << -1 << QStringLiteral("abc") << 400000;
        // A number is refused too when no item is selected. The message names an empty text, and
        // the count stays where it was.
        QTest::newRow("a number, but no item selected") << -1 << QStringLiteral("50000") << 400000;
        QTest::newRow("after choosing 10000") << 0 << QStringLiteral("20000") << 10000;
    }

    void typed_sample_count_is_refused()
    {
        QFETCH(int, chosen);
        QFETCH(QString, typed);
        QFETCH(int, sample_count);
        if (chosen >= 0)
            form().ComboBox2->user_choose(chosen);
        const QString before = view_state(form());
        // Typing reaches the handler through the dispatcher, which shows the failure.
        tk::run_handler([&] { form().ComboBox2->user_type(typed); });
        QCOMPARE(program_->dialogs().boxes.size(), std::size_t(1));
        const tk::MessageBoxRequest& box = program_->dialogs().boxes.front();
        QCOMPARE(box.text, QStringLiteral("'' ist kein gültiger Integerwert."));
        QCOMPARE(box.icon, tk::BoxIcon::Stop);
        QCOMPARE(box.caption, tk::application_title());
        QCOMPARE(SampleCount, sample_count);
        QCOMPARE(view_state(form()), before);
        // After the refusal no item is selected and the typed text stays in the field.
        QCOMPARE(form().ComboBox2->item_index(), -1);
        QCOMPARE(form().ComboBox2->text(), typed);
    }

    // Keys typed into a drop-down box's field, finished with Enter or by
    // leaving the field: only the change handler runs, once per keystroke,
    // and no entry is chosen, even when the text equals one.
    void typed_text_chooses_no_entry_data()
    {
        QTest::addColumn<QString>("box_name");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("finish");
        QTest::newRow("device picker, Enter") << "ComboBox1" << QString::fromLatin1(demo::description) << int(Qt::Key_Return);
        QTest::newRow("device picker, Tab") << "ComboBox1" << QString::fromLatin1(demo::description) << int(Qt::Key_Tab);
        QTest::newRow("sample count, Enter") << "ComboBox2" << "10000" << int(Qt::Key_Return);
        QTest::newRow("sample count, keypad Enter") << "ComboBox2" << "300000" << int(Qt::Key_Enter);
        QTest::newRow("sample count, Tab") << "ComboBox2" << "50000" << int(Qt::Key_Tab);
        QTest::newRow("trigger channel, Enter") << "ComboBox3" << "Kanal 3" << int(Qt::Key_Return);
    }

    void typed_text_chooses_no_entry()
    {
        QFETCH(QString, box_name);
        QFETCH(QString, typed);
        QFETCH(int, finish);
        // The window must be active for the click to give the field focus and for the keys to
        // reach it.
        form().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form()));
        auto* box = static_cast<tk::ComboBox*>(control_named(form(), box_name));
        QVERIFY(box);
        if (box == form().ComboBox1) {
            // The picker's entries come from opening it.
            click_arrow(box);
            QTRY_VERIFY(box->view()->isVisible());
            QTest::keyClick(box->view(), Qt::Key_Escape);
            QTRY_VERIFY(!box->view()->isVisible());
            QCOMPARE(box->item_text(0), typed);
        }
        // The box is enabled by hand, since no device is connected here.
        box->setEnabled(true);  // the sample count list, as after connecting
        QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
        QWidget* field = QApplication::focusWidget();
        QVERIFY(field == box || field == box->lineEdit());
        // Ctrl+A selects what is in the field, so the typed text replaces it.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key(finish));

        QCOMPARE(box->text(), typed);
        QCOMPARE(box->item_index(), -1);
        QCOMPARE(box->currentIndex(), -1);
        QCOMPARE(SelectedSerial, QString());
        QCOMPARE(SampleCount, 400000);
        // The sample count list's change handler ran once per keystroke and refused each.
        const QStringList refused(box == form().ComboBox2 ? typed.size() : 0,
                                  QStringLiteral("'' ist kein gültiger Integerwert."));
        QCOMPARE(program_->dialogs().texts(), refused);
    }

    void client_area_and_controls_data()
    {
        QTest::addColumn<QString>("name");
        // A width or height of -1 is not checked, since the control sizes itself there.
        QTest::addColumn<QRect>("geometry");  // width or height -1: sized by the control
        QTest::newRow("Image1") << "Image1" << QRect(8, 41, 190, 30);
        QTest::newRow("Edit1") << "Edit1" << QRect(35, 45, 111, 21);
        QTest::newRow("Image7") << "Image7" << QRect(8, 244, 190, 30);
        QTest::newRow("Image9") << "Image9" << QRect(197, 42, 467, 30);
        QTest::newRow("Image18") << "Image18" << QRect(197, 245, 467, 28);
        QTest::newRow("Shape1") << "Shape1" << QRect(196, 42, 468, 232);
        QTest::newRow("Label10") << "Label10" << QRect(624, 18, -1, -1);
        QTest::newRow("ScrollBar1") << "ScrollBar1" << QRect(196, 288, 468, 17);
        QTest::newRow("ProgressBar1") << "ProgressBar1" << QRect(24, 288, 150, 17);
        QTest::newRow("ScrollBar2") << "ScrollBar2" << QRect(196, 318, 150, 17);
        QTest::newRow("CheckBox1") << "CheckBox1" << QRect(356, 318, 69, 17);
        QTest::newRow("ComboBox3") << "ComboBox3" << QRect(429, 316, 111, -1);
        QTest::newRow("Button4") << "Button4" << QRect(545, 314, 119, 25);
        QTest::newRow("GroupBox1") << "GroupBox1" << QRect(680, 42, 185, 71);
        // dispfreq and Label16 are placed inside their parent group box or panel, so their
        // positions are relative to it.
        QTest::newRow("dispfreq in GroupBox1") << "dispfreq" << QRect(16, 42, -1, -1);
        QTest::newRow("ComboBox1") << "ComboBox1" << QRect(680, 121, 185, -1);
        QTest::newRow("Button2") << "Button2" << QRect(680, 148, 185, 33);
        QTest::newRow("Button1") << "Button1" << QRect(680, 245, 185, 33);
        QTest::newRow("ComboBox2") << "ComboBox2" << QRect(680, 284, 184, -1);
        QTest::newRow("Panel1") << "Panel1" << QRect(251, 94, 361, 128);
        QTest::newRow("Label16 in Panel1") << "Label16" << QRect(222, 92, -1, -1);
        // Memo1 lies at y 424, below the client area's height of 345.
        QTest::newRow("Memo1 below the client area") << "Memo1" << QRect(24, 424, 841, 113);
    }

    void client_area_and_controls()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QCOMPARE(form().client()->size(), QSize(882, 345));
        // Minimum and maximum size are equal, so the main window has a fixed size.
        QCOMPARE(form().minimumSize(), form().maximumSize());
        const QWidget* control = control_named(form(), name);
        QVERIFY(control);
        const QRect actual = control->geometry();
        QCOMPARE(actual.topLeft(), geometry.topLeft());
        if (geometry.width() >= 0)
            QCOMPARE(actual.width(), geometry.width());
        if (geometry.height() >= 0)
            QCOMPARE(actual.height(), geometry.height());
    }

    // The waiting panel's cancel hint shows whole, inside the panel and
    // above its caption, in a font of its own.
    void waiting_panel_cancel_hint_fits()
    {
        const tk::Panel* panel = form().Panel1;
        const auto* hint = panel->findChild<QLabel*>(QStringLiteral("Panel1CancelHint"));
        QVERIFY(hint);
        QCOMPARE(hint->text(), QStringLiteral("Abbrechen: Esc oder Klick auf dieses Feld"));
        QVERIFY(panel->rect().contains(hint->geometry()));
        const QRect text_area = hint->contentsRect();
        const QFontMetrics metrics(hint->font());
        // The text is measured with the label's font and alignment inside its contents rect and
        // must fit there whole.
        const QRect text = metrics.boundingRect(text_area, int(hint->alignment()), hint->text());
        QVERIFY2(text_area.contains(text), qPrintable(QStringLiteral("text %1x%2 in %3x%4")
                                                         .arg(text.width()).arg(text.height())
                                                         .arg(text_area.width()).arg(text_area.height())));
        QVERIFY(hint->font().pixelSize() < panel->font().pixelSize());
        const QRect caption = QFontMetrics(panel->font()).boundingRect(panel->rect(), Qt::AlignCenter, panel->caption());
        // The hint's bottom lies above the top of the caption, as the panel centres it.
        QVERIFY(hint->geometry().bottom() < caption.top());
    }

    void first_argument_skips_the_demo_option_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("first");
        const QString program = QStringLiteral("Zelvorant");
        // Every "--demo" is skipped and the first other argument is returned; arguments after it
        // are ignored, and with none left the result is empty.
        QTest::newRow("none") << QStringList{program} << QString();
        QTest::newRow("only the option") << QStringList{program, "--demo"} << QString();
        QTest::newRow("a file") << QStringList{program, "a.sgf"} << QStringLiteral("a.sgf");
        QTest::newRow("option first") << QStringList{program, "--demo", "a.sgf"} << QStringLiteral("a.sgf");
        QTest::newRow("option after") << QStringList{program, "update", "--demo"} << QStringLiteral("update");
        QTest::newRow("option twice") << QStringList{program, "--demo", "--demo", "b.SGF", "c"} << QStringLiteral("b.SGF");
        QTest::newRow("second argument ignored") << QStringList{program, "x", "a.sgf"} << QStringLiteral("x");
    }

    void first_argument_skips_the_demo_option()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, first);
        QCOMPARE(first_argument(arguments), first);
    }

    void file_extension_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("extension");
        // The extension starts at the last dot, keeps its case, and is empty when a slash,
        // backslash or colon follows that dot. A trailing dot gives ".".
        QTest::newRow("plain") << "a.sgf" << ".sgf";
        QTest::newRow("capitals kept") << "A.SGF" << ".SGF";
        QTest::newRow("dot in a folder name") << "dir.x/file" << "";
        QTest::newRow("dot before a backslash") << "dir.x\\file" << "";
        QTest::newRow("dot before a drive colon") << "c:file" << "";
        QTest::newRow("dot then colon") << "a.b:c" << "";
        QTest::newRow("no dot") << "name" << "";
        QTest::newRow("last dot counts") << "a.b.sgf" << ".sgf";
        QTest::newRow("folder and file") << "/tmp/dir.x/burst.sgf" << ".sgf";
        QTest::newRow("trailing dot") << "name." << ".";
        QTest::newRow("empty") << "" << "";
    }

    void file_extension()
    {
        QFETCH(QString, path);
        QFETCH(QString, extension);
        // The leading :: calls the global function, since the test slot has the same name.
        QCOMPARE(::file_extension(path), extension);
    }
};

// QTEST_MAIN creates the application object and runs the private slots, with init and cleanup
// around each test.
QTEST_MAIN(TestMainWindow)
#include "main_window_test.moc"
