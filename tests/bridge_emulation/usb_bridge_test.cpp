// The emulated bridges through unchanged libftdi1 and libusb-1.0, as a program that
// talks to real FTDI chips would see them.
#include "emulated_usb_bus.h"

#include <ftdi.h>
#include <libusb.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace usb_emulation;

namespace {

// A libftdi context; declared after the bus, so it is gone before the bus is.
struct Ftdi {
    ftdi_context* context = ftdi_new();
    ~Ftdi() { ftdi_free(context); }
    // Converts implicitly, so an Ftdi can be passed wherever libftdi wants an ftdi_context*.
    operator ftdi_context*() const { return context; }
};

// Opens one emulated bridge by its serial number and returns ftdi_usb_open_desc's result, 0 on
// success. A device with more than one interface is the dual-channel kind. Its channel (0 for A, 1
// for B) must be chosen with ftdi_set_interface before opening, and it is looked up under product
// 0x6010 instead of 0x6001, the ids the listing test expects for the two kinds.
int open_bridge(Ftdi& ftdi, const EmulatedUsbBus& bus, int device, int interface = 0)
{
    if (bus.interface_count(device) > 1)
        ftdi_set_interface(ftdi, interface == 0 ? INTERFACE_A : INTERFACE_B);
    const int product = bus.interface_count(device) > 1 ? 0x6010 : 0x6001;
    return ftdi_usb_open_desc(ftdi, 0x0403, product, nullptr, bus.serial(device).toLatin1().constData());
}

// Keeps only the events of one kind, as text lines in bus order, so that a test can compare, for
// example, the control requests alone against an expected list.
QStringList texts(const QList<UsbEvent>& events, EventKind kind)
{
    QStringList lines;
    for (const UsbEvent& event : events)
        if (event.kind == kind)
            lines << event.text();
    return lines;
}

// Bytes each one more (mod 256) than the one before; the index of the first gap or -1.
qsizetype first_gap(const QByteArray& bytes)
{
    // Bytes are compared as quint8 so the count wraps: FF followed by 00 is no gap, while 05
    // followed by 07 returns the index of the 07.
    for (qsizetype i = 1; i < bytes.size(); ++i)
        if (quint8(bytes[i]) != quint8(quint8(bytes[i - 1]) + 1))
            return i;
    return -1;
}

// Calls ftdi_read_data until count bytes have arrived, an error comes back or ten seconds pass. It
// returns only the bytes received, so a caller that compares the size sees a short read as a
// failure rather than as trailing zeros.
QByteArray read_exactly(ftdi_context* ftdi, int count)
{
    QByteArray bytes(count, '\0');
    int have = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (have < count && std::chrono::steady_clock::now() < deadline) {
        const int got = ftdi_read_data(ftdi, reinterpret_cast<unsigned char*>(bytes.data()) + have, count - have);
        if (got < 0)
            break;
        have += got;
    }
    return bytes.left(have);
}

// The test's own environment without the umockdev preload variables, so a child process does not
// inherit this test's preloaded library and emulation directory.
QProcessEnvironment without_umockdev()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LD_PRELOAD"));
    environment.remove(QStringLiteral("UMOCKDEV_DIR"));
    return environment;
}

}  // namespace

class TestUsbBridge : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void lists_bridges_with_their_strings();
    void configures_the_line_data();
    void configures_the_line();
    void purges_before_the_written_bytes_data();
    void purges_before_the_written_bytes();
    void reads_a_paced_counter_stream_data();
    void reads_a_paced_counter_stream();
    void marks_an_overrun_in_the_line_status_data();
    void marks_an_overrun_in_the_line_status();
    void streams_from_the_trigger_edge_data();
    void streams_from_the_trigger_edge();
    void unplugging_fails_the_read_and_removes_the_device();
    void closing_gives_the_interface_back_data();
    void closing_gives_the_interface_back();
    void denied_bridge_refuses_an_ordinary_user_data();
    void denied_bridge_refuses_an_ordinary_user();
    void runner_serves_another_program();
    void runner_passes_on_exit_status_and_signals();
};

void TestUsbBridge::initTestCase()
{
    // Every test reaches the emulated devices only through the preloaded umockdev library, so the
    // whole run fails at once without it.
    if (!EmulatedUsbBus::preloaded())
        QFAIL("run this program under umockdev-wrapper (ctest does)");
}

void TestUsbBridge::lists_bridges_with_their_strings()
{
    EmulatedUsbBus bus;
    bus.add_ft232r(QStringLiteral("A1B2C3"), QStringLiteral("Analyser One"));
    bus.add_ft2232h(QStringLiteral("D4E5F6"), QStringLiteral("Dual Bridge"));
    Ftdi ftdi;

    ftdi_device_list* devices = nullptr;
    QCOMPARE(ftdi_usb_find_all(ftdi, &devices, 0, 0), 2);  // the FT2232H's two channels are one device
    QStringList found;
    for (ftdi_device_list* d = devices; d; d = d->next) {
        char manufacturer[64] = {}, description[64] = {}, serial[64] = {};
        QCOMPARE(ftdi_usb_get_strings(ftdi, d->dev, manufacturer, 64, description, 64, serial, 64), 0);
        libusb_device_descriptor descriptor{};
        libusb_get_device_descriptor(d->dev, &descriptor);
        libusb_config_descriptor* configuration = nullptr;
        // The active configuration gives the interface count: 1 for the FT232R and 2 for the
        // FT2232H.
        QCOMPARE(libusb_get_active_config_descriptor(d->dev, &configuration), 0);
        found << QStringLiteral("%1|%2|%3|%4:%5 bcd %6, %7 interface(s)")
                     .arg(QLatin1String(manufacturer), QLatin1String(description), QLatin1String(serial))
                     .arg(descriptor.idVendor, 4, 16, QLatin1Char('0'))
                     .arg(descriptor.idProduct, 4, 16, QLatin1Char('0'))
                     .arg(descriptor.bcdDevice, 4, 16, QLatin1Char('0'))
                     .arg(configuration->bNumInterfaces);
        libusb_free_config_descriptor(configuration);
    }
    ftdi_list_free(&devices);
    // Sorted, so the comparison does not depend on the order in which the two devices are
    // enumerated.
    found.sort();
    QCOMPARE(found, (QStringList{QStringLiteral("FTDI|Analyser One|A1B2C3|0403:6001 bcd 0600, 1 interface(s)"),
                                 QStringLiteral("FTDI|Dual Bridge|D4E5F6|0403:6010 bcd 0700, 2 interface(s)")}));
    QCOMPARE(ftdi_usb_open_desc(ftdi, 0x0403, 0x6001, nullptr, "D4E5F6"), -3);  // a serial of another product
    QCOMPARE(ftdi_usb_open_desc(ftdi, 0x0403, 0x6010, nullptr, "D4E5F6"), 0);
    QCOMPARE(ftdi_usb_close(ftdi), 0);
}

void TestUsbBridge::configures_the_line_data()
{
    QTest::addColumn<bool>("dual");
    QTest::addColumn<int>("interface");
    QTest::addColumn<QStringList>("requests");
    // 3 MBaud: an FT232R divides its 3 MHz base by 1 (divisor 0); an FT2232H divides
    // 12 MHz (bit 17, index 0x02xx) by 4 and names its channel in the index's low byte.
    QTest::newRow("FT232R") << false << 0
                            << QStringList{"A SET_BAUD_RATE value=0x0000 index=0x0000",
                                           "A SET_DATA value=0x0108 index=0x0001",
                                           "A SET_LATENCY_TIMER value=0x0002 index=0x0001",
                                           "A GET_LATENCY_TIMER value=0x0000 index=0x0001 data=02"};
    QTest::newRow("FT2232H B") << true << 1
                               << QStringList{"B SET_BAUD_RATE value=0x0004 index=0x0202",
                                              "B SET_DATA value=0x0108 index=0x0002",
                                              "B SET_LATENCY_TIMER value=0x0002 index=0x0002",
                                              "B GET_LATENCY_TIMER value=0x0000 index=0x0002 data=02"};
}

void TestUsbBridge::configures_the_line()
{
    QFETCH(bool, dual);
    QFETCH(int, interface);
    QFETCH(QStringList, requests);
    EmulatedUsbBus bus;
    const int device = dual ? bus.add_ft2232h(QStringLiteral("S1")) : bus.add_ft232r(QStringLiteral("S1"));
    Ftdi ftdi;
    QCOMPARE(open_bridge(ftdi, bus, device, interface), 0);
    // Drops the requests made while opening, so that only the four configuring requests below are
    // compared.
    bus.clear_events(device);

    QCOMPARE(ftdi_set_baudrate(ftdi, 3000000), 0);
    QCOMPARE(ftdi_set_line_property(ftdi, BITS_8, STOP_BIT_1, ODD), 0);
    QCOMPARE(ftdi_set_latency_timer(ftdi, 2), 0);
    unsigned char latency = 0;
    QCOMPARE(ftdi_get_latency_timer(ftdi, &latency), 0);

    QCOMPARE(int(latency), 2);
    // The same calls yield requests tagged A or B by channel, with the channel number in the
    // index: 1 for A and 2 for B, as the two data rows show.
    QCOMPARE(texts(bus.events(device), EventKind::Control), requests);
    const LineState line = bus.line_state(device, interface);
    QCOMPARE(line.baud_rate, 3000000);
    QCOMPARE(line.data_bits, 8);
    QCOMPARE(line.parity, Parity::Odd);
    QCOMPARE(line.stop_bits, StopBits::One);
    QCOMPARE(line.latency_ms, 2);
    if (dual)  // the other channel kept its power-up settings
        QCOMPARE(bus.line_state(device, 1 - interface).baud_rate, 9600);
    ftdi_usb_close(ftdi);
}

void TestUsbBridge::purges_before_the_written_bytes_data()
{
    QTest::addColumn<int>("purge");  // 0: ftdi_tciflush, 1: ftdi_tcoflush, 2: ftdi_tcioflush
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<bool>("empties_the_fifo");
    // libftdi 1.5 sends 2 for the data on its way to the host, 1 for the other direction.
    const QString trigger = QStringLiteral("A bulk-out 41 01 03");
    // tciflush sends one RESET with value 2 and empties the 256-byte FIFO; tcoflush sends value 1
    // and leaves the FIFO full; tcioflush sends both. In every row the trigger bytes follow the
    // resets.
    QTest::newRow("tciflush") << 0 << QStringList{"A RESET value=0x0002 index=0x0001", trigger} << true;
    QTest::newRow("tcoflush") << 1 << QStringList{"A RESET value=0x0001 index=0x0001", trigger} << false;
    QTest::newRow("tcioflush") << 2
                               << QStringList{"A RESET value=0x0001 index=0x0001", "A RESET value=0x0002 index=0x0001",
                                              trigger}
                               << true;
}

void TestUsbBridge::purges_before_the_written_bytes()
{
    QFETCH(int, purge);
    QFETCH(QStringList, requests);
    QFETCH(bool, empties_the_fifo);
    EmulatedUsbBus bus;
    const int device = bus.add_ft232r(QStringLiteral("P1"));
    bus.set_source(device, 0, counter_source());
    Ftdi ftdi;
    QCOMPARE(open_bridge(ftdi, bus, device), 0);
    QTRY_COMPARE(bus.counters(device, 0).fifo_level, 256);  // nobody reads: the FIFO is full
    bus.clear_events(device);
    const ChannelCounters before = bus.counters(device, 0);

    // Picks the libftdi purge call named by the row's number.
    QCOMPARE((purge == 0 ? ftdi_tciflush : purge == 1 ? ftdi_tcoflush : ftdi_tcioflush)(ftdi), 0);
    const unsigned char trigger[] = {0x41, 0x01, 0x03};
    QCOMPARE(ftdi_write_data(ftdi, trigger, 3), 3);

    QCOMPARE(texts(bus.events(device), EventKind::Control) + texts(bus.events(device), EventKind::BulkOut), requests);
    // The written bytes reach the channel unchanged, whichever purge came before them.
    QCOMPARE(bus.received_bytes(device, 0), QByteArray("\x41\x01\x03"));
    // The purged counter grows by the whole full FIFO, 256 bytes, only when the purge covers the
    // data going to the host.
    QCOMPARE(bus.counters(device, 0).purged - before.purged, empties_the_fifo ? 256u : 0u);
    ftdi_usb_close(ftdi);
}

void TestUsbBridge::reads_a_paced_counter_stream_data()
{
    QTest::addColumn<bool>("dual");
    QTest::addColumn<int>("interface");
    QTest::addColumn<double>("rate");
    // ftdi_read_data keeps one transfer in flight: between two, the chip's FIFO has to
    // hold the stream. At 3 MBaud that is 0.9 ms (FT232R, 256 bytes) or 15 ms (FT2232H,
    // 4 KiB), too short on a busy machine with tests running side by side (as with the
    // real chip), so the stream runs slower: the FIFO then lasts about 100 ms.
    QTest::newRow("FT232R") << false << 0 << default_bytes_per_second / 100;
    QTest::newRow("FT2232H A") << true << 0 << default_bytes_per_second / 10;
    QTest::newRow("FT2232H B") << true << 1 << default_bytes_per_second / 10;
}

void TestUsbBridge::reads_a_paced_counter_stream()
{
    QFETCH(bool, dual);
    QFETCH(int, interface);
    QFETCH(double, rate);
    EmulatedUsbBus bus;
    const int device = dual ? bus.add_ft2232h(QStringLiteral("R1")) : bus.add_ft232r(QStringLiteral("R1"));
    bus.set_source(device, interface, counter_source(rate));
    Ftdi ftdi;
    QCOMPARE(open_bridge(ftdi, bus, device, interface), 0);
    QCOMPARE(ftdi_set_baudrate(ftdi, 3000000), 0);
    // Empties the FIFO that filled while opening, so the read below starts on fresh bytes.
    QCOMPARE(ftdi_tciflush(ftdi), 0);
    const ChannelCounters before = bus.counters(device, interface);

    // count is always 0.36 seconds of the row's stream, so the FT232R row reads about 1,000 bytes
    // and the FT2232H rows about 10,000.
    const int count = int(rate * 0.36);  // 100,000 bytes at full speed
    const auto start = std::chrono::steady_clock::now();
    const QByteArray bytes = read_exactly(ftdi, count);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    QCOMPARE(bytes.size(), count);
    // No gap in the counter means no byte was lost or repeated between ftdi_read_data's transfers.
    // The unchanged dropped counter confirms the same on the emulated side.
    QCOMPARE(first_gap(bytes), qsizetype(-1));
    QCOMPARE(bus.counters(device, interface).dropped, before.dropped);
    QVERIFY2(seconds > 0.36 * 0.9, qPrintable(QString::number(seconds)));  // paced, not as fast as it can
    ftdi_usb_close(ftdi);
}

void TestUsbBridge::marks_an_overrun_in_the_line_status_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<bool>("forced");
    QTest::addColumn<bool>("overrun");
    // At full speed, 50 ms without a reader overflow the FIFO. At 1,000 bytes per second the 50 ms
    // fill only about 50 bytes, so an overrun in that case comes only from force_overrun.
    QTest::newRow("not read for 50 ms") << default_bytes_per_second << false << true;
    QTest::newRow("slow source") << 1000.0 << false << false;
    QTest::newRow("slow source, forced") << 1000.0 << true << true;
}

void TestUsbBridge::marks_an_overrun_in_the_line_status()
{
    QFETCH(double, rate);
    QFETCH(bool, forced);
    QFETCH(bool, overrun);
    EmulatedUsbBus bus;
    const int device = bus.add_ft232r(QStringLiteral("O1"));
    Ftdi ftdi;
    QCOMPARE(open_bridge(ftdi, bus, device), 0);
    // The source starts only after opening, so the 50 ms wait is the whole time the FIFO fills
    // with no reader.
    bus.set_source(device, 0, counter_source(rate));
    QTest::qWait(50);
    if (forced)
        bus.force_overrun(device, 0);

    // libftdi strips the status bytes: read the packets themselves.
    unsigned char packets[4096];
    int got = 0;
    // A single transfer from endpoint 0x81 with a two-second timeout returns the raw packets. The
    // checks below read each 64-byte packet's first two bytes as modem status and line status.
    QCOMPARE(libusb_bulk_transfer(ftdi.context->usb_dev, 0x81, packets, sizeof packets, &got, 2000), 0);
    QVERIFY(got >= 2);
    QCOMPARE(packets[0], 0x01);                        // modem status
    QCOMPARE(packets[1] & ~0x02, 0x60);                // line status: transmitter empty
    QCOMPARE(bool(packets[1] & 0x02), overrun);        // overrun error
    for (int offset = 64; offset < got; offset += 64)  // reported once
        QCOMPARE(packets[offset + 1], 0x60);
    // Dropped bytes are counted only for a real overflow; a forced overrun sets the flag without
    // dropping any.
    QCOMPARE(bus.counters(device, 0).dropped > 0, overrun && !forced);
    ftdi_usb_close(ftdi);
}

void TestUsbBridge::streams_from_the_trigger_edge_data()
{
    QTest::addColumn<int>("edge");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("period");  // the counter's channel c toggles every 2^(c-1) bytes
    QTest::addColumn<int>("first");   // expected first byte modulo period
    // Channel c toggles every 2^(c-1) bytes, so its period is twice that. On channel 3 the bit is
    // set for byte values 4 to 7 of each 8, so after a rising edge the first byte is 4 modulo 8,
    // and after a falling edge it is 0. Channel 0 triggers at once, and every byte is 0 modulo 1.
    QTest::newRow("rising on channel 3") << 1 << 3 << 8 << 4;
    QTest::newRow("falling on channel 3") << 0 << 3 << 8 << 0;
    QTest::newRow("rising on channel 1") << 1 << 1 << 2 << 1;
    QTest::newRow("falling on channel 8") << 0 << 8 << 256 << 0;
    QTest::newRow("channel 0: at once") << 1 << 0 << 1 << 0;
}

void TestUsbBridge::streams_from_the_trigger_edge()
{
    QFETCH(int, edge);
    QFETCH(int, channel);
    QFETCH(int, period);
    QFETCH(int, first);
    EmulatedUsbBus bus;
    const int device = bus.add_ft2232h(QStringLiteral("T1"));
    ByteSource source = counter_source();
    // With the trigger firmware on and quiet_until_trigger set, the channel sends no data until a
    // trigger command arrives on its bulk-out pipe.
    source.trigger_firmware = true;
    source.quiet_until_trigger = true;
    bus.set_source(device, 1, source);
    Ftdi ftdi;
    QCOMPARE(open_bridge(ftdi, bus, device, 1), 0);
    QCOMPARE(ftdi_set_latency_timer(ftdi, 2), 0);
    unsigned char nothing[16];
    QCOMPARE(ftdi_read_data(ftdi, nothing, sizeof nothing), 0);  // quiet: status packets only

    // The same three-byte form the purge test writes: 0x41, then the edge (1 for rising, 0 for
    // falling) and the channel, as the data rows use them.
    const unsigned char command[] = {0x41, quint8(edge), quint8(channel)};
    QCOMPARE(ftdi_write_data(ftdi, command, 3), 3);
    const QByteArray bytes = read_exactly(ftdi, 2000);

    QCOMPARE(bytes.size(), 2000);
    // The first streamed byte must lie at the chosen edge, and the counter must run on from it
    // without a gap.
    QCOMPARE(quint8(bytes[0]) % period, first);
    QCOMPARE(first_gap(bytes), qsizetype(-1));
    ftdi_usb_close(ftdi);
}

void TestUsbBridge::unplugging_fails_the_read_and_removes_the_device()
{
    EmulatedUsbBus bus;
    const int device = bus.add_ft232r(QStringLiteral("U1"));
    bus.set_source(device, 0, counter_source());
    Ftdi ftdi;
    QCOMPARE(open_bridge(ftdi, bus, device), 0);
    QCOMPARE(ftdi_tciflush(ftdi), 0);

    // Unplugs from another thread 50 ms into the read, while ftdi_read_data is still waiting for
    // its million bytes.
    std::thread unplug([&bus, device] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        bus.unplug(device);
    });
    QByteArray bytes(1000000, '\0');  // 3.7 s of data
    const int result = ftdi_read_data(ftdi, reinterpret_cast<unsigned char*>(bytes.data()), int(bytes.size()));
    unplug.join();

    // The read in progress ends with LIBUSB_ERROR_NO_DEVICE rather than with a short count.
    QCOMPARE(result, int(LIBUSB_ERROR_NO_DEVICE));
    QVERIFY(ftdi_set_baudrate(ftdi, 9600) < 0);  // later requests fail too
    // The emulated device's sysfs directory under the bus's root is gone as soon as the unplug has
    // finished.
    QVERIFY(!QFileInfo::exists(bus.root_dir() + QStringLiteral("/sys/devices/usb1/1-1")));
    ftdi_usb_close(ftdi);
    const auto listed = [&ftdi] {
        ftdi_device_list* devices = nullptr;
        const int count = ftdi_usb_find_all(ftdi, &devices, 0, 0);
        ftdi_list_free(&devices);
        return count;
    };
    // Retried until it holds or QTRY_COMPARE times out, so the removal need not show in the very
    // first listing.
    QTRY_COMPARE(listed(), 0);
}

void TestUsbBridge::closing_gives_the_interface_back_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("attached_after_close");
    QTest::addColumn<QString>("last_request");
    // In the default mode the kernel driver is detached on open, and closing only releases the
    // interface. The re-attach mode ends with a CONNECT ioctl that gives channel B back to the
    // kernel.
    QTest::newRow("libftdi's default: detach") << int(AUTO_DETACH_SIO_MODULE) << false << "RELEASEINTERFACE 1";
    QTest::newRow("detach and re-attach") << int(AUTO_DETACH_REATACH_SIO_MODULE) << true << "CONNECT 1";
}

void TestUsbBridge::closing_gives_the_interface_back()
{
    QFETCH(int, mode);
    QFETCH(bool, attached_after_close);
    QFETCH(QString, last_request);
    EmulatedUsbBus bus;
    const int device = bus.add_ft2232h(QStringLiteral("K1"));
    Ftdi ftdi;
    // The detach mode is set on the context before opening, because the detach happens during
    // open.
    ftdi.context->module_detach_mode = ftdi_module_detach_mode(mode);
    QVERIFY(bus.kernel_driver_attached(device, 1));

    QCOMPARE(open_bridge(ftdi, bus, device, 1), 0);
    QVERIFY(!bus.kernel_driver_attached(device, 1));
    QVERIFY(bus.kernel_driver_attached(device, 0));  // the other channel stays with the kernel
    QCOMPARE(ftdi_usb_close(ftdi), 0);

    QCOMPARE(bus.kernel_driver_attached(device, 1), attached_after_close);
    // The last ioctl the emulated device saw tells which way closing went.
    QCOMPARE(texts(bus.events(device), EventKind::Ioctl).last(), last_request);
}

void TestUsbBridge::denied_bridge_refuses_an_ordinary_user_data()
{
    QTest::addColumn<bool>("denied");
    QTest::addColumn<QString>("answer");
    QTest::newRow("denied") << true << "LIBUSB_ERROR_ACCESS";
    QTest::newRow("allowed") << false << "ok";
}

void TestUsbBridge::denied_bridge_refuses_an_ordinary_user()
{
    QFETCH(bool, denied);
    QFETCH(QString, answer);
    EmulatedUsbBus bus;
    const int device = bus.add_ft232r(QStringLiteral("D1"));
    if (denied)
        bus.deny_access(device);

    // Root opens any node: the probe drops to nobody before it starts libusb.
    QStringList arguments;
    if (::geteuid() == 0)
        arguments << QStringLiteral("--as") << QStringLiteral("65534:65534");
    // Opens the device by bus number and address in a separate process, so that the process can
    // run as another user.
    arguments << QStringLiteral("open") << QString::number(bus.bus_number(device)) << QString::number(bus.address(device));
    QProcess probe;
    probe.start(QStringLiteral(ZV_USB_PROBE), arguments);
    QVERIFY(probe.waitForFinished(20000));
    // The probe prints ok when it could open the device, and the libusb error name when it could
    // not.
    QCOMPARE(QString::fromLatin1(probe.readAllStandardOutput().trimmed()), answer);
}

void TestUsbBridge::runner_serves_another_program()
{
    QTemporaryDir folder;
    const QString log = folder.filePath(QStringLiteral("events"));
    QProcess runner;
    // Without the preload, only the emulation that the runner sets up applies to the program it
    // starts after "--".
    runner.setProcessEnvironment(without_umockdev());
    runner.start(QStringLiteral(ZV_USB_EMULATOR),
                 {"--ft232r", "X1:Other", "--ft2232h", "R1:Runner", "--pattern", "counter", "--rate", "27272",
                  "--event-log", log, "--",
                  ZV_USB_PROBE, "read", "R1", "50000"});
    QVERIFY(runner.waitForFinished(30000));
    // The probe's output reaches the caller through the runner unchanged.
    QCOMPARE(runner.readAllStandardOutput(), QByteArray("ok 50000\n"));
    QCOMPARE(runner.exitCode(), 0);

    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray events = file.readAll();
    // Each log line starts with the device's serial. The probe's baud setting and its tciflush
    // reset (value 2) must appear in that order, and the log must end with the interface's release
    // and the close.
    QVERIFY2(events.contains("R1 A SET_BAUD_RATE value=0x0004 index=0x0201\nR1 A RESET value=0x0002 index=0x0001\n"),
             events.constData());
    QVERIFY2(events.endsWith("R1 RELEASEINTERFACE 0\nR1 close\n"), events.constData());
}

void TestUsbBridge::runner_passes_on_exit_status_and_signals()
{
    QProcess exits;
    exits.setProcessEnvironment(without_umockdev());
    // A child that exits with 7 makes the runner exit with 7.
    exits.start(QStringLiteral(ZV_USB_EMULATOR), {"--ft232r", "E1", "--", "sh", "-c", "exit 7"});
    QVERIFY(exits.waitForFinished(20000));
    QCOMPARE(exits.exitCode(), 7);

    QProcess terminated;
    terminated.setProcessEnvironment(without_umockdev());
    terminated.start(QStringLiteral(ZV_USB_EMULATOR), {"--ft232r", "E1", "--", "sleep", "30"});
    QVERIFY(terminated.waitForStarted());
    // Gives the runner time to start its child before the runner is terminated.
    QTest::qWait(300);
    terminated.terminate();
    QVERIFY(terminated.waitForFinished(5000));
    QCOMPARE(terminated.exitStatus(), QProcess::NormalExit);
    // A child ended by SIGTERM is passed on in the shell's way, as a normal exit with 128 plus the
    // signal number, which is 143 on Linux.
    QCOMPARE(terminated.exitCode(), 128 + SIGTERM);
}

// QTEST_GUILESS_MAIN builds a QCoreApplication, which is enough for QProcess, timers and the
// QTRY_* waits.
QTEST_GUILESS_MAIN(TestUsbBridge)
#include "usb_bridge_test.moc"
