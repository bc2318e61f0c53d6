// Picking a device and connecting on the shown main window, driven the way a
// user drives it: the picker opened by a click on its arrow or by a key, an
// entry chosen with keys or the mouse, "Verbinden" and the disconnect button
// clicked, "Beenden" chosen from the menu. The devices come from a scripted
// backend that logs, in order, every call reaching it: counts, texts, opens,
// and each call on an open device.
#include "tests/support/scripted_backend.h"
#include "tests/support/program_fixture.h"

#include "device/d2xx_unit.h"
#include "shell/main_window.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"
#include "shell/program.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

using Log = QStringList;

// An open device of the scripted backend; its calls are logged under its serial number.
class LoggedDevice final : public ftd2xx::Device {
public:
    // Wraps a device opened by the scripted backend. Each call is passed to the inner device and
    // its status returned unchanged, with one log line "<serial> <call>" added, e.g. "FTD4E5F6
    // baud 3000000".
    LoggedDevice(std::shared_ptr<ftd2xx::Device> inner, QByteArray serial, std::shared_ptr<Log> log)
        : inner_(std::move(inner)), serial_(std::move(serial)), log_(std::move(log))
    {
    }

    FT_STATUS close() override { return note(QStringLiteral("close"), inner_->close()); }
    FT_STATUS purge(DWORD mask) override { return note(QStringLiteral("purge %1").arg(mask), inner_->purge(mask)); }
    FT_STATUS set_baud_rate(DWORD baud_rate) override
    {
        return note(QStringLiteral("baud %1").arg(baud_rate), inner_->set_baud_rate(baud_rate));
    }
    FT_STATUS set_data_characteristics(UCHAR word_length, UCHAR stop_bits, UCHAR parity) override
    {
        return note(QStringLiteral("data %1 %2 %3").arg(word_length).arg(stop_bits).arg(parity),
                    inner_->set_data_characteristics(word_length, stop_bits, parity));
    }
    FT_STATUS write(const std::uint8_t* buffer, DWORD n, DWORD& written) override
    {
        // Only the requested byte count is logged, not the data or the count actually written;
        // read below logs the same way.
        return note(QStringLiteral("write %1").arg(n), inner_->write(buffer, n, written));
    }
    FT_STATUS read(std::uint8_t* buffer, DWORD n, DWORD& read, ftd2xx::ReadWait& wait) override
    {
        return note(QStringLiteral("read %1").arg(n), inner_->read(buffer, n, read, wait));
    }

private:
    // Appends the call to the shared log and hands back the inner status, so each override logs
    // and forwards in one expression. The inner call is an argument here, so it has already run
    // when the line is added.
    FT_STATUS note(const QString& call, FT_STATUS status)
    {
        *log_ << QString::fromLatin1(serial_) + QLatin1Char(' ') + call;
        return status;
    }

    std::shared_ptr<ftd2xx::Device> inner_;
    QByteArray serial_;
    // Shared with the backend and the test, so device calls land in the same ordered log as the
    // backend's own calls.
    std::shared_ptr<Log> log_;
};

// The backend given to the program. It logs each count, text and open request before forwarding it
// to a ScriptedBackend, and wraps each opened device so that the device's calls are logged too.
class LoggedBackend final : public ftd2xx::Backend {
public:
    LoggedBackend(std::shared_ptr<Script> script, std::shared_ptr<Log> log)
        : inner_(script), log_(std::move(log))
    {
    }

    FT_STATUS count(DWORD& devices) override
    {
        *log_ << QStringLiteral("count");
        return inner_.count(devices);
    }
    FT_STATUS text(DWORD index, ftd2xx::TextKind kind, QByteArray& text) override
    {
        // Logged as "serial <index>" or "description <index>"; any kind other than Serial is
        // logged as a description.
        const bool serial = kind == ftd2xx::TextKind::Serial;
        *log_ << QStringLiteral("%1 %2").arg(serial ? QStringLiteral("serial") : QStringLiteral("description")).arg(index);
        return inner_.text(index, kind, text);
    }
    // The open is logged before it is tried, so a failed open still leaves "open <serial>" in the
    // log. The out parameter is set only when the inner backend handed back a device, and the
    // inner status is returned whatever it is.
    FT_STATUS open(const QByteArray& serial, std::shared_ptr<ftd2xx::Device>& device) override
    {
        *log_ << QStringLiteral("open ") + QString::fromLatin1(serial);
        std::shared_ptr<ftd2xx::Device> opened;
        const FT_STATUS status = inner_.open(serial, opened);
        if (opened)
            device = std::make_shared<LoggedDevice>(std::move(opened), serial, log_);
        return status;
    }
    // Forwarded without a log line.
    QString last_open_failure_hint() const override { return inner_.last_open_failure_hint(); }

private:
    // Built on the same Script the test holds, so devices and statuses the test changes mid-test
    // reach the later calls.
    ScriptedBackend inner_;
    std::shared_ptr<Log> log_;
};

using Devices = QList<Script::Entry>;

// Each entry is a serial number followed by a description.
const Script::Entry device_a{"FTA1B2C3", "Analysator A"};
const Script::Entry device_b{"FTD4E5F6", "Analysator B"};
const Script::Entry device_c{"FTG7H8I9", "Analysator C"};

// The log that one listing of `devices` devices produces: "count", then a description request and
// a serial request per index. listing_of(2) gives count, description 0, serial 0, description 1,
// serial 1.
Log listing_of(int devices)
{
    Log calls{QStringLiteral("count")};
    for (int i = 0; i < devices; ++i)
        calls << QStringLiteral("description %1").arg(i) << QStringLiteral("serial %1").arg(i);
    return calls;
}

// After a failed connect, the status label shows this prefix plus the serial number tried, which
// is empty when nothing was chosen.
const QString failed_prefix = QStringLiteral("Status: Fehler beim verbinden mit: ");

// The three ways a test opens the picker, and the two ways it picks an entry.
enum class Opening { ArrowClick, AltDown, F4 };
enum class Choosing { Keys, Mouse };

}  // namespace

// Needed so these types can serve as QTest data columns.
Q_DECLARE_METATYPE(Devices)
Q_DECLARE_METATYPE(Opening)
Q_DECLARE_METATYPE(Choosing)

class TestConnection : public QObject {
    Q_OBJECT

    std::unique_ptr<test_support::ProgramFixture> program_;
    // Renewed in init for each test. The backend holds the same objects, so fields set here script
    // what the next backend call sees, and the log collects every call.
    std::shared_ptr<Script> script_;
    std::shared_ptr<Log> log_;

    // The fixture owns the main window; every helper reaches the controls through here.
    TForm1& form() { return program_->main(); }
    tk::ComboBox* picker() { return form().ComboBox1; }
    QAbstractItemView* popup() { return picker()->view(); }

    // Returns the calls logged since the last take and empties the log, so each comparison sees
    // only the calls made by the steps in between.
    Log take_log()
    {
        Log calls = *log_;
        log_->clear();
        return calls;
    }

    QStringList picker_items()
    {
        QStringList items;
        for (int i = 0; i < picker()->item_count(); ++i)
            items << picker()->item_text(i);
        return items;
    }

    // ListBox1 holds the serial numbers, index by index beside the descriptions in the picker.
    QStringList serial_items()
    {
        QStringList items;
        for (int i = 0; i < form().ListBox1->count(); ++i)
            items << form().ListBox1->item_text(i);
        return items;
    }

    // Everything a connect or disconnect may change besides the status label.
    QString connection_controls()
    {
        // DeviceHandle is printed as a number, so comparing two snapshots also checks that the
        // handle did not change.
        const auto on = [](const QWidget* w) { return w->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"); };
        return QStringLiteral("Button1 %1 '%2' | Button2 %3 | Button3 %4 | ComboBox2 %5 | handle %6")
            .arg(on(form().Button1), form().Button1->text(), on(form().Button2), on(form().Button3),
                 on(form().ComboBox2))
            .arg(reinterpret_cast<quintptr>(DeviceHandle));
    }

    // Returns false when the list did not come up, or when no widget holds the focus for the key
    // to go to.
    bool open_picker(Opening how)
    {
        if (how == Opening::ArrowClick) {
            // The arrow's rectangle is asked of the picker's own style, with the option set as for
            // an editable box, so the click lands on the arrow rather than on the text field.
            QStyleOptionComboBox option;
            option.initFrom(picker());
            option.editable = true;
            option.subControls = QStyle::SC_All;
            const QRect arrow = picker()->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                                  QStyle::SC_ComboBoxArrow, picker());
            QTest::mouseClick(picker(), Qt::LeftButton, {}, arrow.center());
        } else {
            // Keys go to whichever widget actually holds the focus after setFocus, which need not
            // be the picker object itself.
            picker()->setFocus(Qt::OtherFocusReason);
            QWidget* focus = QApplication::focusWidget();
            if (!focus)
                return false;
            if (how == Opening::AltDown)
                QTest::keyClick(focus, Qt::Key_Down, Qt::AltModifier);
            else
                QTest::keyClick(focus, Qt::Key_F4);
        }
        // With no entries the handler runs but no list opens.
        return picker()->item_count() == 0 || popup()->isVisible();
    }

    void close_picker()
    {
        // Escape closes the list without choosing.
        QTest::keyClick(popup(), Qt::Key_Escape);
    }

    // With keys, Home then one Down per step reaches `index`, and that entry is confirmed with
    // Return. With the mouse, the pointer is moved onto the entry and clicked. Either way, success
    // means the list has closed.
    bool choose(int index, Choosing how)
    {
        const QModelIndex entry = popup()->model()->index(index, 0);
        if (how == Choosing::Keys) {
            QTest::keyClick(popup(), Qt::Key_Home);
            for (int i = 0; i < index; ++i)
                QTest::keyClick(popup(), Qt::Key_Down);
            // Stops before Return if the steps did not land on the wanted entry, so a wrong entry
            // is never confirmed.
            if (popup()->currentIndex() != entry)
                return false;
            QTest::keyClick(popup(), Qt::Key_Return);
        } else {
            const QPoint at = popup()->visualRect(entry).center();
            // The pointer is moved onto the entry before the click, as it would be during a real
            // click.
            QTest::mouseMove(popup()->viewport(), at);
            QTest::mouseClick(popup()->viewport(), Qt::LeftButton, {}, at);
        }
        return !popup()->isVisible();
    }

    // Opens the picker by a click, chooses `index` by keys.
    bool pick(int index)
    {
        return open_picker(Opening::ArrowClick) && choose(index, Choosing::Keys);
    }

    void click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Picks an entry and clicks "Verbinden". The connect counts as made when Button3 is enabled,
    // which a successful connect turns on.
    bool connect_to(int index)
    {
        if (!pick(index))
            return false;
        click(form().Button2);
        return form().Button3->isEnabled();
    }

    // "Beenden" from the main menu, with the mouse.
    bool choose_exit_command()
    {
        // The menu holding "Beenden" is found as its action's parent. The menu's title is clicked
        // in the menu bar, and the menu must show before the entry itself is clicked.
        auto* menu = qobject_cast<QMenu*>(form().Beenden1->parent());
        if (!menu)
            return false;
        QMenuBar* bar = form().menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
        if (!menu->isVisible())
            return false;
        const QPoint at = menu->actionGeometry(form().Beenden1).center();
        QTest::mouseMove(menu, at);
        QTest::mouseClick(menu, Qt::LeftButton, {}, at);
        return true;
    }

private slots:
    // Hiding the main window must not end the application by itself, so the exit test's loop ends
    // only through an explicit exit call.
    void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }

    void init()
    {
        script_ = std::make_shared<Script>();
        log_ = std::make_shared<Log>();
        // Each test gets a new program whose only backend is the logging one.
        program_ = std::make_unique<test_support::ProgramFixture>(
            ftd2xx::BackendList{std::make_shared<LoggedBackend>(script_, log_)});
        form().show();
        form().activateWindow();
        // Key clicks need an active window with focus, so each test waits for it before starting.
        QVERIFY(QTest::qWaitForWindowActive(&form()));
    }

    void cleanup()
    {
        // Destroying the fixture drops the window and its dialog record before the next test.
        program_.reset();
    }

    void chosen_device_is_remembered_and_opened_data()
    {
        QTest::addColumn<Opening>("opening");
        QTest::addColumn<Choosing>("choosing");
        QTest::newRow("arrow click, keys") << Opening::ArrowClick << Choosing::Keys;
        QTest::newRow("Alt+Down, mouse") << Opening::AltDown << Choosing::Mouse;
        QTest::newRow("F4, mouse") << Opening::F4 << Choosing::Mouse;
    }

    // Runs the whole path once for each pair of opening and choosing. The opening lists both
    // devices, the choice only stores the serial, and "Verbinden" opens the device and sets up the
    // line.
    void chosen_device_is_remembered_and_opened()
    {
        QFETCH(Opening, opening);
        QFETCH(Choosing, choosing);
        script_->devices = {device_a, device_b};
        QVERIFY(!form().Button2->isEnabled());

        // The listing happens on opening: two devices give five calls, and "Verbinden" becomes
        // usable.
        QVERIFY(open_picker(opening));
        QCOMPARE(take_log(), listing_of(2));
        QCOMPARE(picker_items(), QStringList({"Analysator A", "Analysator B"}));
        QCOMPARE(serial_items(), QStringList({"FTA1B2C3", "FTD4E5F6"}));
        QVERIFY(form().Button2->isEnabled());
        // Until a choice is made, the field still shows the prompt text.
        QCOMPARE(picker()->text(), QStringLiteral("Bitte Wählen"));

        QVERIFY(choose(1, choosing));
        QCOMPARE(SelectedSerial, QStringLiteral("FTD4E5F6"));
        QCOMPARE(picker()->text(), QStringLiteral("Analysator B"));
        QCOMPARE(picker()->item_index(), 1);
        QVERIFY(take_log().isEmpty());  // choosing asks the driver nothing

        click(form().Button2);
        // Open, then data characteristics 8 0 1, then baud 3000000, each logged under the serial
        // chosen at index 1.
        QCOMPARE(take_log(), Log({"open FTD4E5F6", "FTD4E5F6 data 8 0 1", "FTD4E5F6 baud 3000000"}));
        QCOMPARE(form().Label13->caption(), QStringLiteral("Status: Verbunden mit: FTD4E5F6"));
        QVERIFY(DeviceHandle != nullptr);
        QVERIFY(program_->dialogs().boxes.empty());
    }

    // The line is set up after the open, data characteristics first, each
    // setting one call; their answers do not matter to the connect.
    void connect_sets_up_the_line_data()
    {
        QTest::addColumn<FT_STATUS>("line_status");
        QTest::newRow("device answers") << FT_OK;
        QTest::newRow("line settings fail") << FT_IO_ERROR;
    }

    void connect_sets_up_the_line()
    {
        // device_status is the answer the scripted device gives to the line settings. In both rows
        // the label reports the connection and no box appears.
        QFETCH(FT_STATUS, line_status);
        script_->devices = {device_a};
        script_->device_status = line_status;
        QVERIFY(pick(0));
        // Drops the listing calls so that only the connect's own calls are compared.
        take_log();

        click(form().Button2);
        QCOMPARE(take_log(), Log({"open FTA1B2C3", "FTA1B2C3 data 8 0 1", "FTA1B2C3 baud 3000000"}));
        QCOMPARE(form().Label13->caption(), QStringLiteral("Status: Verbunden mit: FTA1B2C3"));
        // After a connect, Button1 names the device, Button2 is off, and Button3 and ComboBox2 are
        // on.
        QCOMPARE(connection_controls(),
                 QStringLiteral("Button1 on 'Verbindung zu: FTA1B2C3 trennen' | Button2 off | Button3 on | "
                                "ComboBox2 on | handle %1")
                     .arg(reinterpret_cast<quintptr>(DeviceHandle)));
        QVERIFY(DeviceHandle != nullptr);
        QVERIFY(program_->dialogs().boxes.empty());
    }

    void failed_connect_changes_only_the_label_data()
    {
        QTest::addColumn<int>("chosen");  // -1: the picker is opened and closed without choosing
        QTest::addColumn<FT_STATUS>("open_status");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("unplug");  // the device goes away between choosing and connecting
        QTest::addColumn<QString>("serial");
        QTest::newRow("device busy") << 0 << FT_DEVICE_NOT_OPENED << QString() << false << "FTA1B2C3";
        QTest::newRow("open fails otherwise") << 0 << FT_IO_ERROR << QString() << false << "FTA1B2C3";
        QTest::newRow("unplugged after choosing") << 0 << FT_OK << QString() << true << "FTA1B2C3";
        QTest::newRow("nothing chosen") << -1 << FT_OK << QString() << false << "";
        QTest::newRow("backend knows why") << 0 << FT_DEVICE_NOT_OPENED
                                           << QStringLiteral("Keine Zugriffsrechte auf das Gerät.") << false
                                           << "FTA1B2C3";
    }

    void failed_connect_changes_only_the_label()
    {
        QFETCH(int, chosen);
        QFETCH(FT_STATUS, open_status);
        QFETCH(QString, hint);
        QFETCH(bool, unplug);
        QFETCH(QString, serial);
        script_->devices = {device_a};
        script_->open_status = open_status;
        script_->open_hint = hint;
        // With chosen -1 the picker is left with Escape, so no serial is remembered and the open
        // is tried with an empty one. The log then reads "open " and the label shows failed_prefix
        // alone.
        QVERIFY(open_picker(Opening::ArrowClick));
        if (chosen >= 0)
            QVERIFY(choose(chosen, Choosing::Keys));
        else
            close_picker();
        // Unplugging after the choice shows that the connect does not list again but opens the
        // remembered serial.
        if (unplug)
            script_->devices.clear();
        take_log();
        // Snapshot of the unconnected controls, which a failed connect must leave unchanged.
        const QString before = connection_controls();
        QCOMPARE(before, QStringLiteral("Button1 off 'Verbindung trennen' | Button2 on | Button3 off | "
                                        "ComboBox2 off | handle 0"));

        click(form().Button2);
        // Exactly one call, the open; a failed open reaches no line setting.
        QCOMPARE(take_log(), Log({QStringLiteral("open ") + serial}));
        QCOMPARE(connection_controls(), before);
        // The label keeps its text; a reason the driver knows comes in one
        // plain message box, where it can be read whole.
        QCOMPARE(form().Label13->caption(), failed_prefix + serial);
        if (hint.isEmpty()) {
            QVERIFY(program_->dialogs().boxes.empty());
        } else {
            QCOMPARE(program_->dialogs().texts(), QStringList{hint});
            QCOMPARE(program_->dialogs().boxes[0].icon, tk::BoxIcon::None);
        }
    }

    // A second connect opens the newly chosen device without closing the
    // first; when it fails, the first connection's controls stay as they were.
    void second_connect_data()
    {
        QTest::addColumn<FT_STATUS>("second_open");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("disconnect_caption");
        QTest::addColumn<bool>("new_handle");
        QTest::newRow("succeeds") << FT_OK << "Status: Verbunden mit: FTD4E5F6"
                                  << "Verbindung zu: FTD4E5F6 trennen" << true;
        QTest::newRow("fails") << FT_DEVICE_NOT_OPENED << "Status: Fehler beim verbinden mit: FTD4E5F6"
                               << "Verbindung zu: FTA1B2C3 trennen" << false;
    }

    void second_connect()
    {
        QFETCH(FT_STATUS, second_open);
        QFETCH(QString, label);
        QFETCH(QString, disconnect_caption);
        QFETCH(bool, new_handle);
        script_->devices = {device_a, device_b};
        // First connection, to device A, whose handle is kept to compare with later.
        QVERIFY(connect_to(0));
        const FT_HANDLE first = DeviceHandle;
        QVERIFY(first != nullptr);
        QVERIFY(!form().Button2->isEnabled());

        // The picker stays usable while connected and enables "Verbinden" again.
        script_->open_status = second_open;
        QVERIFY(pick(1));
        QVERIFY(form().Button2->isEnabled());
        take_log();
        click(form().Button2);

        // Only a successful second open is followed by its two line settings.
        Log expected{"open FTD4E5F6"};
        if (second_open == FT_OK)
            expected << "FTD4E5F6 data 8 0 1" << "FTD4E5F6 baud 3000000";
        QCOMPARE(take_log(), expected);  // nothing closes the first device
        QCOMPARE(form().Label13->caption(), label);
        QCOMPARE(form().Button1->text(), disconnect_caption);
        QVERIFY(form().Button1->isEnabled());
        QVERIFY(form().Button3->isEnabled());
        QVERIFY(form().ComboBox2->isEnabled());
        // Button2 is turned off only by a connect that succeeded; after a failure it stays on.
        QCOMPARE(form().Button2->isEnabled(), second_open != FT_OK);
        // The handle changes only when the second open succeeds; a failure keeps device A's
        // handle.
        QCOMPARE(DeviceHandle != first, new_handle);
        QVERIFY(DeviceHandle != nullptr);
        QVERIFY(program_->dialogs().boxes.empty());
    }

    // No device: both lists stay empty and "Verbinden" keeps its state,
    // whether an earlier opening had enabled it or not.
    void empty_picker_leaves_connect_button_data()
    {
        QTest::addColumn<bool>("listed_before");
        QTest::newRow("never listed") << false;
        QTest::newRow("enabled by an earlier listing") << true;
    }

    void empty_picker_leaves_connect_button()
    {
        QFETCH(bool, listed_before);
        // Listing one device first enables "Verbinden"; the device is then taken away for the
        // empty listing.
        if (listed_before) {
            script_->devices = {device_a};
            QVERIFY(pick(0));
            script_->devices.clear();
        }
        const bool enabled = form().Button2->isEnabled();
        QCOMPARE(enabled, listed_before);
        const QString shown = picker()->text();
        take_log();

        QVERIFY(open_picker(Opening::AltDown));
        // With no devices, the listing is the count alone.
        QCOMPARE(take_log(), listing_of(0));
        QCOMPARE(picker_items(), QStringList());
        QCOMPARE(serial_items(), QStringList());
        QCOMPARE(form().Button2->isEnabled(), enabled);
        // The shown text is whatever an earlier choice left, or the initial text.
        QCOMPARE(picker()->text(), shown);
    }

    // Every opening rebuilds both lists from the devices attached now; the
    // shown text and the remembered serial number stay until the next choice.
    void reopened_picker_rebuilds_both_lists_data()
    {
        QTest::addColumn<Devices>("first");
        QTest::addColumn<Devices>("second");
        QTest::newRow("same devices") << Devices{device_a, device_b} << Devices{device_a, device_b};
        QTest::newRow("one unplugged") << Devices{device_a, device_b} << Devices{device_b};
        QTest::newRow("one plugged in") << Devices{device_a} << Devices{device_a, device_b, device_c};
    }

    void reopened_picker_rebuilds_both_lists()
    {
        QFETCH(Devices, first);
        QFETCH(Devices, second);
        script_->devices = first;
        // Device A, first in every row, is chosen from the first listing; the devices then change
        // before the reopenings.
        QVERIFY(pick(0));
        script_->devices = second;
        take_log();

        for (int opening = 0; opening < 2; ++opening) {
            // Two openings in a row, by the arrow and by F4, each with its own listing of the
            // current devices. For "one plugged in" that is count plus three description and
            // serial pairs.
            QVERIFY(open_picker(opening == 0 ? Opening::ArrowClick : Opening::F4));
            QCOMPARE(take_log(), listing_of(int(second.size())));
            QStringList descriptions, serials;
            for (const Script::Entry& entry : second) {
                descriptions << QString::fromLatin1(entry.description);
                serials << QString::fromLatin1(entry.serial);
            }
            QCOMPARE(picker_items(), descriptions);
            QCOMPARE(serial_items(), serials);
            QCOMPARE(picker()->text(), QStringLiteral("Analysator A"));
            // Also where the first entry's description equals the shown text:
            // the field losing the focus to the list chooses nothing.
            QCOMPARE(picker()->item_index(), -1);
            close_picker();
            // Closing the list without a choice keeps device A's serial, even in the row where A
            // is no longer listed.
            QCOMPARE(SelectedSerial, QStringLiteral("FTA1B2C3"));
        }
    }

    // Two analysers of one kind may share their description. Opening the
    // picker again and leaving it without a choice keeps the one chosen.
    void reopening_without_choice_keeps_the_serial_data()
    {
        QTest::addColumn<Devices>("devices");
        QTest::newRow("distinct descriptions") << Devices{device_a, device_b};
        // The second row gives device B's serial under device A's description, so both entries
        // read "Analysator A".
        QTest::newRow("same description") << Devices{device_a, {device_b.serial, device_a.description}};
    }

    void reopening_without_choice_keeps_the_serial()
    {
        QFETCH(Devices, devices);
        script_->devices = devices;
        QVERIFY(pick(1));
        QCOMPARE(SelectedSerial, QStringLiteral("FTD4E5F6"));

        QVERIFY(open_picker(Opening::ArrowClick));
        close_picker();
        // The serial stays device B's, even when the shown text would match entry 0 as well.
        QCOMPARE(SelectedSerial, QStringLiteral("FTD4E5F6"));
        take_log();
        click(form().Button2);
        // Only the first call is compared: the open must name device B.
        QCOMPARE(take_log().value(0), QStringLiteral("open FTD4E5F6"));
    }

    // After a disconnect the device is still listed, but connecting again
    // needs another opening of the picker; without a new choice it reconnects
    // to the same device.
    void disconnect_then_reconnect()
    {
        script_->devices = {device_a, device_b};
        QVERIFY(connect_to(1));
        const FT_HANDLE opened = DeviceHandle;
        take_log();

        // Button1 is the disconnect button; it closes device B and makes no other call.
        click(form().Button1);
        QCOMPARE(take_log(), Log({"FTD4E5F6 close"}));
        QCOMPARE(form().Label13->caption(), QStringLiteral("Status: Nicht verbunden"));
        QCOMPARE(connection_controls(),
                 QStringLiteral("Button1 off 'Verbindung trennen' | Button2 off | Button3 off | ComboBox2 off | "
                                "handle %1")
                     .arg(reinterpret_cast<quintptr>(opened)));  // a close leaves the handle

        QVERIFY(open_picker(Opening::ArrowClick));
        close_picker();
        // Reopening the picker, without choosing, is what enables "Verbinden" again; it then
        // reconnects to the remembered device B.
        QVERIFY(form().Button2->isEnabled());
        take_log();
        click(form().Button2);
        QCOMPARE(take_log(), Log({"open FTD4E5F6", "FTD4E5F6 data 8 0 1", "FTD4E5F6 baud 3000000"}));
        QCOMPARE(form().Label13->caption(), QStringLiteral("Status: Verbunden mit: FTD4E5F6"));
        // The new open gives a new handle.
        QVERIFY(DeviceHandle != opened);
        QVERIFY(program_->dialogs().boxes.empty());
    }

    // "Beenden" closes the device first, whatever the handle holds, then the
    // message loop ends with exit code 0. A close of handle 0 or of a closed
    // handle reaches no device; the layer's error report, switched on for
    // this test, shows that the close was still made.
    void exit_command_closes_then_ends_data()
    {
        QTest::addColumn<bool>("connect_first");
        QTest::addColumn<bool>("disconnect");
        QTest::addColumn<Log>("calls");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("handle_zero");
        const QStringList invalid{"FT_Close - Invalid Handle..."};
        QTest::newRow("never connected") << false << false << Log() << invalid << true;
        QTest::newRow("connected") << true << false << Log({"FTA1B2C3 close"}) << QStringList() << false;
        // After a disconnect the handle is not zero, so handle_zero tells this row apart from the
        // never-connected one.
        QTest::newRow("after a disconnect") << true << true << Log() << invalid << false;
    }

    void exit_command_closes_then_ends()
    {
        QFETCH(bool, connect_first);
        QFETCH(bool, disconnect);
        QFETCH(Log, calls);
        QFETCH(QStringList, boxes);
        QFETCH(bool, handle_zero);
        script_->devices = {device_a};
        if (connect_first)
            QVERIFY(connect_to(0));
        if (disconnect)
            click(form().Button1);
        take_log();
        // Switched on only after the setup, so that only the close made by the exit command can
        // produce a report box.
        ErrorReportEnabled = true;

        bool chosen = false;
        // Runs once exec below has started, because an exit asked for before the loop runs would
        // not end it.
        QTimer::singleShot(0, this, [&] { chosen = choose_exit_command(); });
        QTimer watchdog;  // ends the loop only if "Beenden" did not
        watchdog.setSingleShot(true);
        // Exit code 99 marks a loop that "Beenden" did not end, so the test fails on the code
        // instead of hanging.
        connect(&watchdog, &QTimer::timeout, this, [] { QCoreApplication::exit(99); });
        watchdog.start(10000);
        const int exit_code = QCoreApplication::exec();
        // Switched off before any check, since a failing check returns at once.
        ErrorReportEnabled = false;

        QVERIFY(chosen);
        QCOMPARE(exit_code, 0);
        QVERIFY(!form().isVisible());
        QCOMPARE(take_log(), calls);
        QCOMPARE(program_->dialogs().texts(), boxes);
        for (const auto& box : program_->dialogs().boxes) {  // the device layer's report, as the window shows it
            QCOMPARE(box.caption, QStringLiteral("Fehler"));
            QCOMPARE(box.icon, tk::BoxIcon::Stop);
        }
        // The handle is zero only when nothing was ever opened; a close does not clear it.
        QCOMPARE(DeviceHandle == nullptr, handle_zero);
    }
};

// A full application, since the tests show and click real widgets.
QTEST_MAIN(TestConnection)
#include "connection_test.moc"
