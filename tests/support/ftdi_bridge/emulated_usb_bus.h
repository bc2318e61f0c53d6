// FTDI bridges emulated at the USB level with umockdev, so that unchanged libusb-1.0
// and libftdi1 in this process (under umockdev's preload) or in a program started with
// umockdev_environment() see them as real devices: listed, opened, configured, read
// and written, unplugged.
//
//   usb_emulation::EmulatedUsbBus bus;                 // before the program starts libusb
//   const int bridge = bus.add_ft232r("A1B2C3", "Analyser");
//   bus.set_source(bridge, 0, usb_emulation::counter_source());
//   ... libftdi: ftdi_usb_open_desc(ftdi, 0x0403, 0x6001, nullptr, "A1B2C3") ...
//   bus.line_state(bridge, 0).baud_rate; bus.events(bridge); bus.unplug(bridge);
#pragma once

#include "bridge_chip.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <memory>

namespace usb_emulation {

enum class EventKind {
    Open,     // a program opened the device node
    Close,    // ... and closed it
    Ioctl,    // a usbdevfs request other than URB traffic (claim, driver detach, ...)
    Control,  // a control transfer
    BulkOut,  // bytes written to a bulk-OUT endpoint
};

struct UsbEvent {
    EventKind kind = EventKind::Ioctl;
    int interface = -1;  // -1: the device as a whole
    QString name;        // "CLAIMINTERFACE", "SET_BAUD_RATE", "GET_DESCRIPTOR", ...
    std::uint8_t request_type = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    QByteArray data;     // bulk-OUT bytes; the data stage of a control transfer
    int error = 0;       // errno the program saw, 0 on success

    // "CLAIMINTERFACE 0", "A SET_BAUD_RATE value=0x0000 index=0x0000", "A bulk-out 41 01 03"
    QString text() const;
};

class EmulatedUsbBus {
public:
    // Creates the testbed ($UMOCKDEV_DIR is set for this process and its children).
    EmulatedUsbBus();
    ~EmulatedUsbBus();
    EmulatedUsbBus(const EmulatedUsbBus&) = delete;
    EmulatedUsbBus& operator=(const EmulatedUsbBus&) = delete;

    // True when this process runs under umockdev's preload (umockdev-wrapper),
    // which in-process libusb needs to see the bus.
    static bool preloaded();
    // Environment entries that let another program see this bus:
    // LD_PRELOAD (umockdev's library first) and UMOCKDEV_DIR.
    QStringList umockdev_environment() const;
    QString root_dir() const;

    // Plugs in a bridge; returns its device number for the calls below. Add bridges
    // before the program under test starts libusb: umockdev announces a device before
    // all of its attributes are written.
    int add_ft232r(const QString& serial, const QString& description = QStringLiteral("FT232R USB UART"));
    int add_ft2232h(const QString& serial, const QString& description = QStringLiteral("Dual RS232-HS"));
    int device_count() const;

    int bus_number(int device) const;
    int address(int device) const;
    QString serial(int device) const;
    int interface_count(int device) const;

    // A source starts at byte 0 now; without one a channel sends only status packets.
    void set_source(int device, int interface, ByteSource source);
    // The next bulk-IN packet of the channel carries the overrun bit.
    void force_overrun(int device, int interface);
    // Queued and later transfers fail with ENODEV, the node hangs up, the device
    // leaves sysfs and libusb's device list.
    void unplug(int device);
    // Only root may open the node from now on (its mode becomes 0600).
    void deny_access(int device);

    QList<UsbEvent> events(int device) const;
    void clear_events(int device);
    LineState line_state(int device, int interface) const;
    QByteArray received_bytes(int device, int interface) const;
    bool kernel_driver_attached(int device, int interface) const;
    ChannelCounters counters(int device, int interface) const;

    // Waits until no program has a bridge open (umockdev notices a closed node a
    // moment after the program closed it); false when one is still open.
    bool wait_until_closed(int timeout_ms = 2000) const;

    // Threads that run the emulation (named "zv-usb-emu"): the pacing thread and
    // umockdev's request thread once it has served a request.
    QList<pid_t> thread_ids() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace usb_emulation
