// The main window with a real analyser: FTDI bridges emulated at the USB level
// under unchanged libusb and libftdi1, reached through the program's libftdi1
// backend and D2XXUnit. Runs under umockdev's preload.
#include "tests/support/ftdi_bridge/emulated_usb_bus.h"
#include "tests/support/observed_backend.h"
#include "tests/support/program_fixture.h"

#include "device/capture.h"
#include "device/d2xx_unit.h"
#include "device/ftd2xx/libftdi_backend.h"
#include "display/sample_buffer.h"
#include "files/interchange.h"
#include "shell/continuous_recording.h"
#include "shell/main_window.h"
#include "shell/program.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"
#include "toolkit/overlay.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

using usb_emulation::EmulatedUsbBus;

namespace {

constexpr int chunk = 10000;

// Where the counter's bytes stop following each other in buffer positions
// 1 .. count, or -1 when every byte is the one before plus one.
int first_gap(int count)
{
    for (int p = 2; p <= count; ++p) {
        if (SampleBuffer[p] != std::uint8_t(SampleBuffer[p - 1] + 1))
            return p;
    }
    return -1;
}

// A source for triggers on channel 8 (bit 7): bits 0-6 count, bit 7 stays at
// the level before the wanted edge until byte `edge`, then toggles every
// `period` bytes (a multiple of 128, so each edge sample counts from 0).
constexpr std::int64_t edge_period = 128 * 64;  // 30 ms of the line

std::uint8_t after_edge(std::int64_t m, bool rising)
{
    const bool toggled = (m / edge_period) & 1;
    return std::uint8_t((m & 0x7f) | ((toggled != rising) ? 0x80 : 0x00));
}

usb_emulation::ByteSource edge_source(std::int64_t edge, bool rising)
{
    usb_emulation::ByteSource source;
    source.trigger_firmware = true;
    source.byte_at = [edge, rising](std::uint64_t n) {
        const auto i = static_cast<std::int64_t>(n);
        if (i < edge)
            return std::uint8_t((i & 0x7f) | (rising ? 0x00 : 0x80));
        return after_edge(i - edge, rising);
    };
    return source;
}

// Position of the first sample of 1..count that is not the one after the
// edge it should be, or -1.
int first_off_edge(int count, bool rising)
{
    for (int p = 1; p <= count; ++p) {
        if (SampleBuffer[p] != after_edge(p - 1, rising))
            return p;
    }
    return -1;
}

void hover(QWidget* widget, QPoint at)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

}  // namespace

class TestWindowOnBridges : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatedUsbBus> bus_;
    std::unique_ptr<test_support::ProgramFixture> program_;
    std::shared_ptr<ReadLog> log_;
    ManualClock unused_clock_;

    TForm1& form() { return program_->main(); }

    // The program's backend for real bridges, with every read watched.
    void use_bridges(std::size_t queue_bytes = ftd2xx::default_receive_queue_bytes)
    {
        log_ = std::make_shared<ReadLog>();
        log_->clock = &unused_clock_;
        ft_set_backends({std::make_shared<ObservedBackend>(ftd2xx::make_libftdi_backend(queue_bytes), log_)});
    }

    // Opens the picker, chooses the entry of `serial` and presses "Verbinden".
    bool connect_to(const QString& serial)
    {
        form().ComboBox1DropDown();
        for (int i = 0; i < form().ListBox1->count(); ++i) {
            if (form().ListBox1->item_text(i) == serial)
                form().ComboBox1->user_choose(i);
        }
        form().Button2->click();
        return form().Button3->isEnabled();
    }

    void set_sample_count(int count)
    {
        const auto* at = std::find(std::begin(sample_count_choices), std::end(sample_count_choices), count);
        form().ComboBox2->user_choose(static_cast<int>(at - std::begin(sample_count_choices)));
    }

    // Runs `action` when the capture under way next lets the window handle input.
    void at_next_boundary(std::function<void()> action)
    {
        QMetaObject::invokeMethod(&form(), std::move(action), Qt::QueuedConnection);
    }

    // What "Signale Speichern" writes now, read back: positions 0..512000.
    std::vector<std::uint8_t> saved_through_the_menu()
    {
        QTemporaryDir folder;
        const QString name = folder.filePath(QStringLiteral("burst"));
        program_->dialogs().file_answers = {name};
        form().SignaleSpeichern1->trigger();
        std::vector<std::uint8_t> saved(sample_buffer_size, 0xcc);
        form().LoadFromFile(saved.data(), name + QStringLiteral(".sgf"));
        return saved;
    }

    // The burst holds exactly `count` samples: the saved file has the
    // buffer's positions 1..count and zeros after them, never an earlier burst.
    void verify_saved_burst(int count)
    {
        const std::vector<std::uint8_t> saved = saved_through_the_menu();
        QVERIFY(std::equal(saved.begin() + 1, saved.begin() + 1 + count, SampleBuffer + 1));
        const auto stale = std::find_if(saved.begin() + 1 + count, saved.end(), [](std::uint8_t b) { return b != 0; });
        QVERIFY2(stale == saved.end(), qPrintable(QStringLiteral("position %1 holds 0x%2")
                                                       .arg(stale - saved.begin())
                                                       .arg(stale == saved.end() ? 0 : *stale, 2, 16)));
    }

    // The texts a user sees: labels shown inside the window's client area
    // (the log below it is not among them).
    QStringList visible_texts()
    {
        QStringList texts;
        for (const QLabel* label : form().client()->findChildren<QLabel*>()) {
            if (label->isVisible() && form().client()->rect().contains(label->geometry()))
                texts << label->text();
        }
        return texts;
    }

    QStringList event_texts(int device)
    {
        QStringList texts;
        for (const auto& event : bus_->events(device))
            texts << event.text();
        return texts;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(EmulatedUsbBus::preloaded(), "run under umockdev-wrapper");
        qApp->setQuitOnLastWindowClosed(false);
    }

    void init()
    {
        bus_ = std::make_unique<EmulatedUsbBus>();
        program_ = std::make_unique<test_support::ProgramFixture>();
        form().show();
    }

    void cleanup()
    {
        program_.reset();  // closes what is open before the bridges go
        QVERIFY(bus_->wait_until_closed());
        bus_.reset();
    }

    void lists_every_interface()
    {
        bus_->add_ft232r(QStringLiteral("ZVA00001"), QStringLiteral("Logik-Analysator"));
        bus_->add_ft2232h(QStringLiteral("ZVB00002"), QStringLiteral("Dual RS232-HS"));
        use_bridges();

        form().ComboBox1DropDown();

        // In the bus's order; each description beside its own serial number.
        QStringList entries;
        for (int i = 0; i < form().ComboBox1->item_count(); ++i)
            entries << form().ComboBox1->item_text(i) + QLatin1Char('|') + form().ListBox1->item_text(i);
        entries.sort();
        QCOMPARE(entries, (QStringList{"Dual RS232-HS A|ZVB00002A", "Dual RS232-HS B|ZVB00002B",
                                       "Logik-Analysator|ZVA00001"}));
        QCOMPARE(form().ListBox1->count(), 3);
        QVERIFY(form().Button2->isEnabled());
    }

    // "Verbinden" opens the chosen interface and sets its line in the
    // described order; "Verbindung trennen" gives it back to the serial driver.
    void connect_sets_up_the_line_data()
    {
        QTest::addColumn<bool>("dual");
        QTest::addColumn<int>("interface");
        QTest::addColumn<QString>("serial");
        QTest::newRow("FT232R") << false << 0 << "ZVA00001";
        QTest::newRow("FT2232H, interface B") << true << 1 << "ZVB00002B";
    }

    void connect_sets_up_the_line()
    {
        QFETCH(bool, dual);
        QFETCH(int, interface);
        QFETCH(QString, serial);
        const int single = bus_->add_ft232r(QStringLiteral("ZVA00001"), QStringLiteral("Logik-Analysator"));
        const int pair = bus_->add_ft2232h(QStringLiteral("ZVB00002"), QStringLiteral("Dual RS232-HS"));
        const int device = dual ? pair : single;
        use_bridges();

        QVERIFY(connect_to(serial));

        QCOMPARE(form().Label13->caption(), QStringLiteral("Status: Verbunden mit: ") + serial);
        const usb_emulation::LineState line = bus_->line_state(device, interface);
        QCOMPARE(line.baud_rate, 3000000);
        QCOMPARE(line.data_bits, 8);
        QCOMPARE(line.parity, usb_emulation::Parity::Odd);
        QCOMPARE(line.stop_bits, usb_emulation::StopBits::One);
        QVERIFY(!bus_->kernel_driver_attached(device, interface));
        const QStringList events = event_texts(device);
        const QString channel(QChar(u'A' + interface));
        // The last settings (exact matches), after those libftdi makes when it opens.
        const auto data = events.lastIndexOf(QRegularExpression(channel + " SET_DATA .*"));
        const auto baud = events.lastIndexOf(QRegularExpression(channel + " SET_BAUD_RATE .*"));
        QVERIFY2(data >= 0 && baud > data, qPrintable(events.join('\n')));
        QVERIFY2(program_->dialogs().boxes.empty(), qPrintable(program_->dialogs().texts().join('|')));

        form().Button1->click();
        QVERIFY(bus_->wait_until_closed());
        QVERIFY(bus_->kernel_driver_attached(device, interface));
        QCOMPARE(form().Label13->caption(), QStringLiteral("Status: Nicht verbunden"));
    }

    void wrong_serial_is_not_found()
    {
        bus_->add_ft232r(QStringLiteral("ZVA00001"));
        use_bridges();
        form().ComboBox1DropDown();
        SelectedSerial = QStringLiteral("ZVA00009");

        form().Button2->click();

        QCOMPARE(form().Label13->caption(), QStringLiteral("Status: Fehler beim verbinden mit: ZVA00009"));
        QVERIFY(!form().Button3->isEnabled());
        QVERIFY(program_->dialogs().boxes.empty());
        QCOMPARE(LastIoStatus, FT_OK);
    }

    // Without the udev rule an ordinary user cannot open the bridge: it is
    // listed as without access, and opening it says why.
    void access_refused()
    {
        const int bridge = bus_->add_ft232r(QStringLiteral("ZVA00001"));
        bus_->deny_access(bridge);
        int report[2];
        QCOMPARE(::pipe(report), 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(report[0]);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            ft_set_backends({ftd2xx::make_libftdi_backend()});
            GetFTDeviceCount();
            GetFTDeviceDescription(0);
            const QByteArray description = DeviceString;
            const FT_STATUS status = Open_USB_Device_By_Serial_Number(QByteArray());
            const QByteArray text = QByteArray::number(DeviceCount) + '\n' + description + '\n'
                                  + QByteArray::number(status) + '\n' + ft_last_open_failure_hint().toUtf8();
            [[maybe_unused]] const auto written = ::write(report[1], text.constData(), std::size_t(text.size()));
            ::_exit(0);
        }
        ::close(report[1]);
        QByteArray answer;
        char buffer[512];
        for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
            answer.append(buffer, n);
        ::close(report[0]);
        int child_status = 0;
        ::waitpid(child, &child_status, 0);
        QVERIFY(WIFEXITED(child_status) && WEXITSTATUS(child_status) == 0);

        const QList<QByteArray> lines = answer.split('\n');
        QVERIFY2(lines.size() >= 4, answer.constData());
        QCOMPARE(lines[0], QByteArray("1"));
        QCOMPARE(QString::fromLatin1(lines[1]), QStringLiteral("USB-Gerät 0403:6001 ohne Zugriff"));
        QVERIFY(lines[2] != QByteArray("0"));
        QVERIFY2(answer.contains("Kein Zugriff auf das USB-Gerät") && answer.contains("60-zelvorant.rules"),
                 answer.constData());
    }

    // The transmit purge reaches the chip before the command, and nothing
    // purges after it. On the counter the edge (bit 2 rising) comes within
    // 8 samples, before the analyser's silence can show: the bytes from
    // before the command cannot be told apart, so the log says how many may
    // lead the edge; from the edge on the stream has no gap.
    void trigger_command_after_the_purges()
    {
        const int bridge = bus_->add_ft232r(QStringLiteral("ZVA00001"));
        usb_emulation::ByteSource source = usb_emulation::counter_source();
        source.trigger_firmware = true;
        bus_->set_source(bridge, 0, source);
        use_bridges();
        QVERIFY(connect_to(QStringLiteral("ZVA00001")));
        set_sample_count(10000);
        form().ComboBox3->user_choose(2);  // "Kanal 3": bit 2 of the counter
        form().CheckBox1->setChecked(true);
        bus_->clear_events(bridge);

        form().Button4->click();

        QVERIFY2(program_->dialogs().boxes.empty(), qPrintable(program_->dialogs().texts().join('|')));
        QStringList traffic;
        for (const QString& text : event_texts(bridge)) {
            if (text.contains(QLatin1String(" RESET ")) || text.contains(QLatin1String("bulk-out")))
                traffic << text;
        }
        QCOMPARE(traffic, (QStringList{"A RESET value=0x0001 index=0x0001", "A bulk-out 41 01 03"}));
        QCOMPARE(bus_->received_bytes(bridge, 0), QByteArray("\x41\x01\x03", 3));
        const QStringList lines = form().Memo1->lines();
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[1], lead_note(4096 + 256));
        // Seen in the window, not only in the log, and marked in the read-out.
        const QString note = QStringLiteral("Hinweis: Bis zu 4352 Samples am Anfang können vor der Flanke liegen");
        QVERIFY2(visible_texts().contains(note), qPrintable(visible_texts().join('|')));
        QCOMPARE(form().capture_status_line->toolTip(), lead_note(4096 + 256));
        const QString mark = QStringLiteral(" | evtl. vor der Flanke");
        hover(form().lane_area, QPoint(0, 10));
        QVERIFY2(form().read_out_line->caption().endsWith(mark), qPrintable(form().read_out_line->caption()));
        hover(form().lane_area, QPoint(form().lane_area->width() - 1, 10));
        QVERIFY(!form().read_out_line->caption().endsWith(mark));
        const int jump = first_gap(10000);
        if (jump >= 0) {
            QVERIFY2(jump <= 4096 + 256 + 1, qPrintable(QString::number(jump)));
            QCOMPARE(SampleBuffer[jump] & 7, 4);  // the first sample with bit 2 high
            for (int p = jump + 1; p <= 10000; ++p)
                QCOMPARE(SampleBuffer[p], std::uint8_t(SampleBuffer[p - 1] + 1));
        }
    }

    // A triggered burst starts on its edge: position 1 is the first sample
    // at the new level and the rest follows without a gap, on every chip and
    // interface, right after connecting and after an earlier capture, for an
    // edge soon after arming and one 200 ms later, rising and falling. The
    // analyser streams before the command, so bytes from before it are on
    // their way in every case.
    void triggered_burst_starts_on_its_edge_data()
    {
        QTest::addColumn<bool>("dual");
        QTest::addColumn<int>("interface");
        QTest::addColumn<bool>("after_capture");
        QTest::addColumn<int>("edge_ms");
        QTest::addColumn<bool>("rising");
        const struct {
            const char* name;
            bool dual;
            int interface;
        } chips[] = {{"FT232R", false, 0}, {"FT2232H A", true, 0}, {"FT2232H B", true, 1}};
        for (const auto& chip : chips) {
            for (const bool after : {false, true}) {
                for (const int edge_ms : {30, 200}) {
                    for (const bool rising : {true, false}) {
                        const QString name = QStringLiteral("%1, %2, edge after %3 ms, %4")
                                                 .arg(QLatin1String(chip.name))
                                                 .arg(after ? QStringLiteral("after a capture")
                                                            : QStringLiteral("right after connecting"))
                                                 .arg(edge_ms)
                                                 .arg(rising ? QStringLiteral("rising") : QStringLiteral("falling"));
                        QTest::newRow(qPrintable(name)) << chip.dual << chip.interface << after << edge_ms << rising;
                    }
                }
            }
        }
    }

    void triggered_burst_starts_on_its_edge()
    {
        QFETCH(bool, dual);
        QFETCH(int, interface);
        QFETCH(bool, after_capture);
        QFETCH(int, edge_ms);
        QFETCH(bool, rising);
        const int bridge = dual ? bus_->add_ft2232h(QStringLiteral("ZVB00002"))
                                : bus_->add_ft232r(QStringLiteral("ZVA00001"));
        usb_emulation::ByteSource streaming = usb_emulation::counter_source();
        streaming.trigger_firmware = true;
        bus_->set_source(bridge, interface, streaming);
        use_bridges();
        QVERIFY(connect_to(dual ? QStringLiteral("ZVB00002") + QChar(u'A' + interface) : QStringLiteral("ZVA00001")));
        set_sample_count(10000);
        if (after_capture) {
            form().Button3->click();
            QCOMPARE(FillPosition, 10000);
        }
        form().ComboBox3->user_choose(7);  // "Kanal 8": bit 7
        form().CheckBox1->setChecked(rising);
        const std::int64_t edge = std::int64_t(usb_emulation::default_bytes_per_second * edge_ms / 1000);
        bus_->set_source(bridge, interface, edge_source(edge, rising));

        form().Button4->click();

        QVERIFY2(program_->dialogs().boxes.empty(), qPrintable(program_->dialogs().texts().join('|')));
        QCOMPARE(FillPosition, 10000);
        const QStringList lines = form().Memo1->lines();
        QCOMPARE(lines.size(), after_capture ? 2 : 1);  // timing lines, no note on the edge
        const int off = first_off_edge(10000, rising);
        QVERIFY2(off < 0, qPrintable(QStringLiteral("position %1 holds 0x%2, expected 0x%3")
                                         .arg(off)
                                         .arg(SampleBuffer[std::max(off, 0)], 2, 16, QChar('0'))
                                         .arg(after_edge(off - 1, rising), 2, 16, QChar('0'))));
    }

    // Positions 1..N are the N samples received: the first and the last one
    // of a burst are received bytes, in the window's buffer and in the file
    // it saves.
    void burst_positions_are_the_received_samples()
    {
        const int bridge = bus_->add_ft232r(QStringLiteral("ZVA00001"));
        bus_->set_source(bridge, 0, usb_emulation::counter_source());
        use_bridges();
        QVERIFY(connect_to(QStringLiteral("ZVA00001")));
        set_sample_count(10000);
        std::memset(SampleBuffer, 0xee, sample_buffer_size);

        form().Button3->click();

        QCOMPARE(first_gap(10000), -1);
        QCOMPARE(SampleBuffer[0], std::uint8_t(0xee));  // not written
        QCOMPARE(SampleBuffer[10001], std::uint8_t(0));
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("burst.sgf"));
        form().SaveToFile(SampleBuffer, file);
        std::vector<std::uint8_t> saved(sample_buffer_size, 0);
        form().LoadFromFile(saved.data(), file);
        QVERIFY(std::equal(saved.begin() + 1, saved.begin() + 10001, SampleBuffer + 1));
    }

    // A fault injected at a chosen byte: every byte before it is stored, the
    // capture ends with the fault's own German error where it is reached,
    // and nothing from after it is stored as good.
    void fault_at_a_chosen_byte_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("box");
        using Fault = usb_emulation::ByteSource::Fault;
        const QString prefix = QStringLiteral("Aufzeichnung abgebrochen: Daten ");
        QTest::newRow("gap") << int(Fault::Gap)
                             << prefix + "gingen verloren (der Empfangspuffer ist übergelaufen), "
                                         "die Aufzeichnung wäre lückenhaft.";
        QTest::newRow("parity") << int(Fault::Parity)
                                << prefix + "kamen verfälscht an (Paritätsfehler), die Aufzeichnung wäre fehlerhaft.";
        QTest::newRow("framing") << int(Fault::Framing)
                                 << prefix + "kamen verfälscht an (Rahmenfehler, ein Stoppbit fehlte), "
                                             "die Aufzeichnung wäre fehlerhaft.";
        QTest::newRow("break") << int(Fault::Break)
                               << prefix + "kamen verfälscht an (Break, die Leitung lag auf Low), "
                                           "die Aufzeichnung wäre fehlerhaft.";
    }

    void fault_at_a_chosen_byte()
    {
        QFETCH(int, kind);
        QFETCH(QString, box);
        const int bridge = bus_->add_ft232r(QStringLiteral("ZVA00001"));
        // Armed on channel 8 of a source whose first rising edge is byte
        // 100000; the fault lies 25,001 bytes after the edge, inside the
        // third chunk.
        const std::int64_t edge = 100000;
        usb_emulation::ByteSource source = edge_source(edge, true);
        source.faults.push_back({usb_emulation::ByteSource::Fault(kind), edge + 25000, 500});
        bus_->set_source(bridge, 0, source);
        use_bridges();
        QVERIFY(connect_to(QStringLiteral("ZVA00001")));
        set_sample_count(50000);
        form().ComboBox3->user_choose(7);
        form().CheckBox1->setChecked(true);
        std::memset(SampleBuffer, 0xee, sample_buffer_size);  // an earlier, longer burst

        form().Button4->click();

        QCOMPARE(program_->dialogs().texts(), QStringList{box});
        // The two chunks before it and the 5000 bytes the third read brought.
        QCOMPARE(FillPosition, 25000);
        QCOMPARE(first_off_edge(25000, true), -1);
        QVERIFY(form().Memo1->lines().isEmpty());
        QVERIFY(visible_texts().contains(QStringLiteral("Aufzeichnung abgebrochen nach 25000 Samples")));
        verify_saved_burst(25000);
    }

    // A whole burst arrives, every byte in order, also when the window does
    // not read for 300 ms in the middle of it.
    void capture_with_a_paused_window()
    {
        const int bridge = bus_->add_ft232r(QStringLiteral("ZVA00001"));
        bus_->set_source(bridge, 0, usb_emulation::counter_source());
        use_bridges();
        QVERIFY(connect_to(QStringLiteral("ZVA00001")));
        set_sample_count(400000);
        log_->before_read = [&](int index) {
            if (index == 20)
                at_next_boundary([] { QThread::msleep(300); });
        };
        // The chip dropped what it had before the program opened it.
        const std::uint64_t dropped_before = bus_->counters(bridge, 0).dropped;

        form().Button3->click();

        QVERIFY2(program_->dialogs().boxes.empty(), qPrintable(program_->dialogs().texts().join('|')));
        QCOMPARE(FillPosition, 400000);
        QCOMPARE(form().Label14->caption(), QStringLiteral("Saved: 400000"));
        QCOMPARE(first_gap(400000), -1);
        QCOMPARE(bus_->counters(bridge, 0).dropped, dropped_before);
        QCOMPARE(form().Memo1->lines().size(), 1);
    }

    // Each way of losing bytes ends the capture with its own German error,
    // nothing stored past it, and the window lives on.
    void data_loss_ends_the_capture_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("box");
        const QString lost = QStringLiteral(
            "Aufzeichnung abgebrochen: Daten gingen verloren (der Empfangspuffer ist übergelaufen), "
            "die Aufzeichnung wäre lückenhaft.");
        QTest::newRow("the chip's overrun flag") << "overrun" << lost;
        QTest::newRow("the receive queue full") << "full queue" << lost;
        QTest::newRow("unplugged") << "unplug"
                                   << "Aufzeichnung abgebrochen: Das Gerät antwortet nicht mehr "
                                      "(getrennt oder ausgesteckt?)";
        QTest::newRow("cancelled with Esc") << "cancel" << QString();
        QTest::newRow("disconnected") << "disconnect" << "Aufzeichnung abgebrochen: Es ist kein Gerät verbunden.";
    }

    void data_loss_ends_the_capture()
    {
        QFETCH(QString, way);
        QFETCH(QString, box);
        const int bridge = bus_->add_ft232r(QStringLiteral("ZVA00001"));
        bus_->set_source(bridge, 0, usb_emulation::counter_source());
        // 64 KiB fill in a quarter of a second.
        use_bridges(way == QLatin1String("full queue") ? 64 * 1024 : ftd2xx::default_receive_queue_bytes);
        QVERIFY(connect_to(QStringLiteral("ZVA00001")));
        set_sample_count(400000);
        log_->before_read = [&](int index) {
            if (index != 5)
                return;
            if (way == QLatin1String("overrun"))
                bus_->force_overrun(bridge, 0);
            else if (way == QLatin1String("unplug"))
                bus_->unplug(bridge);
            else if (way == QLatin1String("cancel"))
                QCoreApplication::postEvent(form().windowHandle(),
                                            new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
            else if (way == QLatin1String("disconnect"))
                form().Button1->click();
            else
                QThread::msleep(500);
        };
        std::memset(SampleBuffer, 0xee, sample_buffer_size);  // an earlier, longer burst

        form().Button3->click();

        QCOMPARE(program_->dialogs().texts(), box.isEmpty() ? QStringList() : QStringList{box});
        QVERIFY(FillPosition >= 4 * chunk && FillPosition < 400000);
        QCOMPARE(first_gap(FillPosition), -1);
        const QString status = cancel_line(FillPosition);
        QCOMPARE(form().Memo1->lines(), box.isEmpty() ? QStringList{status} : QStringList());
        QVERIFY2(visible_texts().contains(status), qPrintable(visible_texts().join('|')));
        QVERIFY(form().isVisible());
        verify_saved_burst(FillPosition);
    }

    // A shorter capture after a longer one: nothing of the longer one stays
    // behind the burst, in the buffer or in the file a save writes.
    void shorter_capture_leaves_nothing_behind()
    {
        const int bridge = bus_->add_ft232r(QStringLiteral("ZVA00001"));
        bus_->set_source(bridge, 0, usb_emulation::counter_source());
        use_bridges();
        QVERIFY(connect_to(QStringLiteral("ZVA00001")));
        set_sample_count(400000);
        form().Button3->click();
        QCOMPARE(FillPosition, 400000);
        set_sample_count(10000);

        form().Button3->click();

        QVERIFY2(program_->dialogs().boxes.empty(), qPrintable(program_->dialogs().texts().join('|')));
        QCOMPARE(FillPosition, 10000);
        QCOMPARE(first_gap(10000), -1);
        QVERIFY(visible_texts().contains(form().Memo1->lines().last()));  // the timing line
        verify_saved_burst(10000);
    }

    // While bytes trickle in (300 a second, a chunk every half minute) the
    // window still looks at its input between them: Esc ends the capture
    // long before the chunk could be complete, keeping what came.
    void cancel_while_bytes_trickle_in()
    {
        const int bridge = bus_->add_ft232r(QStringLiteral("ZVA00001"));
        bus_->set_source(bridge, 0, usb_emulation::counter_source(300));
        use_bridges();
        QVERIFY(connect_to(QStringLiteral("ZVA00001")));
        set_sample_count(10000);
        QTimer::singleShot(300, &form(), [this] {
            QCoreApplication::postEvent(form().windowHandle(),
                                        new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        });
        QElapsedTimer clock;
        clock.start();

        form().Button3->click();

        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        // The bytes that came before the cancel are the burst.
        QVERIFY(FillPosition > 0 && FillPosition < 1000);
        QCOMPARE(first_gap(FillPosition), -1);
        QCOMPARE(form().Memo1->lines(), QStringList{cancel_line(FillPosition)});
        QVERIFY(program_->dialogs().boxes.empty());
    }

    // A change of the modem lines during arming makes the chip send a packet
    // without data while bytes from before the command are still on their
    // way: the burst still starts on its edge, or says it may not.
    void modem_change_while_armed_data()
    {
        QTest::addColumn<double>("toggle_ms");
        QTest::newRow("with the command") << 0.0;
        QTest::newRow("0.1 ms after it") << 0.1;
        QTest::newRow("1 ms after it") << 1.0;
    }

    void modem_change_while_armed()
    {
        QFETCH(double, toggle_ms);
        const int bridge = bus_->add_ft232r(QStringLiteral("ZVA00001"));
        usb_emulation::ByteSource streaming = usb_emulation::counter_source();
        streaming.trigger_firmware = true;
        bus_->set_source(bridge, 0, streaming);
        use_bridges();
        QVERIFY(connect_to(QStringLiteral("ZVA00001")));
        set_sample_count(10000);
        form().ComboBox3->user_choose(7);
        form().CheckBox1->setChecked(true);
        usb_emulation::ByteSource source = edge_source(std::int64_t(usb_emulation::default_bytes_per_second / 5), true);
        source.modem_toggle_ms = toggle_ms;
        bus_->set_source(bridge, 0, source);

        form().Button4->click();

        QVERIFY2(program_->dialogs().boxes.empty(), qPrintable(program_->dialogs().texts().join('|')));
        QCOMPARE(FillPosition, 10000);
        const QStringList lines = form().Memo1->lines();
        const bool noted = lines.size() == 2 && lines[1].startsWith(QLatin1String("Hinweis:"));
        const int off = first_off_edge(10000, true);
        QVERIFY2(off < 0 || noted, qPrintable(QStringLiteral("position %1 holds 0x%2 and nothing says so")
                                                  .arg(off)
                                                  .arg(SampleBuffer[std::max(off, 0)], 2, 16, QChar('0'))));
    }

    // An unplug while connected and idle shows at once, not only at the
    // next capture: the status says so and the device is closed.
    // "Daueraufzeichnung..." ends at a gap the bridge reports: the file is
    // complete with every sample before it, in order, and the box says where.
    void long_recording_ends_at_a_loss()
    {
        const int bridge = bus_->add_ft232r(QStringLiteral("ZVA00001"));
        usb_emulation::ByteSource source = usb_emulation::counter_source();
        source.faults.push_back({usb_emulation::ByteSource::Fault::Gap, 150000, 500});
        bus_->set_source(bridge, 0, source);
        use_bridges();
        QVERIFY(connect_to(QStringLiteral("ZVA00001")));
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("lang.sr"));
        QTimer::singleShot(0, this, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            QVERIFY(dialog);
            QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("Path")), path);
            QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });

        form().recording_command->trigger();

        QByteArray recorded;
        stream_burst(path, InterchangeFormat::Sigrok, analyser_rate_hz,
                     [&](const Burst&, const std::uint8_t* block, qsizetype count) {
                         recorded.append(reinterpret_cast<const char*>(block), count);
                     });
        QVERIFY(recorded.size() > 1000 && recorded.size() < 150000);
        for (qsizetype k = 1; k < recorded.size(); ++k)
            QCOMPARE(std::uint8_t(recorded[k]), std::uint8_t(recorded[0] + k));
        // The source's byte 150000 is the first one lost.
        QCOMPARE((std::uint8_t(recorded[0]) + recorded.size()) % 256, 150000 % 256);
        const QString text = QStringLiteral(
            "Aufzeichnung abgebrochen: Daten gingen verloren (der Empfangspuffer ist übergelaufen), die Aufzeichnung "
            "wäre lückenhaft. Die Aufzeichnung endet vor Sample %1 (nach 0:00); %2 ist vollständig und hält die %3 "
            "Samples davor").arg(recorded.size() + 1).arg(path).arg(recorded.size());
        QCOMPARE(program_->dialogs().texts(), QStringList{text + QLatin1Char('.')});
        auto* window = form().findChild<RecordingWindow*>();
        QVERIFY(window && !window->running());
        QCOMPARE(window->progress()->text(), text);
    }

    void unplug_while_idle_shows()
    {
        const int bridge = bus_->add_ft232r(QStringLiteral("ZVA00001"));
        bus_->set_source(bridge, 0, usb_emulation::counter_source());
        use_bridges();
        QVERIFY(connect_to(QStringLiteral("ZVA00001")));

        bus_->unplug(bridge);

        QTRY_COMPARE_WITH_TIMEOUT(form().Label13->caption(), QStringLiteral("Status: Gerät getrennt: ZVA00001"), 3000);
        QVERIFY(!form().Button3->isEnabled());
        QVERIFY(!form().Button1->isEnabled());
        QVERIFY(program_->dialogs().boxes.empty());
        QVERIFY(bus_->wait_until_closed());
    }

    // Closing while transfers are in flight: no crash, every transfer reaped,
    // the interface given back.
    void close_while_receiving_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("at once after the open") << "at once";
        QTest::newRow("while streaming") << "streaming";
        QTest::newRow("during a read") << "reading";
        QTest::newRow("after an unplug") << "unplugged";
    }

    void close_while_receiving()
    {
        QFETCH(QString, when);
        const int bridge = bus_->add_ft232r(QStringLiteral("ZVA00001"));
        bus_->set_source(bridge, 0, usb_emulation::counter_source());
        use_bridges();
        QVERIFY(connect_to(QStringLiteral("ZVA00001")));
        if (when == QLatin1String("streaming"))
            QTest::qWait(100);
        if (when == QLatin1String("unplugged")) {
            bus_->unplug(bridge);
            QTest::qWait(50);
        }
        if (when == QLatin1String("reading")) {
            set_sample_count(400000);
            log_->before_read = [&](int index) {
                if (index == 2)
                    form().Button1->click();
            };
            form().Button3->click();
            QCOMPARE(program_->dialogs().texts(),
                     QStringList{"Aufzeichnung abgebrochen: Es ist kein Gerät verbunden."});
        } else {
            form().Button1->click();
        }

        QCOMPARE(form().Label13->caption(), QStringLiteral("Status: Nicht verbunden"));
        QVERIFY(bus_->wait_until_closed());
        if (when != QLatin1String("unplugged"))
            QVERIFY(bus_->kernel_driver_attached(bridge, 0));
    }
};

QTEST_MAIN(TestWindowOnBridges)
#include "window_on_bridges_test.moc"
