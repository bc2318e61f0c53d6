// The real-hardware backends: FTDI's library (a stand-in built with the
// tests) and libftdi1 on a machine without FTDI hardware.
#include "device/ftd2xx/backend.h"
#include "device/ftd2xx/bridge_products.h"
#include "device/ftd2xx/libftdi_backend.h"
#include "device/ftd2xx/vendor_backend.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <dlfcn.h>

class Ftd2xxTest : public QObject {
    Q_OBJECT

private slots:
    // Clears backends and hook so no later test keeps the loaded library or a hook holding this
    // test's locals.
    void cleanup()
    {
        ft_set_backends({});
        ft_set_read_wait_hook({});
    }

    void vendor_library_must_load_completely()
    {
        QVERIFY(!ftd2xx::make_vendor_backend("libdoes-not-exist.so"));
        QVERIFY(!ftd2xx::make_vendor_backend("libc.so.6"));  // loads, but has no FT_* calls
        QVERIFY(ftd2xx::make_vendor_backend(FAKE_FTD2XX_PATH));
    }

    void vendor_library_forwards_the_calls()
    {
        ft_set_backends({ftd2xx::make_vendor_backend(FAKE_FTD2XX_PATH)});
        // RTLD_NOLOAD returns the library only if it is already loaded, so a non-null result shows
        // the backend loaded it and the log read below is that instance's.
        void* fake = dlopen(FAKE_FTD2XX_PATH, RTLD_NOW | RTLD_NOLOAD);
        QVERIFY(fake);
        const auto log = reinterpret_cast<const char* (*)()>(dlsym(fake, "fake_ftd2xx_log"));
        QVERIFY(log);

        DWORD count = 0;
        QCOMPARE(FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
        QCOMPARE(count, 1u);
        char text[FT_TEXT_CAPACITY];
        QCOMPARE(FT_ListDevices(nullptr, text, FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER), FT_OK);
        QCOMPARE(QByteArray(text), QByteArray("FAKE0001"));
        QCOMPARE(FT_ListDevices(nullptr, text, FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION), FT_OK);
        QCOMPARE(QByteArray(text), QByteArray("A description of sixty characters, cut to forty-nine bytes.").left(49));

        FT_HANDLE handle = nullptr;
        char wrong[] = "FAKE0002";
        QCOMPARE(FT_OpenEx(wrong, FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_DEVICE_NOT_FOUND);
        char serial[] = "FAKE0001";
        QCOMPARE(FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_OK);
        QCOMPARE(FT_SetDataCharacteristics(handle, 8, 0, 1), FT_OK);
        QCOMPARE(FT_SetBaudRate(handle, 3000000), FT_OK);
        QCOMPARE(FT_Purge(handle, FT_PURGE_TX), FT_OK);
        std::uint8_t bytes[40] = {};
        DWORD done = 0;
        QCOMPARE(FT_Write(handle, bytes, 3, &done), FT_OK);
        QCOMPARE(done, 3u);

        // The library returns a few bytes at a time and times out in between;
        // the read goes on until all have come and lets the hook run meanwhile.
        int hook_calls = 0;
        ft_set_read_wait_hook([&](std::uint32_t) { return ++hook_calls, true; });
        QCOMPARE(FT_Read(handle, bytes, 30, &done), FT_OK);
        QCOMPARE(done, 30u);
        for (int i = 0; i < 30; ++i)
            QCOMPARE(bytes[i], std::uint8_t(i));
        QVERIFY(hook_calls >= 2);

        QCOMPARE(FT_Close(handle), FT_OK);
        QCOMPARE(FT_Purge(handle, FT_PURGE_RX), FT_INVALID_HANDLE);
        // The log also shows the open setting a 25 ms read time-out, and FT_PURGE_TX arriving as
        // mask 2.
        QCOMPARE(QByteArray(log()),
                 QByteArray("open;timeouts 25;data 8 0 1;baud 3000000;purge 2;write 3;close;"));
        // Releases only the reference taken by dlopen above.
        dlclose(fake);
    }

    // Without FTDI hardware (as on the build machines) libftdi lists nothing
    // and finds nothing to open, without failing.
    void libftdi_without_hardware()
    {
        auto backend = ftd2xx::make_libftdi_backend();
        // Preset to 99 so that a result of 0 shows count wrote it.
        DWORD count = 99;
        QCOMPARE(backend->count(count), FT_OK);
        if (count != 0)
            QSKIP("FTDI hardware is attached");
        std::shared_ptr<ftd2xx::Device> device;
        QCOMPARE(backend->open("ZV000001", device), FT_DEVICE_NOT_FOUND);
        QVERIFY(!device);
        QByteArray text;
        QCOMPARE(backend->text(0, ftd2xx::TextKind::Serial, text), FT_DEVICE_NOT_FOUND);
    }

    // Every product the list offers is one the udev rule grants access to, on
    // the USB device and on its serial port alike, and no other.
    void udev_rule_covers_the_offered_bridges()
    {
        QFile rule(QStringLiteral(ZV_SOURCE_DIR "/packaging/udev/60-zelvorant.rules"));
        QVERIFY(rule.open(QIODevice::ReadOnly | QIODevice::Text));
        QSet<QString> offered;
        for (const auto& product : ftd2xx::bridge_products())
            offered.insert(QStringLiteral("%1").arg(product.product_id, 4, 16, QChar('0')));
        // Captures the pipe-separated product list after idProduct.
        const QRegularExpression products(QStringLiteral(R"re(idProduct\}=="([0-9a-f|]+)")re"));
        int rules = 0;
        for (const QString& line : QString::fromUtf8(rule.readAll()).split(QLatin1Char('\n'))) {
            // Only lines that match on a vendor are rules; comments are skipped.
            if (line.startsWith(QLatin1Char('#')) || !line.contains(QStringLiteral("idVendor")))
                continue;
            ++rules;
            // Each rule must name the vendor 0403.
            QVERIFY2(line.contains(QStringLiteral("==\"0403\"")), qPrintable(line));
            const auto match = products.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            const QStringList listed = match.captured(1).split(QLatin1Char('|'));
            // Each rule must list exactly the offered products, no more and no fewer.
            QCOMPARE(QSet<QString>(listed.begin(), listed.end()), offered);
        }
        QCOMPARE(rules, 2);
    }

    void invalid_arguments()
    {
        ft_set_backends({});
        DWORD count = 7;
        // With no backend there is nothing to count: 0, FT_OK.
        QCOMPARE(FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
        QCOMPARE(count, 0u);
        QCOMPARE(FT_ListDevices(nullptr, nullptr, FT_LIST_NUMBER_ONLY), FT_INVALID_PARAMETER);
        QCOMPARE(FT_ListDevices(nullptr, nullptr, FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER), FT_INVALID_PARAMETER);
        // Unknown flag combinations are rejected.
        QCOMPARE(FT_ListDevices(&count, nullptr, 0x12345), FT_INVALID_PARAMETER);
        FT_HANDLE handle = nullptr;
        char serial[] = "ZV000001";
        // Opening by description is rejected; only opening by serial number is accepted here.
        QCOMPARE(FT_OpenEx(serial, FT_OPEN_BY_DESCRIPTION, &handle), FT_INVALID_PARAMETER);
        QCOMPARE(FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, nullptr), FT_INVALID_PARAMETER);
        QCOMPARE(FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_DEVICE_NOT_FOUND);
        // A failed open leaves the handle null.
        QCOMPARE(handle, nullptr);
    }
};

QTEST_GUILESS_MAIN(Ftd2xxTest)
#include "ftd2xx_test.moc"
