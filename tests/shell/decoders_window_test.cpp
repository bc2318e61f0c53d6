// The decoders in the window, driven with real events on the shown window:
// a decoder chosen in "Protokoll dekodieren...", bursts of known bytes
// (UART, SPI, I2C) imported from sessions and decoded, their frames drawn
// over the lanes where they belong, named in the read-out line, found by the
// table's search, a row click moving the view and the markers, and the
// export equal to what zelvorant-cli decode writes for the same file.
#include "tests/decode/bus_generator.h"
#include "tests/support/program_fixture.h"
#include "tests/support/test_files.h"

#include "decode/samples_decoding.h"
#include "device/capture.h"
#include "device/demo/demo_analyser.h"
#include "display/frame_boxes.h"
#include "display/sample_buffer.h"
#include "display/view.h"
#include "files/interchange.h"
#include "shell/command_line.h"
#include "shell/decoded_data_window.h"
#include "shell/decoder_dialog.h"
#include "shell/main_window.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"
#include "toolkit/image.h"
#include "toolkit/overlay.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QRegularExpression>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

constexpr double rate = analyser_rate_hz;

// A bus of known contents on the lanes, the decoder that reads it, and the
// lanes its data frames are drawn on.
struct KnownBus {
    bus::Wave wave;
    QString decoder;
    QList<int> lanes;
    // The data frame a test looks at: its value on the first lane.
    std::uint64_t value = 0;
};

KnownBus uart_bus(const QByteArray& text)
{
    // The test's frame is the first 'O' (0x4F), the one in "Hallo", which is why the
    // frames_over_the_lanes row expects "uart rx data 4F"; lanes {0} is channel 1 of rx=1, since
    // lanes count from 0 and decoder channels from 1.
    KnownBus known{bus::Wave(0xFF), QStringLiteral("uart:rx=1:baudrate=9600"), {0}, 'O'};
    // Lane 0 with rate / 9600 samples a bit, so the wave runs at exactly the baud rate the decoder
    // choice names.
    const bus::UartLine line{0, rate / 9600};
    // Quiet line before the first frame and after the last, so the decoder starts on an idle line
    // and the last stop bit lies inside the burst; the three idle units after each byte keep the
    // frames apart.
    bus::uart_idle(known.wave, line, 20);
    for (char c : text) {
        bus::uart_frame(known.wave, line, std::uint8_t(c));
        bus::uart_idle(known.wave, line, 3);
    }
    bus::uart_idle(known.wave, line, 20);
    return known;
}

KnownBus spi_bus()
{
    // Lanes {1, 2} are the MOSI and MISO channels 2 and 3; the value 0x3C is the MOSI of the
    // second word, whose MISO is 0xEF, giving the expected "spi word mosi 3C miso EF".
    KnownBus known{bus::Wave(0xFF), QStringLiteral("spi:clk=1:mosi=2:miso=3:cs=4"), {1, 2}, 0x3C};
    const bus::SpiBus spi;
    bus::spi_idle(known.wave, spi, 100);
    bus::spi_select(known.wave, spi, true);
    // Each pair is (MOSI, MISO) for one word, all sent while CS is held, so the decoder sees one
    // transfer of three words.
    for (const auto& [mosi, miso] : {std::pair{0x9F, 0x00}, std::pair{0x3C, 0xEF}, std::pair{0x00, 0x40}})
        bus::spi_word(known.wave, spi, std::uint64_t(mosi), std::uint64_t(miso));
    bus::spi_select(known.wave, spi, false);
    bus::spi_idle(known.wave, spi, 100);
    return known;
}

KnownBus i2c_bus()
{
    // Lanes {1} is SDA (sda=2); 0x34 is a byte read back, and row_of skips address-read frames so
    // an address of the same number is not the one taken.
    KnownBus known{bus::Wave(0xFF), QStringLiteral("i2c:scl=1:sda=2"), {1}, 0x34};
    const bus::I2cBus i2c;
    // Held samples on both sides of the register read keep the start and stop conditions away from
    // the burst's edges.
    known.wave.hold(100);
    bus::i2c_register_read(known.wave, i2c, 0);
    known.wave.hold(100);
    return known;
}

KnownBus known_bus(const QString& name)
{
    // Any name but "spi" and "i2c", "uart" among them, gives the UART burst of "Hallo OK\r\n".
    if (name == QLatin1String("spi"))
        return spi_bus();
    if (name == QLatin1String("i2c"))
        return i2c_bus();
    return uart_bus("Hallo OK\r\n");
}

QString write_session(const QTemporaryDir& dir, const bus::Wave& wave, const QString& name)
{
    // Channel 0 is named "RX" so that decoder choices may name the channel either "RX" or 1, as
    // search_in_the_table and command_line_decoders do.
    Burst burst = wave.burst(rate);
    burst.names[0] = QStringLiteral("RX");
    const QString path = dir.filePath(name);
    write_burst(path, InterchangeFormat::Sigrok, burst);
    return path;
}

void hover(QWidget* widget, QPoint at)
{
    // Sent straight to the widget with no button held, so the lane area handles it at once as a
    // hover, without a real cursor.
    QMouseEvent move(QEvent::MouseMove, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

QByteArray cli_decode(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(ZV_CLI_PROGRAM), QStringList{QStringLiteral("decode")} + arguments);
    // Waits up to a minute; on timeout the process is killed and reaped, and an empty result, like
    // the one for a non-zero exit, makes the caller's checks on the output fail.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray();
}

// CSV rows (after the header) in order of their start sample; rows of equal
// start keep their order.
QByteArray rows_by_start(const QByteArray& csv)
{
    // The header is kept first; the blank pieces, such as the one after the final newline, are
    // dropped before sorting.
    QList<QByteArray> lines = csv.split('\n');
    const QByteArray header = lines.takeFirst();
    lines.removeAll(QByteArray());
    // The key is the fourth column as an integer, with a missing column counting as 0; starts 300,
    // 120, 120 come out as 120, 120, 300 with the two 120 rows in their old order.
    std::stable_sort(lines.begin(), lines.end(), [](const QByteArray& a, const QByteArray& b) {
        return a.split(',').value(3).toLongLong() < b.split(',').value(3).toLongLong();
    });
    return header + '\n' + lines.join('\n') + '\n';
}

}  // namespace

// Each test slot gets a fresh program from init and loses it in cleanup; the helpers below all act
// on that program's main window through form().
class DecodersWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test_support::ProgramFixture> program_;
    TForm1& form() { return program_->main(); }

    void import(const QString& path)
    {
        // The answer is queued before the trigger, because the import command asks the file dialog
        // as soon as it runs.
        program_->dialogs().file_answers.push_back(path);
        form().import_command->trigger();
    }
    bool wait_decoded()
    {
        // Polls for up to ten seconds; false on timeout, so a decoding that never finishes fails
        // the caller's QVERIFY.
        return QTest::qWaitFor([&] { return !form().decoding_pending(); }, 10000);
    }
    // The row of the first frame whose value (or MOSI value) is `value`.
    std::optional<std::size_t> row_of(std::uint64_t value)
    {
        const decode::FrameIndex& frames = form().decoding()->frames;
        for (std::size_t row = 0; row < frames.size(); ++row) {
            const decode::Frame frame = frames.at(row);
            // SPI words carry two values and are matched by MOSI; every other frame by its value,
            // and address-read frames are passed over; nullopt when no frame matches.
            const decode::FrameValue& shown = frame.type == decode::FrameType::Word ? frame.mosi : frame.value;
            if (shown.present() && shown.number == value && frame.type != decode::FrameType::AddressRead)
                return row;
        }
        return std::nullopt;
    }
    // Plus on the focused lanes until `samples` fill at least a tenth of them.
    void zoom_in_to(std::int64_t samples)
    {
        // The lane area needs the focus for the Plus keys to reach it; the loop stops once
        // WindowWidth is at most ten times `samples` (a 160-sample frame stops at 1600 or less) or
        // after 100 presses, whichever comes first.
        form().lane_area->setFocus();
        for (int i = 0; i < 100 && WindowWidth > samples * 10; ++i)
            QTest::keyClick(form().lane_area, Qt::Key_Plus);
    }
    void click_row(DecodedDataWindow* window, std::size_t row)
    {
        QTableView* table = window->table();
        const QModelIndex index = table->model()->index(int(row), 1);
        // Scrolled into view first, since visualRect of a row outside the viewport gives a point
        // the click would miss.
        table->scrollTo(index);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(index).center());
    }
    QImage lane_area_picture()
    {
        // Grabbing the client at the lane area's geometry makes the picture's coordinates those of
        // the lane area, the same ones lane_x and lane_top give.
        return form().client()->grab(form().lane_area->geometry()).toImage();
    }
    // The lane control's y less the lane area's, i.e. the lane's top row in the grabbed picture.
    int lane_top(int lane) { return form().lanes()[std::size_t(lane)].control->y() - form().lane_area->y(); }

private slots:
    void init()
    {
        program_ = std::make_unique<test_support::ProgramFixture>();
        program_->show_main();
        // Events and grabs below need the main window actually shown.
        QVERIFY(QTest::qWaitForWindowExposed(&form()));
    }
    void cleanup() { program_.reset(); }

    void the_dialog_adds_a_decoder()
    {
        QString problem_seen;
        QStringList roles_of_spi;
        // The decoder dialog is modal, so trigger() does not return until it closes; this
        // zero-delay callback runs inside the dialog's own event loop and drives it, and if no
        // DecoderDialog is the active modal widget it does nothing and the checks below fail.
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<DecoderDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            auto* protocol = dialog->findChild<QComboBox*>(QStringLiteral("Protocol"));
            QTest::keyClick(protocol, Qt::Key_Down);  // SPI
            for (auto* role : dialog->findChildren<QComboBox*>(QRegularExpression(QStringLiteral("^Role_"))))
                roles_of_spi << role->objectName() + QLatin1Char('=') + role->currentText();
            QTest::keyClick(protocol, Qt::Key_Up);  // back to UART
            auto* baudrate = dialog->findChild<QLineEdit*>(QStringLiteral("Option_baudrate"));
            auto* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
            baudrate->selectAll();
            // A baud rate that is not a number: OK must leave the dialog open with a problem text
            // naming the option and the value, which the later clicks rely on.
            QTest::keyClicks(baudrate, QStringLiteral("schnell"));
            QTest::mouseClick(ok, Qt::LeftButton);
            problem_seen = dialog->findChild<QLabel*>(QStringLiteral("Problem"))->text();
            baudrate->selectAll();
            QTest::keyClicks(baudrate, QStringLiteral("9600"));
            QTest::keyClick(dialog->findChild<QComboBox*>(QStringLiteral("Option_parity")), Qt::Key_Down);  // odd
            // This second OK, with 9600 and odd parity, is the one that closes the dialog and adds
            // the decoder.
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        QCOMPARE(form().decode_command->text(), QStringLiteral("Protokoll dekodieren..."));
        form().decode_command->trigger();
        // Choosing SPI fills the role boxes with channels 1 to 4 in role order.
        QCOMPARE(roles_of_spi, QStringList({"Role_clk=1: Signal 1", "Role_mosi=2: Signal 2", "Role_miso=3: Signal 3",
                                            "Role_cs=4: Signal 4"}));
        QVERIFY2(problem_seen.contains(QStringLiteral("baudrate")) && problem_seen.contains(QStringLiteral("schnell")),
                 qPrintable(problem_seen));
        QCOMPARE(form().decoders().size(), std::size_t(1));
        // The decoder's text gains the parity chosen; the default options stay as they were.
        QCOMPARE(form().decoders()[0].text, QStringLiteral("uart:rx=1:baudrate=9600:parity=odd"));
        QVERIFY(form().remove_decoders_menu->isEnabled());
        // One removal entry for the single decoder; decoders_follow_the_burst shows the menu with
        // two.
        QCOMPARE(form().remove_decoders_menu->actions().size(), 1);
    }

    void frames_over_the_lanes_data()
    {
        QTest::addColumn<QString>("bus");
        QTest::addColumn<QString>("summary");
        // Each row gives the bus for known_bus and the start of the read-out line's text for the
        // frame's value.
        QTest::newRow("uart") << "uart" << "uart rx data 4F";
        QTest::newRow("spi") << "spi" << "spi word mosi 3C miso EF";
        QTest::newRow("i2c") << "i2c" << "i2c data-read 34";
    }
    void frames_over_the_lanes()
    {
        QFETCH(QString, bus);
        QFETCH(QString, summary);
        QTemporaryDir dir;
        const KnownBus known = known_bus(bus);
        import(write_session(dir, known.wave, QStringLiteral("bus.sr")));
        form().add_decoder(decode::parse_decoder_choice(known.decoder, {}, rate));
        QVERIFY(wait_decoded());
        QVERIFY(form().decoding() && !form().decoding()->frames.empty());
        const std::optional<std::size_t> row = row_of(known.value);
        QVERIFY(row);
        const decode::Frame frame = form().decoding()->frames.at(*row);
        // Zooming until the frame takes at least a tenth of the view makes it wide enough in
        // pixels for the checks on its box.
        zoom_in_to(frame.end - frame.start);

        form().decoded_data_command->trigger();
        auto* window = form().findChild<DecodedDataWindow*>();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("Dekodierte Daten"));
        click_row(window, *row);

        // The view holds the frame, the markers sit on its start and end.
        const std::int32_t first = std::int32_t(frame.start + 1);
        const std::int32_t after = std::int32_t(frame.end + 1);
        QCOMPARE(form().markers(), (Markers{first, after}));
        QVERIFY2(ViewStart <= first && after <= ViewStart + WindowWidth,
                 qPrintable(QStringLiteral("view %1 + %2, frame %3..%4").arg(ViewStart).arg(WindowWidth).arg(first).arg(after)));
        QCOMPARE(form().dispdmarker->caption(), delta_read_out({first, after}, rate));

        // Drawn in its box on each lane that carries it, and nowhere before
        // it on those lanes.
        const QImage picture = lane_area_picture();
        // Pixel column of the frame's middle, and a column two pixels before its start, on a row
        // nine pixels into each lane.
        const int middle = lane_x((first + after) / 2, ViewStart, SamplesPerPixel);
        const int before = lane_x(first, ViewStart, SamplesPerPixel) - 2;
        for (int lane : known.lanes) {
            const int y = lane_top(lane) + 9;
            QCOMPARE(QColor(picture.pixel(middle, y)), decoder_color(0));
            QVERIFY(QColor(picture.pixel(before, y)) != decoder_color(0));
        }
        for (int lane = 0; lane < channel_count; ++lane) {
            // Lane 3 is SPI's CS channel 4, which also shows the transfer in the decoder's colour,
            // so only there may the colour appear off the data lanes.
            if (!known.lanes.contains(lane) && !(bus == QLatin1String("spi") && lane == 3))  // CS shows the transfer
                QVERIFY(QColor(picture.pixel(middle, lane_top(lane) + 9)) != decoder_color(0));
        }

        // Named in the read-out line while the mouse is over it.
        hover(form().lane_area, QPoint(middle, lane_top(known.lanes[0]) + 12));
        QVERIFY2(form().read_out_line->caption().startsWith(summary + QStringLiteral(" | Sample ")),
                 qPrintable(form().read_out_line->caption()));

        // A double click on another frame selects its row.
        const std::size_t other = *row == 0 ? 1 : *row - 1;
        const decode::Frame neighbour = form().decoding()->frames.at(other);
        // The neighbour is shown first and its x taken only after, from the ViewStart that showing
        // it leaves.
        form().show_frame(other);
        const int x = lane_x(std::int32_t((neighbour.start + neighbour.end) / 2 + 1), ViewStart, SamplesPerPixel);
        QTest::mouseDClick(form().lane_area, Qt::LeftButton, {}, QPoint(x, lane_top(known.lanes[0]) + 12));
        // A frame on no lane cannot be double-clicked, so the test ends there for it.
        if (!decode::frame_lanes(form().decoding()->setups[0], neighbour).count)
            return;  // drawn on no lane (an SPI transfer without CS)
        QCOMPARE(window->table()->currentIndex().row(), int(other));
    }

    void search_in_the_table()
    {
        QTemporaryDir dir;
        import(write_session(dir, uart_bus("Hallo OK\r\n").wave, QStringLiteral("uart.sr")));
        // The decoder names the channel by its file name "RX", resolved through the names passed
        // along.
        form().add_decoder(decode::parse_decoder_choice(QStringLiteral("uart:rx=RX:baudrate=9600"), {"RX"}, rate));
        QVERIFY(wait_decoded());
        DecodedDataWindow* window = form().open_decoded_data();
        auto* search = window->findChild<QLineEdit*>(QStringLiteral("Search"));
        auto* next = window->findChild<QPushButton*>(QStringLiteral("Next"));
        auto* previous = window->findChild<QPushButton*>(QStringLiteral("Previous"));
        auto* status = window->findChild<QLabel*>(QStringLiteral("Status"));
        const auto found_value = [&]() -> int {
            const int row = window->table()->currentIndex().row();
            // -1 when no row is current, so a search that selects nothing fails the comparisons.
            return row < 0 ? -1 : int(form().decoding()->frames.value(std::size_t(row)).number);
        };
        const auto find = [&](const QString& query) {
            // Cleared first, so each query stands alone, then sent with Return.
            search->clear();
            QTest::keyClicks(search, query);
            QTest::keyClick(search, Qt::Key_Return);
        };

        find(QStringLiteral("4f"));  // hex, the base shown
        QCOMPARE(found_value(), int('O'));
        find(QStringLiteral("OK"));  // text spelled by consecutive frames
        QCOMPARE(found_value(), int('O'));
        // "Hallo" puts its l's in rows 2 and 3: Next moves 2 to 3, the next Next wraps back to 2,
        // and Previous wraps to 3.
        find(QStringLiteral("l"));  // the two of "Hallo", round and back
        const int first_l = window->table()->currentIndex().row();
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(window->table()->currentIndex().row(), first_l + 1);
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(window->table()->currentIndex().row(), first_l);
        QTest::mouseClick(previous, Qt::LeftButton);
        QCOMPARE(window->table()->currentIndex().row(), first_l + 1);
        // The row found is the one shown: markers on it.
        const decode::Frame l = form().decoding()->frames.at(std::size_t(first_l + 1));
        QCOMPARE(form().markers(), (Markers{std::int32_t(l.start + 1), std::int32_t(l.end + 1)}));

        // Decimal, chosen with the keys; the lanes' values follow.
        auto* base = window->findChild<QComboBox*>(QStringLiteral("Base"));
        // The combo box needs the focus for the arrow keys; two Downs from its initial entry reach
        // "Dezimal".
        base->setFocus();
        QTest::keyClick(base, Qt::Key_Down);
        QTest::keyClick(base, Qt::Key_Down);
        QCOMPARE(base->currentText(), QStringLiteral("Dezimal"));
        QCOMPARE(form().value_base(), decode::ValueBase::Decimal);
        // 75 in decimal is 'K'; the Value column now shows the number in decimal too.
        find(QStringLiteral("75"));
        QCOMPARE(found_value(), int('K'));
        QCOMPARE(window->table()->model()->index(window->table()->currentIndex().row(), FrameTableModel::Value).data().toString(),
                 QStringLiteral("75"));
        // 0x61 is 97, the 'a' of "Hallo".
        find(QStringLiteral("0x61"));  // hex in any base
        QCOMPARE(found_value(), int('a'));
        find(QStringLiteral("Rahmenfehler"));
        QCOMPARE(status->text(), QStringLiteral("\"Rahmenfehler\" nicht gefunden"));
        // A search that finds nothing says so in the status line and leaves the current row where
        // it was.
        QCOMPARE(found_value(), int('a'));  // the row stays
    }

    void export_equals_the_command_line_data()
    {
        QTest::addColumn<QString>("bus");
        // Whether the command line's CSV already comes ordered by start sample; the export is
        // always compared with its rows sorted that way.
        QTest::addColumn<bool>("command_line_by_start");
        QTest::newRow("uart") << "uart" << true;
        QTest::newRow("i2c") << "i2c" << true;
        // The command line writes an SPI transfer when its CS is released,
        // after its words; the table and its export are ordered by time.
        QTest::newRow("spi") << "spi" << false;
    }
    void export_equals_the_command_line()
    {
        QFETCH(QString, bus);
        QFETCH(bool, command_line_by_start);
        QTemporaryDir dir;
        const KnownBus known = known_bus(bus);
        const QString session = write_session(dir, known.wave, QStringLiteral("bus.sr"));
        import(session);
        form().add_decoder(decode::parse_decoder_choice(known.decoder, {}, rate));
        QVERIFY(wait_decoded());
        DecodedDataWindow* window = form().open_decoded_data();
        const QString exported = dir.filePath(QStringLiteral("frames.csv"));
        // The export's file dialog gets this path, queued before the click that asks for it.
        program_->dialogs().file_answers.push_back(exported);
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("Export")), Qt::LeftButton);
        // No message box may appear; should one do so, its texts become the failure message.
        QVERIFY2(program_->dialogs().boxes.empty(), qPrintable(program_->dialogs().texts().join('\n')));

        const QByteArray cli = cli_decode({session, QStringLiteral("--decoder"), known.decoder, QStringLiteral("--format"), QStringLiteral("csv")});
        // At least five newlines: the header line and one per frame, ending each with a newline.
        QVERIFY(cli.count('\n') > 4);  // the header and a frame for each byte or word at least
        // UART and I2C output is already in start order; for SPI the sorted text must differ,
        // since the transfer row comes after its words.
        QCOMPARE(cli == rows_by_start(cli), command_line_by_start);
        QCOMPARE(test_support::contents(exported), rows_by_start(cli));
    }

    void decoders_follow_the_burst()
    {
        QTemporaryDir dir;
        // Two sessions of different lengths, so a decoding left over from the first would show in
        // the second's values.
        const QString first = write_session(dir, uart_bus("AB").wave, QStringLiteral("ab.sr"));
        const QString second = write_session(dir, uart_bus("XYZ").wave, QStringLiteral("xyz.sr"));
        // The decoder is added before any burst exists; each import then decodes anew with it.
        form().add_decoder(decode::parse_decoder_choice(QStringLiteral("uart:rx=1:baudrate=9600"), {}, rate));
        // The frames' values in row order, read as characters.
        const auto values = [&] {
            QByteArray seen;
            for (std::size_t row = 0; row < form().decoding()->frames.size(); ++row)
                seen += char(form().decoding()->frames.value(row).number);
            return seen;
        };
        import(first);
        QVERIFY(wait_decoded());
        // Only the file's samples: the zeros after them are no break.
        QCOMPARE(values(), QByteArray("AB"));
        import(second);
        QVERIFY(wait_decoded());
        QCOMPARE(values(), QByteArray("XYZ"));
        QVERIFY(program_->dialogs().boxes.empty());

        // A second decoder runs alongside the first, giving two setups in one decoding.
        form().add_decoder(decode::parse_decoder_choice(QStringLiteral("uart:rx=1:baudrate=19200"), {}, rate));
        QVERIFY(wait_decoded());
        QCOMPARE(form().decoding()->setups.size(), std::size_t(2));
        QList<QAction*> removals = form().remove_decoders_menu->actions();
        // With two decoders the menu numbers them from 1 and adds a separator and an entry that
        // removes all.
        QCOMPARE(removals.size(), 4);  // two, a separator, "Alle entfernen"
        QCOMPARE(removals[0]->text(), QStringLiteral("1: uart:rx=1:baudrate=9600"));
        removals[0]->trigger();
        QCOMPARE(form().decoders().size(), std::size_t(1));
        QCOMPARE(form().decoders()[0].text, QStringLiteral("uart:rx=1:baudrate=19200"));
        removals = form().remove_decoders_menu->actions();
        // With one decoder left, only its own entry remains.
        QCOMPARE(removals.size(), 1);
        removals[0]->trigger();
        QVERIFY(form().decoders().empty());
        // Removing the last decoder leaves no decoding and disables the menu.
        QVERIFY(!form().decoding());
        QVERIFY(!form().remove_decoders_menu->isEnabled());

        // What a decoder found out shows in the table's status line; one
        // that cannot run at the burst's rate says so in an error box.
        form().add_decoder(decode::parse_decoder_choice(QStringLiteral("uart:rx=1:baudrate=auto"), {}, rate));
        form().add_decoder(decode::parse_decoder_choice(QStringLiteral("uart:rx=1:baudrate=500000"), {}, rate));
        QVERIFY(wait_decoded());
        // Only the automatic decoder yields frames; the one too fast for the burst's rate gives
        // the single error box.
        QCOMPARE(values(), QByteArray("XYZ"));
        auto* status = form().open_decoded_data()->findChild<QLabel*>(QStringLiteral("Status"));
        QVERIFY2(status->text().startsWith(QStringLiteral("3 Frames – uart: baudrate=auto fand ")), qPrintable(status->text()));
        QCOMPARE(program_->dialogs().boxes.size(), std::size_t(1));
        QVERIFY2(program_->dialogs().texts()[0].contains(QStringLiteral("zu schnell")), qPrintable(program_->dialogs().texts()[0]));
    }

    void a_capture_is_decoded()
    {
        // The demo analyser sends "Zelvorant" on channel 5 every 16,384
        // samples, 16 samples a bit.
        program_.reset();
        // The fixture is rebuilt with one demo backend in place of the default set.
        program_ = std::make_unique<test_support::ProgramFixture>(ftd2xx::BackendList{demo::make_backend(1, false)});
        program_->show_main();
        // Device list, first device, connect; the capture button is enabled only after that.
        form().ComboBox1DropDown();
        form().ComboBox1->user_choose(0);
        form().Button2Click();
        QVERIFY(form().Button3->isEnabled());
        form().ComboBox2->user_choose(1);  // 50000
        form().add_decoder(decode::parse_decoder_choice(QStringLiteral("uart:rx=5:baudrate=17045.4375"), {}, rate));
        const auto spelled = [&] {
            QByteArray text;
            for (std::size_t row = 0; row < form().decoding()->frames.size(); ++row)
                text += char(form().decoding()->frames.value(row).number);
            return text;
        };
        // Two captures, each one decoded anew and not left with the earlier decoding.
        for (int capture = 0; capture < 2; ++capture) {
            const auto before = form().decoding();
            QTest::mouseClick(form().Button3, Qt::LeftButton);
            QCOMPARE(FillPosition, 50000);
            QVERIFY(wait_decoded());
            QVERIFY(form().decoding() != before);  // decoded anew
            // 50,000 samples hold three repetitions 16,384 samples apart, and the text is checked
            // for at least two.
            QVERIFY2(spelled().count("Zelvorant") >= 2, spelled().constData());
            // The last frame ends no later than the captured 50,000 samples.
            QVERIFY(form().decoding()->frames.end(form().decoding()->frames.size() - 1) <= 50000);
        }
        QVERIFY2(program_->dialogs().boxes.empty(), qPrintable(program_->dialogs().texts().join('\n')));
    }

    void command_line_decoders_data()
    {
        QTest::addColumn<QString>("decoder");
        QTest::addColumn<QString>("error");
        // An empty error means the decoder must be added and decode "OK".
        QTest::newRow("by the file's name") << "uart:rx=RX:baudrate=9600" << "";
        QTest::newRow("joined with =") << "=uart:rx=1:baudrate=9600" << "";
        QTest::newRow("no such channel")
            << "uart:rx=TX:baudrate=9600"
            << "Dekoder \"uart:rx=TX:baudrate=9600\": Kanal \"TX\" für rx gibt es nicht (1 bis 8 oder ein Kanalname "
               "der Datei)";
    }
    void command_line_decoders()
    {
        QFETCH(QString, decoder);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString session = write_session(dir, uart_bus("OK").wave, QStringLiteral("ok.sr"));
        QStringList arguments{QStringLiteral("Zelvorant"), QStringLiteral("--demo")};
        // "--decoder=..." as one argument, or the option and its value as two.
        if (decoder.startsWith(QLatin1Char('=')))
            arguments << QStringLiteral("--decoder") + decoder << session;
        else
            arguments << QStringLiteral("--decoder") << decoder << session;
        set_command_line(arguments);
        // The session file is the first argument after the options, the one the program opens.
        QCOMPARE(first_argument(command_line()), session);
        // Called directly, not on its timer; the QTRY checks then poll until the command line's
        // decoder or error appears.
        form().update_check->on_timer();
        if (!error.isEmpty()) {
            // The error is the only dialog text, and no decoder is added.
            QTRY_COMPARE(program_->dialogs().texts(), QStringList{error});
            QVERIFY(form().decoders().empty());
            return;
        }
        QTRY_COMPARE(form().decoders().size(), std::size_t(1));
        QVERIFY(wait_decoded());
        QByteArray seen;
        for (std::size_t row = 0; row < form().decoding()->frames.size(); ++row)
            seen += char(form().decoding()->frames.value(row).number);
        QCOMPARE(seen, QByteArray("OK"));
    }
};

// Builds the application and runs every private slot, each between init and cleanup; the moc
// include is needed because the Q_OBJECT class is declared in this file.
QTEST_MAIN(DecodersWindowTest)
#include "decoders_window_test.moc"
