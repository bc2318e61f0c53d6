// D2XXUnit over a scripted backend (and the demo analyser where a real device
// is needed): texts, statuses, the error report and the rules for handles.
#include "device/d2xx_unit.h"
#include "device/demo/demo_analyser.h"
#include "tests/support/device_link_reset.h"
#include "tests/support/scripted_backend.h"

#include <QStringList>
#include <QTest>
#include <cstring>
#include <functional>
#include <map>

namespace {

// Copies the first n bytes of the global ReceiveBuffer, so reads can be compared as QByteArrays.
QByteArray receive_bytes(int n)
{
    return QByteArray(reinterpret_cast<const char*>(ReceiveBuffer), n);
}

// The whole DeviceNameBuffer, including the bytes after any terminator.
QByteArray name_buffer()
{
    return QByteArray(DeviceNameBuffer, device_name_buffer_size);
}

}  // namespace

// Every test starts from init: a fresh Script shared with a ScriptedBackend that is the only
// backend of the device link. The unit is driven only through its global functions and buffers.
class D2xxUnitTest : public QObject {
    Q_OBJECT

private:
    // The backend holds this same Script, so a test can change devices and statuses after init and
    // read back open_requests and device_calls.
    std::shared_ptr<Script> script;
    QStringList reports;  // texts handed to the error box, in order

    // Opens device A1 and clears device_calls, so a test sees only the calls made after the open.
    void open_scripted()
    {
        script->devices = {{"A1", "Analysator A"}};
        QCOMPARE(Open_USB_Device_By_Serial_Number(QByteArray("A1")), FT_OK);
        script->device_calls.clear();
    }

private slots:
    void initTestCase()
    {
        // initTestCase runs before the first init, so this checks the value the unit starts with.
        QVERIFY(ErrorReportEnabled);  // the start value; init() switches it off per test
    }

    // Order matters: the link must be reset with the new script before any call, and error reports
    // are switched off last. Tests that need reports switch them on themselves.
    void init()
    {
        script = std::make_shared<Script>();
        test_support::reset_device_link({std::make_shared<ScriptedBackend>(script)});
        device_error_box() = [this](const QString& text) { reports << text; };
        reports.clear();
        ErrorReportEnabled = false;
    }
    void cleanup() { test_support::reset_device_link(); }

    // The picker's walk: count, then description and serial number per index;
    // the index space runs over the backends in their order.
    void count_and_list_over_backends()
    {
        // Two scripted devices and one demo device give 3 devices. Indices 0 and 1 belong to the
        // scripted backend and index 2 to the demo backend.
        script->devices = {{"A1", "Analysator A"}, {"B2", "Analysator B"}};
        ft_set_backends({std::make_shared<ScriptedBackend>(script), demo::make_backend(1, false)});

        QCOMPARE(GetFTDeviceCount(), FT_OK);
        QCOMPARE(DeviceCount, 3u);
        QList<QByteArray> descriptions, serials;
        for (int i = 0; i < static_cast<int>(DeviceCount); ++i) {
            QCOMPARE(GetFTDeviceDescription(i), FT_OK);
            descriptions << DeviceString;
            QCOMPARE(GetFTDeviceSerialNo(i), FT_OK);
            serials << DeviceString;
        }
        QCOMPARE(descriptions, (QList<QByteArray>{"Analysator A", "Analysator B", "Zelvorant Demo-Analysator"}));
        QCOMPARE(serials, (QList<QByteArray>{"A1", "B2", "ZV000001"}));
        // Indices outside 0..DeviceCount-1, above or below, give FT_DEVICE_NOT_FOUND.
        QCOMPARE(GetFTDeviceSerialNo(3), FT_DEVICE_NOT_FOUND);
        QCOMPARE(GetFTDeviceSerialNo(-1), FT_DEVICE_NOT_FOUND);
    }

    void count_with_a_failing_backend_counts_the_others()
    {
        // The failing backend's status is returned, but DeviceCount still holds the demo backend's
        // 2 devices. Index 0 is then the first demo device, because the failing backend adds no
        // devices.
        script->count_status = FT_IO_ERROR;
        script->devices = {{"A1", "Analysator A"}};
        ft_set_backends({std::make_shared<ScriptedBackend>(script), demo::make_backend(2, false)});
        QCOMPARE(GetFTDeviceCount(), FT_IO_ERROR);
        QCOMPARE(DeviceCount, 2u);
        QCOMPARE(GetFTDeviceSerialNo(0), FT_OK);
        QCOMPARE(DeviceString, QByteArray("ZV000001"));
    }

    void serial_number_reaches_the_driver_data()
    {
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<QByteArray>("sent");
        // Serials longer than 49 characters reach the driver cut to their first 49; shorter and
        // empty serials arrive whole.
        const QByteArray sixty = QByteArray("0123456789").repeated(6);
        QTest::newRow("60 characters: the first 49") << sixty << sixty.left(49);
        QTest::newRow("49 characters: whole") << sixty.left(49) << sixty.left(49);
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("short after a long text") << QByteArray("ZV000001") << QByteArray("ZV000001");
    }
    void serial_number_reaches_the_driver()
    {
        QFETCH(QByteArray, serial);
        QFETCH(QByteArray, sent);
        // Filling the buffer with 'x' makes sure a NUL found after the serial was written by the
        // open and is not left over.
        std::memset(DeviceNameBuffer, 'x', sizeof DeviceNameBuffer);
        Open_USB_Device_By_Serial_Number(serial);
        QCOMPARE(script->open_requests, QList<QByteArray>{sent});
        // The sent bytes must be followed by a NUL, e.g. "ZV000001" puts '\0' at index 8.
        QCOMPARE(name_buffer().left(sent.size() + 1), sent + '\0');
    }

    void open_takes_text_serials_as_latin1()
    {
        // A QString serial is converted to Latin-1, so ü arrives as the single byte 0xFC.
        Open_USB_Device_By_Serial_Number(QStringLiteral("M\u00fcller"));
        Open_USB_Device_By_Serial_Number("ZV000002");
        QCOMPARE(script->open_requests, (QList<QByteArray>{"M\xfcller", "ZV000002"}));
    }

    void description_texts_data()
    {
        QTest::addColumn<QByteArray>("description");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray long_text = QByteArray("abcdefghij").repeated(6);
        // Descriptions come back cut to 49 bytes, with 8-bit bytes kept as they are.
        QTest::newRow("49 characters come back whole") << long_text.left(49) << long_text.left(49);
        QTest::newRow("longer texts are cut to 49") << long_text << long_text.left(49);
        QTest::newRow("8-bit text kept as bytes") << QByteArray("Ger\xe4t") << QByteArray("Ger\xe4t");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void description_texts()
    {
        QFETCH(QByteArray, description);
        QFETCH(QByteArray, expected);
        script->devices = {{"S1", description}};
        std::memset(DeviceNameBuffer, 'x', sizeof DeviceNameBuffer);
        QCOMPARE(GetFTDeviceCount(), FT_OK);
        QCOMPARE(GetFTDeviceDescription(0), FT_OK);
        QCOMPARE(DeviceString, expected);
        // The test expects a NUL at index 49 even for short or empty descriptions, where the
        // buffer was filled with 'x' before.
        QCOMPARE(DeviceNameBuffer[49], '\0');
    }

    void failed_text_call_keeps_device_string_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("serial");
        QTest::addColumn<FT_STATUS>("status");
        // Device 1 fails each text call with its own status. Index 2 lies beyond the count of 2.
        QTest::newRow("description fails") << 1 << false << FT_IO_ERROR;
        QTest::newRow("serial number fails") << 1 << true << FT_INSUFFICIENT_RESOURCES;
        QTest::newRow("index beyond the count") << 2 << false << FT_DEVICE_NOT_FOUND;
    }
    void failed_text_call_keeps_device_string()
    {
        QFETCH(int, index);
        QFETCH(bool, serial);
        QFETCH(FT_STATUS, status);
        script->devices = {{"S1", "Erstes"}, {"S2", "Zweites"}};
        script->devices[1].description_status = FT_IO_ERROR;
        script->devices[1].serial_status = FT_INSUFFICIENT_RESOURCES;
        // The count is taken first so the indices are known. The successful call on index 0 sets
        // DeviceString to "Erstes", and a failed call must leave it unchanged.
        GetFTDeviceCount();
        QCOMPARE(GetFTDeviceDescription(0), FT_OK);
        QCOMPARE(serial ? GetFTDeviceSerialNo(index) : GetFTDeviceDescription(index), status);
        QCOMPARE(DeviceString, QByteArray("Erstes"));
    }

    void report_texts_data()
    {
        QTest::addColumn<FT_STATUS>("status");
        QTest::addColumn<QString>("text");
        // Statuses 1 to 6 append a fixed text to the label; the dots differ between texts, so the
        // strings must match exactly. Status 7 and larger statuses still give one report, with an
        // empty text.
        QTest::newRow("1") << FT_STATUS{1} << "FT_Purge TX - Invalid Handle...";
        QTest::newRow("2") << FT_STATUS{2} << "FT_Purge TX - Device Not Found....";
        QTest::newRow("3") << FT_STATUS{3} << "FT_Purge TX - Device Not Opened...";
        QTest::newRow("4") << FT_STATUS{4} << "FT_Purge TX - General IO Error...";
        QTest::newRow("5") << FT_STATUS{5} << "FT_Purge TX - Insufficient Resources...";
        QTest::newRow("6") << FT_STATUS{6} << "FT_Purge TX - Invalid Parameter ...";
        QTest::newRow("7: empty") << FT_STATUS{7} << "";
        QTest::newRow("large: empty") << FT_STATUS{0xFFFFFFFF} << "";
    }
    void report_texts()
    {
        QFETCH(FT_STATUS, status);
        QFETCH(QString, text);
        // init switched reports off, so a test that expects a report must switch them on.
        ErrorReportEnabled = true;
        ReportFTError(QStringLiteral("FT_Purge TX"), status);
        QCOMPARE(reports, QStringList{text});
    }

    void no_report_for_success_or_with_the_switch_off()
    {
        ErrorReportEnabled = true;
        // FT_OK is never reported, and with the switch off no status is reported.
        ReportFTError(QStringLiteral("FT_Close"), FT_OK);
        QVERIFY(reports.isEmpty());
        ErrorReportEnabled = false;
        ReportFTError(QStringLiteral("FT_Close"), FT_IO_ERROR);
        QVERIFY(reports.isEmpty());
    }

    // Each operation reports its own label; the status is returned after the box.
    void operations_report_with_their_labels_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("switch_on");
        QTest::addColumn<FT_STATUS>("status");
        QTest::addColumn<QString>("text");
        const FT_STATUS r = FT_INSUFFICIENT_RESOURCES;
        const QString suffix = " - Insufficient Resources...";
        // Not finding a device comes from asking for the unknown serial "nicht da" while
        // open_status stays FT_OK. Any other open status is scripted through open_status.
        QTest::newRow("open, not found") << "open" << true << FT_DEVICE_NOT_FOUND
                                         << "Open_USB_Device_By_Serial_Number - Device Not Found....";
        QTest::newRow("open, status 7") << "open" << true << FT_STATUS{7} << "";
        QTest::newRow("open, switch off") << "open" << false << FT_DEVICE_NOT_FOUND << QString();
        QTest::newRow("open, success") << "open" << true << FT_OK << QString();
        QTest::newRow("count") << "count" << true << r << "GetFTDeviceCount" + suffix;
        QTest::newRow("serial") << "serial" << true << r << "GetFTDeviceSerialNo" + suffix;
        QTest::newRow("description") << "description" << true << r << "GetFTDeviceDescription" + suffix;
        QTest::newRow("close") << "close" << true << r << "FT_Close" + suffix;
        QTest::newRow("purge tx") << "purge tx" << true << r << "FT_Purge TX" + suffix;
        QTest::newRow("purge rx") << "purge rx" << true << r << "FT_Purge RX" + suffix;
        QTest::newRow("baud") << "baud" << true << r << "FT_SetBaudRate" + suffix;
        QTest::newRow("data") << "data" << true << r << "FT_SetDataCharacteristics" + suffix;
        QTest::newRow("write") << "write" << true << r << "FT_Write" + suffix;
        QTest::newRow("read") << "read" << true << r << "FT_Read" + suffix;
        QTest::newRow("read, switch off") << "read" << false << r << QString();
    }
    void operations_report_with_their_labels()
    {
        QFETCH(QString, operation);
        QFETCH(bool, switch_on);
        QFETCH(FT_STATUS, status);
        QFETCH(QString, text);
        script->devices = {{"A1", "Analysator A"}};
        if (operation == "open") {
            script->open_status = status == FT_DEVICE_NOT_FOUND ? FT_OK : status;
        } else {
            // Every other operation needs an open device and a count. Each scripted status is then
            // set to the row's status, so whichever call runs returns it.
            QCOMPARE(Open_USB_Device_By_Serial_Number(QByteArray("A1")), FT_OK);
            GetFTDeviceCount();
            script->count_status = status;
            script->devices[0].serial_status = status;
            script->devices[0].description_status = status;
            script->device_status = status;
        }
        ErrorReportEnabled = switch_on;
        const QByteArray serial = status == FT_DEVICE_NOT_FOUND ? "nicht da" : "A1";
        // Maps each row's operation to its call. Write and read return byte counts, so their
        // status is taken from LastIoStatus.
        const std::map<QString, std::function<FT_STATUS()>> calls{
            {"open", [&] { return Open_USB_Device_By_Serial_Number(serial); }},
            {"count", [] { return GetFTDeviceCount(); }},
            {"serial", [] { return GetFTDeviceSerialNo(0); }},
            {"description", [] { return GetFTDeviceDescription(0); }},
            {"close", [] { return CloseFTDevice(); }},
            {"purge tx", [] { return PurgeFTDeviceTx(); }},
            {"purge rx", [] { return PurgeFTDeviceRx(); }},
            {"baud", [] { return SetFTDeviceBaudRate(); }},
            {"data", [] { return SetFTDeviceDataCharacteristics(); }},
            {"write", [] { WriteFTDeviceBuffer(3); return LastIoStatus; }},
            {"read", [] { ReadFTDeviceBuffer(10); return LastIoStatus; }},
        };
        QCOMPARE(calls.at(operation)(), status);
        // A null text means no report is expected. The empty text of status 7 means exactly one
        // empty report.
        QCOMPARE(reports, text.isNull() ? QStringList{} : QStringList{text});
    }

    void line_settings_and_data_reach_the_device()
    {
        open_scripted();
        // The line settings are globals that the unit reads. The scripted device records each call
        // as text in the order the calls were made, and the write shows the sent bytes 0x41, 1, 3
        // as "410103".
        LineDataBits = FT_BITS_8;
        LineStopBits = FT_STOP_BITS_1;
        LineParity = FT_PARITY_ODD;
        LineBaudRate = 3000000;
        SendBuffer[0] = 0x41;
        SendBuffer[1] = 1;
        SendBuffer[2] = 3;
        QCOMPARE(SetFTDeviceDataCharacteristics(), FT_OK);
        QCOMPARE(SetFTDeviceBaudRate(), FT_OK);
        QCOMPARE(PurgeFTDeviceTx(), FT_OK);
        QCOMPARE(PurgeFTDeviceRx(), FT_OK);
        QCOMPARE(WriteFTDeviceBuffer(3), 3u);
        QCOMPARE(script->device_calls,
                 (QStringList{"data 8 0 1", "baud 3000000", "purge 2", "purge 1", "write 410103"}));
    }

    // A read fills positions 0..n-1 and nothing else; counts beyond the
    // buffers are held at their size.
    void read_places_bytes_at_the_start_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("expected");
        QTest::newRow("10") << 10 << 10;
        // Counts beyond the buffer are held at device_buffer_size, and a negative count reads
        // nothing.
        QTest::newRow("whole buffer") << device_buffer_size << device_buffer_size;
        QTest::newRow("beyond the buffer") << device_buffer_size + 1000 << device_buffer_size;
        QTest::newRow("negative") << -5 << 0;
    }
    void read_places_bytes_at_the_start()
    {
        QFETCH(int, n);
        QFETCH(int, expected);
        open_scripted();
        // Filling with 0xEE makes visible the first byte the read did not touch.
        std::memset(ReceiveBuffer, 0xEE, sizeof ReceiveBuffer);
        QCOMPARE(ReadFTDeviceBuffer(n), static_cast<std::uint32_t>(expected));
        QCOMPARE(LastIoStatus, FT_OK);
        // Only the first 10 bytes are checked against the scripted data "0123456789".
        QCOMPARE(receive_bytes(std::min(expected, 10)), QByteArray("0123456789").left(std::min(expected, 10)));
        // The byte right after the read must still be 0xEE. This check is skipped when the whole
        // buffer was filled.
        if (expected < device_buffer_size)
            QCOMPARE(ReceiveBuffer[expected], std::uint8_t{0xEE});
    }

    void failed_open_keeps_the_handle()
    {
        open_scripted();
        // A failed open must keep the handle of the device that is already open.
        const FT_HANDLE first = DeviceHandle;
        QVERIFY(first != nullptr);
        QCOMPARE(Open_USB_Device_By_Serial_Number(QByteArray("fehlt")), FT_DEVICE_NOT_FOUND);
        QCOMPARE(DeviceHandle, first);
        QCOMPARE(CloseFTDevice(), FT_OK);
        QCOMPARE(DeviceHandle, first);  // closing leaves the closed handle
    }

    void read_after_close_leaves_the_buffer()
    {
        open_scripted();
        QCOMPARE(ReadFTDeviceBuffer(10), 10u);
        QCOMPARE(CloseFTDevice(), FT_OK);
        // After the close, the read must return 0 with a non-OK status and leave the whole buffer,
        // filled with 0x5A here, untouched.
        std::memset(ReceiveBuffer, 0x5A, sizeof ReceiveBuffer);
        QCOMPARE(ReadFTDeviceBuffer(10000), 0u);
        QVERIFY(LastIoStatus != FT_OK);
        QCOMPARE(receive_bytes(device_buffer_size), QByteArray(device_buffer_size, 0x5A));
    }

    // Handle 0, a closed handle, a closed handle after a new open, and a
    // handle of a backend list that was replaced: nonzero, and nothing reaches
    // a device.
    void dead_handles_do_nothing_data()
    {
        QTest::addColumn<QString>("handle");
        QTest::addColumn<QString>("operation");
        // 4 kinds of handle times 7 operations give 28 rows.
        for (const char* handle : {"zero", "closed", "closed, other open", "replaced backends"}) {
            for (const char* op : {"close", "purge tx", "purge rx", "baud", "data", "write", "read"})
                QTest::addRow("%s: %s", handle, op) << handle << op;
        }
    }
    void dead_handles_do_nothing()
    {
        QFETCH(QString, handle);
        QFETCH(QString, operation);
        script->devices = {{"A1", "Analysator A"}, {"B2", "Analysator B"}};
        if (handle != "zero") {
            QCOMPARE(Open_USB_Device_By_Serial_Number(QByteArray("A1")), FT_OK);
            // Replacing the backend list leaves DeviceHandle pointing at a device of the old list,
            // which is not closed.
            if (handle == "replaced backends")
                ft_set_backends({std::make_shared<ScriptedBackend>(script)});
            else
                QCOMPARE(CloseFTDevice(), FT_OK);
            if (handle == "closed, other open") {
                const FT_HANDLE closed = DeviceHandle;
                QCOMPARE(Open_USB_Device_By_Serial_Number(QByteArray("B2")), FT_OK);
                QVERIFY(DeviceHandle != closed);
                // Puts the closed handle back while B2 is open, so a stale handle must not reach
                // the live device.
                DeviceHandle = closed;
            }
        }
        // Clearing the calls, filling the buffer and setting LastIoStatus to FT_OK means any
        // change seen afterwards must come from the call under test.
        script->device_calls.clear();
        std::memset(ReceiveBuffer, 0x5A, sizeof ReceiveBuffer);
        LastIoStatus = FT_OK;
        FT_STATUS status = FT_OK;
        // Starts at 99, so the check below sees whether write or read really returned 0.
        std::uint32_t count = 99;
        if (operation == "close")
            status = CloseFTDevice();
        else if (operation == "purge tx")
            status = PurgeFTDeviceTx();
        else if (operation == "purge rx")
            status = PurgeFTDeviceRx();
        else if (operation == "baud")
            status = SetFTDeviceBaudRate();
        else if (operation == "data")
            status = SetFTDeviceDataCharacteristics();
        else if (operation == "write")
            count = WriteFTDeviceBuffer(3), status = LastIoStatus;
        else
            count = ReadFTDeviceBuffer(10000), status = LastIoStatus;
        QVERIFY(status != FT_OK);
        QVERIFY(script->device_calls.isEmpty());
        QCOMPARE(receive_bytes(device_buffer_size), QByteArray(device_buffer_size, 0x5A));
        if (operation == "write" || operation == "read")
            QCOMPARE(count, 0u);
    }

    void open_failure_hint_follows_the_last_open()
    {
        script->devices = {{"A1", "Analysator A"}};
        // The hint a failed open leaves is read through ft_last_open_failure_hint, and the next
        // successful open clears it.
        script->open_status = FT_DEVICE_NOT_OPENED;
        script->open_hint = QStringLiteral("Kein Zugriff.");
        QCOMPARE(Open_USB_Device_By_Serial_Number(QByteArray("A1")), FT_DEVICE_NOT_OPENED);
        QCOMPARE(ft_last_open_failure_hint(), QStringLiteral("Kein Zugriff."));
        script->open_status = FT_OK;
        QCOMPARE(Open_USB_Device_By_Serial_Number(QByteArray("A1")), FT_OK);
        QCOMPARE(ft_last_open_failure_hint(), QString());
    }
};

QTEST_GUILESS_MAIN(D2xxUnitTest)
#include "d2xx_unit_test.moc"
