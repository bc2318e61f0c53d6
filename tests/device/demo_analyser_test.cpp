// The demo analyser through D2XXUnit: its listing, the paced stream, the
// receive purge, the trigger command, several devices and the read-wait hook.
// Paced devices run on a clock the test moves, except where real time is the point.
#include "device/d2xx_unit.h"
#include "device/demo/demo_analyser.h"
#include "tests/support/device_link_reset.h"

#include <QElapsedTimer>
#include <QTest>
#include <functional>

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

namespace {

// Test clock that stands still until a paced read sleeps; sleep_for advances it at once, so paced
// reads finish without real waiting and every time the test checks is exact.
class TestClock final : public demo::Clock {
public:
    nanoseconds now() override { return time; }
    void sleep_for(nanoseconds duration) override { time += duration; }
    nanoseconds time{1s};
};

// The first n bytes that device `index` streams after open, read from a
// separate unpaced backend.
QByteArray reference_stream(int index, int n)
{
    // Asks for index + 1 devices so that the serial number for `index` exists, unpaced so the
    // whole read returns at once with no wait.
    auto backend = demo::make_backend(index + 1, false);
    std::shared_ptr<ftd2xx::Device> device;
    if (backend->open(demo::serial_number(index), device) != FT_OK)
        return {};
    // Zero-filled to n bytes; if the open fails an empty array is returned, and every comparison
    // against it fails.
    QByteArray bytes(n, 0);
    DWORD read = 0;
    // No hook: an unpaced read has nothing to wait for.
    ftd2xx::ReadWait wait(nullptr);
    device->read(reinterpret_cast<std::uint8_t*>(bytes.data()), static_cast<DWORD>(n), read, wait);
    return bytes;
}

// ReadFTDeviceBuffer fills the shared ReceiveBuffer and returns how many bytes came; only those
// are copied, so a short read gives a shorter array.
QByteArray read_bytes(int n)
{
    const std::uint32_t count = ReadFTDeviceBuffer(n);
    return QByteArray(reinterpret_cast<const char*>(ReceiveBuffer), static_cast<qsizetype>(count));
}

// Bytes of a stream from `first` on, reading in buffer-sized pieces.
QByteArray read_stream(int n)
{
    // Each piece asks for no more than device_buffer_size, the most one ReadFTDeviceBuffer call is
    // asked for here, until n bytes are joined.
    QByteArray bytes;
    while (bytes.size() < n)
        bytes += read_bytes(std::min<int>(n - static_cast<int>(bytes.size()), device_buffer_size));
    return bytes;
}

// Level of bit `bit` in the sample at `at`; each byte holds one sample of eight lanes.
bool level(const QByteArray& bytes, qsizetype at, int bit)
{
    return (static_cast<std::uint8_t>(bytes[at]) >> bit) & 1;
}

}  // namespace

class DemoAnalyserTest : public QObject {
    Q_OBJECT

private:
    // Recreated in init(), so each test starts at 1 s.
    std::shared_ptr<TestClock> clock;

    // Replaces all backends with a single demo backend offering `count` devices; paced ones take
    // their time from `time`.
    void use_demo(int count, bool paced, std::shared_ptr<demo::Clock> time)
    {
        ft_set_backends({demo::make_backend(count, paced, std::move(time))});
    }
    void use_demo(int count, bool paced) { use_demo(count, paced, clock); }

    void open_first()
    {
        QCOMPARE(Open_USB_Device_By_Serial_Number(demo::serial_number(0)), FT_OK);
    }

    // Three-byte command: a command byte, then the edge (1 low to high, 0 high to low), then the
    // channel, where 0 means no trigger and channel c watches bit c - 1.
    void send_trigger(int edge, int channel)
    {
        SendBuffer[0] = 0x41;
        SendBuffer[1] = static_cast<std::uint8_t>(edge);
        SendBuffer[2] = static_cast<std::uint8_t>(channel);
        QCOMPARE(WriteFTDeviceBuffer(3), 3u);
    }

private slots:
    void init()
    {
        clock = std::make_shared<TestClock>();
        test_support::reset_device_link();
        ErrorReportEnabled = false;
    }
    void cleanup() { test_support::reset_device_link(); }

    void lists_its_devices()
    {
        use_demo(2, false);
        QCOMPARE(GetFTDeviceCount(), FT_OK);
        QCOMPARE(DeviceCount, 2u);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(GetFTDeviceDescription(i), FT_OK);
            QCOMPARE(DeviceString, QByteArray("Zelvorant Demo-Analysator"));
            QCOMPARE(GetFTDeviceSerialNo(i), FT_OK);
            QCOMPARE(DeviceString, i == 0 ? QByteArray("ZV000001") : QByteArray("ZV000002"));
        }
    }

    void line_setup_succeeds()
    {
        use_demo(1, false);
        open_first();
        // The Set… calls below take these shared fields; stop 0 and parity 1 are passed through as
        // they stand.
        LineDataBits = 8, LineStopBits = 0, LineParity = 1, LineBaudRate = 3000000;
        QCOMPARE(SetFTDeviceDataCharacteristics(), FT_OK);
        QCOMPARE(SetFTDeviceBaudRate(), FT_OK);
        QCOMPARE(PurgeFTDeviceTx(), FT_OK);
        QCOMPARE(PurgeFTDeviceRx(), FT_OK);
    }

    void streams_without_gaps_data()
    {
        QTest::addColumn<bool>("paced");
        QTest::newRow("paced") << true;
        QTest::newRow("unpaced") << false;
    }
    void streams_without_gaps()
    {
        QFETCH(bool, paced);
        use_demo(1, paced);
        open_first();
        QByteArray stream;
        // Five reads joined must equal one unbroken stream, so no byte is lost or repeated between
        // reads, paced or not.
        for (int i = 0; i < 5; ++i)
            stream += read_bytes(10000);
        QCOMPARE(LastIoStatus, FT_OK);
        QVERIFY(stream == reference_stream(0, 50000));
        // 50,000 / 272,727 s = 0.1833 s, so the test clock has moved 183 ms: the paced device
        // sleeps exactly the line time.
        if (paced)  // 50,000 bytes at 272,727 per second
            QCOMPARE(std::chrono::duration_cast<std::chrono::milliseconds>(clock->time - 1s).count(), 183);
    }

    // 10 ms after open 2727 bytes have arrived; the receive purge drops them.
    void purge_drops_what_has_arrived_data()
    {
        QTest::addColumn<bool>("purge");
        QTest::addColumn<int>("first");
        // 10 ms at 272,727 bytes per second is 2727.27, so 2727 whole bytes are queued; purged,
        // the read starts with byte 2727, kept, with byte 0.
        QTest::newRow("purged") << true << 2727;
        QTest::newRow("kept") << false << 0;
    }
    void purge_drops_what_has_arrived()
    {
        QFETCH(bool, purge);
        QFETCH(int, first);
        use_demo(1, true);
        open_first();
        clock->time += 10ms;
        QCOMPARE(PurgeFTDeviceTx(), FT_OK);
        if (purge)
            QCOMPARE(PurgeFTDeviceRx(), FT_OK);
        // mid(first) drops the first `first` bytes of the reference, leaving the 1000 the read
        // should return.
        QVERIFY(read_bytes(1000) == reference_stream(0, first + 1000).mid(first));
    }

    // Bytes beyond the receive queue's capacity are lost; what it holds comes
    // first, then the stream as it arrives after the read.
    void receive_queue_holds_its_capacity()
    {
        use_demo(1, true);
        open_first();
        // 3 s × 3,000,000 / 11 = 818,181.8, so 818,181 whole bytes are on the line, more than the
        // queue holds.
        clock->time += 3s;  // 818,181 bytes sent
        const int capacity = static_cast<int>(demo::receive_queue_capacity);
        const QByteArray reference = reference_stream(0, 818181 + 100);
        // The queue gives back only the oldest `capacity` bytes; the rest up to 818,181 were
        // dropped.
        QVERIFY(read_stream(capacity) == reference.left(capacity));
        // The next read continues with what arrives after the queue was emptied, byte 818,181 on.
        QVERIFY(read_bytes(100) == reference.mid(818181));
    }

    // Hours after open the stream still runs at the line rate from the
    // position the elapsed time gives.
    void keeps_its_pace_for_hours()
    {
        // Device index 1, so the expected stream is shifted by device_signal_spacing as well.
        use_demo(2, true);
        QCOMPARE(Open_USB_Device_By_Serial_Number(demo::serial_number(1)), FT_OK);
        const nanoseconds opened = clock->time;
        clock->time += std::chrono::hours(30);
        // Drops the 30 hours' backlog so the read starts at the current position.
        QCOMPARE(PurgeFTDeviceRx(), FT_OK);
        // Ends the read if the test clock passes 31 hours after open, so a read that never
        // completes stops instead of sleeping on.
        ft_set_read_wait_hook([&](std::uint32_t) { return clock->time - opened < std::chrono::hours(31); });
        const QByteArray bytes = read_bytes(1000);
        QCOMPARE(LastIoStatus, FT_OK);
        // 30 h × 3600 s × 3,000,000 / 11 = 29,454,545,454 bytes (integer division) since open,
        // plus the second device's spacing.
        const std::uint64_t first = 30ull * 3600 * 3'000'000 / 11 + demo::device_signal_spacing;
        QByteArray expected;
        for (std::uint64_t i = 0; i < 1000; ++i)
            expected += static_cast<char>(demo::signal_byte(first + i));
        QVERIFY(bytes == expected);
        // 1000 bytes at 272,727 per second take 3.67 ms, so the read slept about that long and no
        // more than 5 ms.
        QVERIFY(clock->time - opened - std::chrono::hours(30) < 5ms);  // 1000 bytes: 3.7 ms
    }

    // The stream stops until the chosen edge occurs on the chosen channel and
    // starts with the edge's sample; channel 0 streams at once.
    void trigger_starts_on_the_edge_data()
    {
        QTest::addColumn<int>("edge");
        QTest::addColumn<int>("channel");
        for (int channel = 0; channel <= 8; ++channel) {
            QTest::addRow("channel %d, low to high", channel) << 1 << channel;
            QTest::addRow("channel %d, high to low", channel) << 0 << channel;
        }
    }
    void trigger_starts_on_the_edge()
    {
        QFETCH(int, edge);
        QFETCH(int, channel);
        use_demo(1, false);
        open_first();
        // Reads 1000 bytes first so the trigger applies from stream position 1000 on.
        read_bytes(1000);  // the command arrives at byte 1000 of the stream
        send_trigger(edge, channel);
        // Purges clear the bytes queued before the trigger so the next read starts at the
        // triggered sample.
        QCOMPARE(PurgeFTDeviceTx(), FT_OK);
        QCOMPARE(PurgeFTDeviceRx(), FT_OK);
        const QByteArray after = read_bytes(2000);

        const QByteArray reference = reference_stream(0, 200000);
        // Channel 0 has no edge to wait for, so the stream resumes at byte 1000 itself.
        qsizetype start = 1000;
        if (channel != 0) {
            const int bit = channel - 1;
            // Moves on to the first sample whose bit has the edge's new level while the sample
            // before has the old one: for a rise, 1 now and 0 before.
            while (level(reference, start, bit) != (edge == 1) || level(reference, start - 1, bit) == (edge == 1))
                ++start;
            // The first byte after the trigger already shows the new level.
            QCOMPARE(level(after, 0, bit), edge == 1);
        }
        // The whole read equals the stream from the edge's sample on; the unpaced demo never
        // waits, so the search in 200,000 reference bytes must find it.
        QVERIFY(after == reference.mid(start, 2000));
    }

    void trigger_command_again_rearms()
    {
        use_demo(1, false);
        open_first();
        send_trigger(1, 8);  // the slow square wave: its edge is far
        // A second command replaces the first: channel 0 streams at once, and the output begins at
        // the start of the stream.
        send_trigger(0, 0);  // streams at once after all
        QVERIFY(read_bytes(100) == reference_stream(0, 100));
    }

    void several_devices_stream_on_their_own()
    {
        use_demo(2, false);
        open_first();
        // Reads go to whatever DeviceHandle holds, so it is saved to switch devices.
        const FT_HANDLE first = DeviceHandle;
        QCOMPARE(Open_USB_Device_By_Serial_Number(demo::serial_number(1)), FT_OK);
        const FT_HANDLE second = DeviceHandle;
        // The last opened device is current, so this reads device 1.
        QVERIFY(read_bytes(3000) == reference_stream(1, 3000));
        DeviceHandle = first;
        QVERIFY(read_bytes(3000) == reference_stream(0, 3000));
        // The two devices give different streams, so the equal comparisons above show each handle
        // reading its own device.
        QVERIFY(reference_stream(0, 3000) != reference_stream(1, 3000));

        // A device opens once at a time; after a close it opens anew.
        QCOMPARE(Open_USB_Device_By_Serial_Number(demo::serial_number(0)), FT_DEVICE_NOT_OPENED);
        QVERIFY(!ft_last_open_failure_hint().isEmpty());
        // A failed open leaves DeviceHandle as it was.
        QCOMPARE(DeviceHandle, first);
        QCOMPARE(CloseFTDevice(), FT_OK);
        open_first();
        // Reopened, device 0 streams from its start again.
        QVERIFY(read_bytes(3000) == reference_stream(0, 3000));
        DeviceHandle = second;
        // Device 1 was untouched by device 0's close and reopen and goes on at byte 3000.
        QVERIFY(read_bytes(100) == reference_stream(1, 3100).mid(3000));
    }

    // 27,273 bytes take 100 ms on the line; the hook runs while the read waits.
    void paced_read_takes_line_time()
    {
        // Real time here: the system clock makes the read actually wait.
        use_demo(1, true, demo::system_clock());
        open_first();
        int calls = 0;
        // Comma operator: counts the call and returns true so the read goes on.
        ft_set_read_wait_hook([&](std::uint32_t) { return ++calls, true; });
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(ReadFTDeviceBuffer(27273), 27273u);
        // 27,273 bytes are 100 ms on the line; only half of that is required, leaving slack for
        // timer resolution.
        QVERIFY2(timer.elapsed() >= 50, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(calls >= 2);
    }

    void wait_hook_runs_while_the_read_waits()
    {
        use_demo(1, true);
        open_first();
        QList<nanoseconds> times;
        QList<std::uint32_t> counts;
        // so_far is how many bytes the read has gathered when the hook runs.
        ft_set_read_wait_hook([&](std::uint32_t so_far) {
            times << clock->time;
            counts << so_far;
            return true;
        });
        QCOMPARE(ReadFTDeviceBuffer(27273), 27273u);
        QVERIFY(times.size() >= 3);
        // The device opened at the clock's start of 1 s, so the first interval is measured from
        // there.
        nanoseconds previous = 1s;
        for (int i = 0; i < times.size(); ++i) {
            // The hook runs every 20 to 50 ms of line time while the read waits.
            QVERIFY(times[i] - previous >= 20ms && times[i] - previous <= 50ms);
            // Counts grow with each call and stay below the requested total, since the hook runs
            // only while bytes are still missing.
            QVERIFY(counts[i] > 0 && counts[i] < 27273 && (i == 0 || counts[i] > counts[i - 1]));
            previous = times[i];
        }
    }

    void wait_hook_is_not_called_when_bytes_are_there()
    {
        use_demo(1, true);
        open_first();
        // 200 ms is 54,545 bytes, twice the read, so all are already there and the read never
        // waits.
        clock->time += 200ms;
        int calls = 0;
        ft_set_read_wait_hook([&](std::uint32_t) { return ++calls, true; });
        QCOMPARE(ReadFTDeviceBuffer(27273), 27273u);
        QCOMPARE(calls, 0);
    }

    void wait_hook_stops_the_read_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("hook says stop") << "stop";
        QTest::newRow("hook closes the device") << "close";
        QTest::newRow("hook replaces the backends") << "replace";
    }
    void wait_hook_stops_the_read()
    {
        QFETCH(QString, how);
        use_demo(1, true);
        open_first();
        std::uint32_t last = 0;
        // Stops the read three ways: by returning false, by closing the device, or by replacing
        // the backends under the running read.
        ft_set_read_wait_hook([&](std::uint32_t so_far) {
            last = so_far;
            if (how == "close")
                CloseFTDevice();
            else if (how == "replace")
                use_demo(1, true);
            return how != "stop";
        });
        // Zeroed so that what follows can show exactly the bytes the read delivered.
        std::memset(ReceiveBuffer, 0, sizeof ReceiveBuffer);
        const std::uint32_t count = ReadFTDeviceBuffer(27273);
        QCOMPARE(LastIoStatus, FT_IO_ERROR);
        // The read returns what it had when the hook last ran, not the full amount.
        QVERIFY(count > 0 && count == last && count < 27273);
        QVERIFY(QByteArray(reinterpret_cast<const char*>(ReceiveBuffer), count) == reference_stream(0, count));
        if (how != "stop") {
            // After a close or a backend swap the handle no longer refers to an open device.
            ReadFTDeviceBuffer(10);
            QCOMPARE(LastIoStatus, FT_INVALID_HANDLE);
        }
    }

    // The serial lane carries "Zelvorant" frames: 16 samples a bit, 8N1.
    void serial_lane_carries_the_text()
    {
        // The serial lane is bit 4 of each sample.
        const auto serial_level = [](std::uint64_t s) { return (demo::signal_byte(s) >> 4) & 1; };
        std::uint64_t s = 1;
        // Searches on until 160 high samples in a row (ten bits of 16 samples, one full frame) so
        // the next falling edge is a start bit, not a data bit.
        for (std::uint64_t idle = 0; idle < 16 * 10; ++s)  // a pause between frames
            idle = serial_level(s) ? idle + 1 : 0;
        QByteArray text;
        while (text.size() < 18) {
            const bool falling = !serial_level(s) && serial_level(s - 1);
            if (!falling) {
                ++s;
                continue;
            }
            std::uint8_t ch = 0;
            for (int bit = 0; bit < 8; ++bit)
                ch |= static_cast<std::uint8_t>(serial_level(s + 8 + 16 * (bit + 1)) << bit);
            QVERIFY(serial_level(s + 8 + 16 * 9));  // stop bit
            text += static_cast<char>(ch);
            // 160 - 8 = 152 puts s in the middle of the stop bit, from where the next falling edge
            // is searched.
            s += 16 * 10 - 8;
        }
        QCOMPARE(text, QByteArray("ZelvorantZelvorant"));
    }

    // Every lane rises and falls within any 131,072 samples, so a trigger on
    // any channel fires within half a second.
    void every_lane_has_both_edges_often()
    {
        // 131,072 samples at 272,727 per second take 0.48 s.
        constexpr std::uint64_t limit = 131072;
        for (int bit = 0; bit < 8; ++bit) {
            // Both start at 0, so a lane gets its first 131,072 samples to show a rise and a fall.
            std::uint64_t last_rise = 0, last_fall = 0;
            for (std::uint64_t s = 1; s < 1'000'000; ++s) {
                const bool now = (demo::signal_byte(s) >> bit) & 1;
                const bool before = (demo::signal_byte(s - 1) >> bit) & 1;
                if (now && !before)
                    last_rise = s;
                if (!now && before)
                    last_fall = s;
                // Fails as soon as any lane has gone more than the limit without either edge.
                if (s - last_rise > limit || s - last_fall > limit)
                    QFAIL(qPrintable(QStringLiteral("bit %1 keeps its level at %2").arg(bit).arg(s)));
            }
        }
    }
};

QTEST_GUILESS_MAIN(DemoAnalyserTest)
#include "demo_analyser_test.moc"
