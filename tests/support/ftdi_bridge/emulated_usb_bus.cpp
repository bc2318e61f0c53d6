// The usbdevfs side of the emulation. Each bridge is a sysfs device in a umockdev
// testbed whose node /dev/bus/usb/BBB/DDD is a symbolic link to a pseudo-terminal:
// umockdev's preload sends every ioctl on the node to this process (a handler per
// device), while poll() on it reaches the real terminal. libusb waits for URB
// completions with poll(POLLOUT), so the terminal's output is stopped (TCOOFF) while
// nothing can be reaped and started (TCOON) when a URB completes: the program's
// event loop sleeps until there is something to reap, as with a real device.
// Unplugging closes the terminal's master side: the node hangs up, poll() reports
// POLLERR, and libusb takes its disconnect path.
#include "emulated_usb_bus.h"

#include <umockdev.h>

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace usb_emulation {

namespace {

// Name given to the pacer thread and to each thread umockdev runs ioctl callbacks on; thread_ids
// reports the same threads by id.
const char* const thread_name = "zv-usb-emu";
// Driver name that GETDRIVER and DISCONNECT_CLAIM report while the kernel's serial driver holds an
// interface.
const char* const kernel_driver = "ftdi_sio";
// Library that umockdev_environment puts first in LD_PRELOAD.
const char* const preload_library = "libumockdev-preload.so.0";

// The pseudo-terminal calls go straight to the kernel: in a preloaded process
// umockdev would otherwise look at them first.
long raw_ioctl(int fd, unsigned long request, long argument)
{
    return syscall(SYS_ioctl, fd, request, argument);
}

QString errno_name(int error)
{
    // strerrorname_np gives the symbolic name, such as "EBUSY", or null for an unknown code, which
    // then prints as its number.
    const char* name = strerrorname_np(error);
    return name ? QString::fromLatin1(name) : QString::number(error);
}

QString standard_request_name(std::uint8_t request)
{
    // Indexed by the bRequest of a standard request. Codes 2 and 4 have no name; they, and any
    // code past 11, print as REQUEST_0x.. with two hex digits.
    static const char* const names[] = {"GET_STATUS",    "CLEAR_FEATURE", nullptr,         "SET_FEATURE",
                                        nullptr,         "SET_ADDRESS",   "GET_DESCRIPTOR", "SET_DESCRIPTOR",
                                        "GET_CONFIGURATION", "SET_CONFIGURATION", "GET_INTERFACE", "SET_INTERFACE"};
    if (request < std::size(names) && names[request])
        return QString::fromLatin1(names[request]);
    return QStringLiteral("REQUEST_0x%1").arg(request, 2, 16, QLatin1Char('0'));
}

QString escaped_attribute(const QString& text)
{
    QString escaped = text;
    // Backslashes are doubled first and newlines then become \n, so a description or serial stays
    // on its one attribute line of the umockdev record. In the other order, the backslash each
    // newline brings in would be doubled as well.
    escaped.replace('\\', QStringLiteral("\\\\")).replace('\n', QStringLiteral("\\n"));
    return escaped;
}

char interface_letter(int interface)
{
    // Channel letter for event texts: interface 0 is A, 1 is B.
    return char('A' + interface);
}

struct Client;

// A URB the program submitted and has not reaped yet.
struct Urb {
    UMockdevIoctlData* urb = nullptr;     // local copy of struct usbdevfs_urb
    UMockdevIoctlData* buffer = nullptr;  // local copy of its buffer (may be null)
    Client* owner = nullptr;
    // -1 for control URBs, which never reach a channel; otherwise the interface that owns the bulk
    // endpoint.
    int channel = -1;
    std::uint8_t endpoint = 0;
    // The bulk-IN request given to the SerialChannel; its context points back at this Urb, so
    // finish can find it.
    InRequest in;

    // Drops the references taken when the URB and its buffer were resolved; hand_over deletes a
    // reaped Urb, and a Client deletes those it still holds.
    ~Urb()
    {
        if (buffer)
            g_object_unref(buffer);
        if (urb)
            g_object_unref(urb);
    }
    // finish writes status and actual_length into these fields of the local copy.
    usbdevfs_urb* fields() const { return reinterpret_cast<usbdevfs_urb*>(urb->data); }
};

// One open file description of the node (a libusb_device_handle).
struct Client {
    UMockdevIoctlClient* ioctl = nullptr;
    // Interfaces this handle holds; Device::claimed_by points back at the holder of each.
    std::set<int> claimed;
    std::vector<Urb*> in_flight;          // bulk-IN URBs the chip is filling
    std::deque<Urb*> completed;           // waiting for REAPURB(NDELAY)
    UMockdevIoctlData* waiting_reap = nullptr;  // a blocking REAPURB in progress

    // forget_client cancels in-flight URBs in their channels before the Client is erased, so
    // deleting them here leaves no request queued in a channel.
    ~Client()
    {
        for (Urb* urb : in_flight)
            delete urb;
        for (Urb* urb : completed)
            delete urb;
        if (waiting_reap)
            g_object_unref(waiting_reap);
    }
};

// One emulated bridge. channels, driver_attached, claimed_by and received run in parallel, one
// entry per interface.
struct Device {
    EmulatedUsbBus::Impl* bus = nullptr;
    // Index in Impl::devices, as returned by add; the USB address is number + 2.
    int number = 0;
    const ChipModel* model = nullptr;
    QString serial;
    QString description;
    int address = 0;
    QString syspath;  // /sys/devices/...
    QString devnode;  // /dev/bus/usb/001/002
    std::vector<std::unique_ptr<SerialChannel>> channels;
    std::vector<bool> driver_attached;
    std::vector<Client*> claimed_by;
    // Everything the program wrote to each interface's bulk-OUT endpoint, in order.
    std::vector<QByteArray> received;
    // Set by SETCONFIGURATION and reported by GET_CONFIGURATION.
    int configuration = 1;
    // The two ends of the node's pseudo-terminal; both are -1 after unplug.
    int master_fd = -1;
    int slave_fd = -1;
    // Whether the terminal's output is started (TCOON), i.e. whether some client has a completed
    // URB to reap.
    bool readable = false;
    // False after unplug; most ioctls then fail with ENODEV.
    bool present = true;
    QList<UsbEvent> events;
    std::vector<std::unique_ptr<Client>> clients;
    // The umockdev handler attached to devnode; its signals carry this Device as user data.
    UMockdevIoctlBase* handler = nullptr;
};

// What an ioctl answers: the return value and errno, or nothing yet (held).
struct Answer {
    long result = 0;
    int error = 0;
    // held: the ioctl stays unanswered (a blocking REAPURB) and is completed later through
    // umockdev_ioctl_client_complete.
    bool held = false;
};

Answer ok(long result = 0) { return {result, 0, false}; }
Answer fail(int error) { return {-1, error, false}; }

// Resolves the memory an ioctl argument points to; released with the scope.
class Resolved {
public:
    // Maps length bytes at offset in the client's memory into local memory; a length of 0, or a
    // failed resolve, leaves it empty, which operator bool reports.
    Resolved(UMockdevIoctlData* parent, std::size_t offset, std::size_t length)
        : data_(length ? umockdev_ioctl_data_resolve(parent, offset, length, nullptr) : nullptr)
    {
    }
    ~Resolved()
    {
        if (data_)
            g_object_unref(data_);
    }
    Resolved(const Resolved&) = delete;
    Resolved& operator=(const Resolved&) = delete;
    explicit operator bool() const { return data_ != nullptr; }
    UMockdevIoctlData* get() const { return data_; }
    template <typename T>
    T* as() const { return reinterpret_cast<T*>(data_->data); }
    // Hands the reference over to the caller, so the destructor no longer drops it.
    UMockdevIoctlData* release()
    {
        UMockdevIoctlData* data = data_;
        data_ = nullptr;
        return data;
    }

private:
    UMockdevIoctlData* data_;
};

}  // namespace

// Renders one event for test output, e.g. "open", "CLAIMINTERFACE 0 -> EBUSY", "A SET_BAUD_RATE
// value=0x4138 index=0x0001" or "B bulk-out 41 01 03".
QString UsbEvent::text() const
{
    const QString error_text = error ? QStringLiteral(" -> ") + errno_name(error) : QString();
    const QString channel = interface >= 0 ? QString(QLatin1Char(interface_letter(interface))) + ' ' : QString();
    switch (kind) {
    case EventKind::Open:
        return QStringLiteral("open");
    case EventKind::Close:
        return QStringLiteral("close");
    case EventKind::Ioctl: {
        QString text = name;
        // Ioctl events show the interface as a number, while control and bulk events show it as a
        // letter prefix; a value of 0 is left out.
        if (interface >= 0)
            text += ' ' + QString::number(interface);
        if (value)
            text += QStringLiteral(" 0x%1").arg(value, 2, 16, QLatin1Char('0'));
        return text + error_text;
    }
    case EventKind::Control: {
        QString text = channel + QStringLiteral("%1 value=0x%2 index=0x%3")
                                     .arg(name)
                                     .arg(value, 4, 16, QLatin1Char('0'))
                                     .arg(index, 4, 16, QLatin1Char('0'));
        if (!data.isEmpty())
            text += QStringLiteral(" data=") + QString::fromLatin1(data.toHex(' '));
        return text + error_text;
    }
    case EventKind::BulkOut:
        return channel + QStringLiteral("bulk-out ") + QString::fromLatin1(data.toHex(' ')) + error_text;
    }
    return name;
}

// Shared state of the bus. mutex guards devices, each Device and its SerialChannels, and it is
// taken by the pacer, by umockdev's callback threads and by the test's calls. wake makes the pacer
// work out its next wake-up again after a change.
struct EmulatedUsbBus::Impl {
    UMockdevTestbed* testbed = nullptr;
    QString root;
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread pacer;
    pid_t pacer_tid = 0;
    // Ids of the threads umockdev ran callbacks on, gathered by name_request_thread.
    std::set<pid_t> request_tids;
    std::vector<std::unique_ptr<Device>> devices;

    // A bad number throws std::out_of_range instead of indexing out of range; callers hold mutex.
    Device& device(int number) const
    {
        if (number < 0 || number >= int(devices.size()))
            throw std::out_of_range("no such emulated USB device");
        return *devices[std::size_t(number)];
    }
    SerialChannel& channel(int number, int interface) const
    {
        // The interface must be below the model's interface count.
        Device& d = device(number);
        if (interface < 0 || interface >= int(d.channels.size()))
            throw std::out_of_range("no such interface on the emulated USB device");
        return *d.channels[std::size_t(interface)];
    }

    int add(ChipKind kind, const QString& serial, const QString& description);
    void run_pacer();
    void name_request_thread();

    static gboolean on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* ioctl, gpointer device);
    static void on_connected(UMockdevIoctlBase*, UMockdevIoctlClient* ioctl, gpointer device);

    Client* client_of(Device& d, UMockdevIoctlClient* ioctl);
    void forget_client(Device& d, UMockdevIoctlClient* ioctl);
    bool forget_closed_clients();
    Answer handle(Device& d, Client& c, gulong request, UMockdevIoctlData* arg, Clock::time_point now);
    Answer submit(Device& d, Client& c, UMockdevIoctlData* arg, Clock::time_point now);
    Answer reap(Device& d, Client& c, UMockdevIoctlData* arg, bool wait);
    Answer discard(Device& d, Client& c, UMockdevIoctlData* arg, Clock::time_point now);
    Answer claim(Device& d, Client& c, int interface);
    std::optional<QByteArray> control(Device& d, std::uint8_t type, std::uint8_t request, std::uint16_t value,
                                      std::uint16_t index, const QByteArray& out, Clock::time_point now);
    void finish(Device& d, Urb* urb, int status, int actual_length);
    void hand_over(Client& c, Urb* urb, UMockdevIoctlData* reap_arg);
    void update_readable(Device& d);
    // Appends to the device's event list; callers hold mutex.
    void log(Device& d, UsbEvent event) { d.events.append(std::move(event)); }
    void log_ioctl(Device& d, const char* name, int interface, int value, const Answer& answer)
    {
        UsbEvent event;
        event.kind = EventKind::Ioctl;
        event.name = QString::fromLatin1(name);
        event.interface = interface;
        event.value = std::uint16_t(value);
        // A held reap is not a failure, so it logs no error.
        event.error = answer.held ? 0 : answer.error;
        log(d, std::move(event));
    }
    // Inverse of the endpoint numbering in usb_descriptors: 0x81 and 0x02 map to interface 0, 0x83
    // and 0x04 to 1, and endpoint 0 or anything else to -1.
    int channel_of_endpoint(const Device& d, std::uint8_t endpoint) const
    {
        for (int i = 0; i < d.model->interfaces; ++i)
            if (endpoint == 0x81 + 2 * i || endpoint == 0x02 + 2 * i)
                return i;
        return -1;
    }
};

EmulatedUsbBus::EmulatedUsbBus() : impl_(std::make_unique<Impl>())
{
    impl_->testbed = umockdev_testbed_new();
    char* root = umockdev_testbed_get_root_dir(impl_->testbed);
    impl_->root = QString::fromLocal8Bit(root);
    // Programs started as an ordinary user read the testbed and bind their uevent
    // sockets in its root.
    ::chmod(root, 01777);
    g_free(root);
    // The pacer starts last, once the testbed exists; it holds the raw Impl pointer, which stays
    // valid because the destructor joins the thread before the Impl goes.
    impl_->pacer = std::thread([impl = impl_.get()] { impl->run_pacer(); });
}

EmulatedUsbBus::~EmulatedUsbBus()
{
    // First waits, within wait_until_closed's default timeout, for programs to close their nodes,
    // so their closes are logged and their URBs cancelled before teardown.
    wait_until_closed();
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // stopping is set under the lock and notified afterwards, so the pacer cannot miss it
        // between its check and its wait.
        impl_->stopping = true;
    }
    impl_->wake.notify_all();
    impl_->pacer.join();
    g_object_unref(impl_->testbed);
    for (auto& d : impl_->devices) {
        // The clients are erased without forget_client, so their ioctl references are dropped
        // here.
        for (auto& c : d->clients)
            if (c->ioctl)
                g_object_unref(c->ioctl);
        d->clients.clear();
        g_object_unref(d->handler);
        if (d->slave_fd >= 0)
            ::close(d->slave_fd);
        if (d->master_fd >= 0)
            ::close(d->master_fd);
    }
}

bool EmulatedUsbBus::preloaded()
{
    return qEnvironmentVariable("LD_PRELOAD").contains(QStringLiteral("libumockdev-preload"));
}

QStringList EmulatedUsbBus::umockdev_environment() const
{
    // Example: with LD_PRELOAD=libasan.so the result is libumockdev-preload.so.0:libasan.so; a
    // value that already names the preload library is kept as it is. UMOCKDEV_DIR points the
    // started program at this testbed.
    QString preload = QString::fromLatin1(preload_library);
    const QString existing = qEnvironmentVariable("LD_PRELOAD");
    if (!existing.isEmpty() && !existing.contains(QStringLiteral("libumockdev-preload")))
        preload += ':' + existing;
    else if (!existing.isEmpty())
        preload = existing;
    return {QStringLiteral("LD_PRELOAD=") + preload, QStringLiteral("UMOCKDEV_DIR=") + impl_->root};
}

QString EmulatedUsbBus::root_dir() const
{
    return impl_->root;
}

int EmulatedUsbBus::add_ft232r(const QString& serial, const QString& description)
{
    return impl_->add(ChipKind::Ft232r, serial, description);
}

int EmulatedUsbBus::add_ft2232h(const QString& serial, const QString& description)
{
    return impl_->add(ChipKind::Ft2232h, serial, description);
}

// Creates one bridge: its channels, a pseudo-terminal behind the usbdevfs node, the umockdev ioctl
// handler on that node, and the sysfs record libusb enumerates. Device number 0 gets address 2,
// node /dev/bus/usb/001/002 and sysfs path /sys/devices/usb1/1-1. Any failure throws
// std::runtime_error before the device joins devices.
int EmulatedUsbBus::Impl::add(ChipKind kind, const QString& serial, const QString& description)
{
    auto owned = std::make_unique<Device>();
    Device& d = *owned;
    d.bus = this;
    d.model = &chip_model(kind);
    d.serial = serial;
    d.description = description;
    {
        std::lock_guard<std::mutex> lock(mutex);
        d.number = int(devices.size());
    }
    d.address = d.number + 2;  // address 1 is the root hub's
    d.devnode = QStringLiteral("/dev/bus/usb/001/%1").arg(d.address, 3, 10, QLatin1Char('0'));
    const QString devpath = QStringLiteral("/devices/usb1/1-%1").arg(d.number + 1);
    d.syspath = QStringLiteral("/sys") + devpath;

    for (int i = 0; i < d.model->interfaces; ++i) {
        auto channel = std::make_unique<SerialChannel>(kind, d.model->fifo_size, d.model->max_packet);
        // Every channel completion goes through finish, which finds the Urb through the request's
        // context; &d stays valid because the unique_ptr that owns the Device never moves it.
        channel->on_complete = [this, device = &d](InRequest* request) {
            finish(*device, static_cast<Urb*>(request->context), request->status, request->length);
        };
        d.channels.push_back(std::move(channel));
        d.driver_attached.push_back(true);  // the kernel's serial driver has the interface
        d.claimed_by.push_back(nullptr);
        d.received.emplace_back();
    }

    // The node's terminal, its output stopped: nothing to reap yet.
    d.master_fd = int(syscall(SYS_openat, AT_FDCWD, "/dev/ptmx", O_RDWR | O_NOCTTY | O_CLOEXEC));
    int unlock = 0;
    unsigned int pty_number = 0;
    // Unlocking the master and reading its number gives the /dev/pts path the node links to;
    // TIOCGPTPEER then opens the slave straight from the master.
    if (d.master_fd < 0 || raw_ioctl(d.master_fd, TIOCSPTLCK, long(&unlock)) != 0 ||
        raw_ioctl(d.master_fd, TIOCGPTN, long(&pty_number)) != 0)
        throw std::runtime_error("emulated USB device: no pseudo-terminal");
    d.slave_fd = int(raw_ioctl(d.master_fd, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (d.slave_fd < 0)
        throw std::runtime_error("emulated USB device: cannot open the pseudo-terminal");
    // The slave's mode decides who may open the node; deny_access later lowers it to 0600.
    syscall(SYS_fchmod, d.slave_fd, 0666);
    raw_ioctl(d.slave_fd, TCXONC, TCOOFF);

    d.handler = umockdev_ioctl_base_new();
    // Both callbacks receive &d as their gpointer.
    g_signal_connect(d.handler, "handle-ioctl", G_CALLBACK(&Impl::on_ioctl), &d);
    g_signal_connect(d.handler, "client-connected", G_CALLBACK(&Impl::on_connected), &d);
    const QByteArray node = d.devnode.toLocal8Bit();
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed, node.constData(), d.handler, &error)) {
        const std::string message = error ? error->message : "attach failed";
        g_clear_error(&error);
        throw std::runtime_error("emulated USB device: " + message);
    }
    // Ordinary users may talk to the handler; whether they may open the node is the node's mode.
    ::chmod(QString(root + QStringLiteral("/ioctl") + d.devnode).toLocal8Bit().constData(), 0666);
    const QString link = root + d.devnode;
    const QByteArray folder = QString(link).left(link.lastIndexOf('/')).toLocal8Bit();
    // symlink needs the node's folder under the testbed root to exist.
    g_mkdir_with_parents(folder.constData(), 0755);
    const QByteArray pts = QStringLiteral("/dev/pts/%1").arg(pty_number).toLocal8Bit();
    if (::symlink(pts.constData(), link.toLocal8Bit().constData()) != 0)
        throw std::runtime_error("emulated USB device: cannot create the node");

    const QString bus_text = QStringLiteral("001");
    const QString dev_text = QStringLiteral("%1").arg(d.address, 3, 10, QLatin1Char('0'));
    // The umockdev record: P gives the device path, E lines the udev properties, A lines the sysfs
    // attributes, and H the descriptors file holding usb_descriptors in hex. For the FT232R the
    // PRODUCT line reads 403/6001/600.
    QString record;
    record += QStringLiteral("P: %1\n").arg(devpath);
    record += QStringLiteral("E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n");
    record += QStringLiteral("E: DEVNAME=%1\nE: BUSNUM=%2\nE: DEVNUM=%3\n").arg(d.devnode, bus_text, dev_text);
    record += QStringLiteral("E: PRODUCT=403/%1/%2\n").arg(d.model->product_id, 0, 16).arg(d.model->bcd_device, 0, 16);
    const auto attribute = [&record](const QString& name, const QString& value) {
        // Each attribute value ends with a written \n escape, because sysfs attribute files end in
        // a newline.
        record += QStringLiteral("A: %1=%2\\n\n").arg(name, escaped_attribute(value));
    };
    attribute(QStringLiteral("busnum"), QStringLiteral("1"));
    attribute(QStringLiteral("devnum"), QString::number(d.address));
    attribute(QStringLiteral("idVendor"), QStringLiteral("0403"));
    attribute(QStringLiteral("idProduct"), QStringLiteral("%1").arg(d.model->product_id, 4, 16, QLatin1Char('0')));
    attribute(QStringLiteral("bcdDevice"), QStringLiteral("%1").arg(d.model->bcd_device, 4, 16, QLatin1Char('0')));
    attribute(QStringLiteral("speed"), QString::number(d.model->speed_mbps));
    attribute(QStringLiteral("bConfigurationValue"), QStringLiteral("1"));
    attribute(QStringLiteral("bNumConfigurations"), QStringLiteral("1"));
    attribute(QStringLiteral("bNumInterfaces"), QStringLiteral(" %1").arg(d.model->interfaces));
    attribute(QStringLiteral("bMaxPacketSize0"), QString::number(d.model->max_packet0));
    attribute(QStringLiteral("manufacturer"), QStringLiteral("FTDI"));
    attribute(QStringLiteral("product"), description);
    attribute(QStringLiteral("serial"), serial);
    record += QStringLiteral("H: descriptors=%1\n").arg(QString::fromLatin1(usb_descriptors(*d.model).toHex()));
    if (!umockdev_testbed_add_from_string(testbed, record.toUtf8().constData(), &error)) {
        const std::string message = error ? error->message : "sysfs entry refused";
        g_clear_error(&error);
        throw std::runtime_error("emulated USB device: " + message);
    }

    // The device becomes visible to the pacer and to the accessors only here, after its node and
    // sysfs entry exist.
    std::lock_guard<std::mutex> lock(mutex);
    devices.push_back(std::move(owned));
    return d.number;
}

int EmulatedUsbBus::device_count() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return int(impl_->devices.size());
}

int EmulatedUsbBus::bus_number(int device) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // device() only checks the number, throwing std::out_of_range if it is bad; every emulated
    // device sits on bus 1.
    impl_->device(device);
    return 1;
}

int EmulatedUsbBus::address(int device) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->device(device).address;
}

QString EmulatedUsbBus::serial(int device) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->device(device).serial;
}

int EmulatedUsbBus::interface_count(int device) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->device(device).model->interfaces;
}

void EmulatedUsbBus::set_source(int device, int interface, ByteSource source)
{
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // The wake after the lock is released makes the pacer plan its next wake-up with the new
        // source.
        impl_->channel(device, interface).set_source(std::move(source), Clock::now());
    }
    impl_->wake.notify_all();
}

void EmulatedUsbBus::force_overrun(int device, int interface)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->channel(device, interface).force_overrun(Clock::now());
}

// Acts once; a second call returns at once. Each channel fails its queued URBs with -ENODEV, and
// finish hands them to a blocking reap or queues them. The terminal is then hung up, and the
// remove uevent and sysfs removal run after the lock is released. The Device stays in devices, so
// its number stays valid.
void EmulatedUsbBus::unplug(int device)
{
    QByteArray syspath;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        Device& d = impl_->device(device);
        if (!d.present)
            return;
        d.present = false;
        const Clock::time_point now = Clock::now();
        for (auto& channel : d.channels)
            channel->disconnect(now);  // queued URBs complete with -ENODEV
        // A handle whose blocking REAPURB received no failed URB is answered with ENODEV here.
        for (auto& c : d.clients)
            if (c->waiting_reap && c->completed.empty()) {
                umockdev_ioctl_client_complete(c->ioctl, -1, ENODEV);
                g_clear_object(&c->waiting_reap);
            }
        // Hang up the node: the program's poll() reports POLLERR.
        ::close(d.slave_fd);
        ::close(d.master_fd);
        d.slave_fd = d.master_fd = -1;
        syspath = d.syspath.toLocal8Bit();
    }
    umockdev_testbed_uevent(impl_->testbed, syspath.constData(), "remove");
    umockdev_testbed_remove_device(impl_->testbed, syspath.constData());
}

void EmulatedUsbBus::deny_access(int device)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Device& d = impl_->device(device);
    // Lowering the slave's mode makes a program opening the node as an ordinary user fail; handles
    // already open keep working.
    if (d.slave_fd >= 0)
        syscall(SYS_fchmod, d.slave_fd, 0600);
}

QList<UsbEvent> EmulatedUsbBus::events(int device) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Closes are found only by checking each connection, so this logs any pending Close before the
    // list is copied.
    impl_->forget_closed_clients();
    return impl_->device(device).events;
}

void EmulatedUsbBus::clear_events(int device)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->device(device).events.clear();
}

LineState EmulatedUsbBus::line_state(int device, int interface) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->channel(device, interface).line_state();
}

QByteArray EmulatedUsbBus::received_bytes(int device, int interface) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->channel(device, interface);
    // channel() checks both numbers first; received has one entry per interface.
    return impl_->device(device).received[std::size_t(interface)];
}

bool EmulatedUsbBus::kernel_driver_attached(int device, int interface) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->channel(device, interface);
    return impl_->device(device).driver_attached[std::size_t(interface)];
}

ChannelCounters EmulatedUsbBus::counters(int device, int interface) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    SerialChannel& channel = impl_->channel(device, interface);
    // Settles the channel up to now, so the counts include bytes produced since the pacer last
    // ran.
    channel.advance(Clock::now());
    return channel.counters();
}

// Checks every 5 ms, or sooner when woken, until no program has a node open; returns false when
// timeout_ms runs out first. The wait releases the lock, so callbacks can go on meanwhile.
bool EmulatedUsbBus::wait_until_closed(int timeout_ms) const
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::unique_lock<std::mutex> lock(impl_->mutex);
    // forget_closed_clients logs and cleans up each close it finds, so waiting here also finishes
    // that bookkeeping.
    while (impl_->forget_closed_clients()) {
        if (Clock::now() >= deadline)
            return false;
        impl_->wake.wait_for(lock, std::chrono::milliseconds(5));
    }
    return true;
}

QList<pid_t> EmulatedUsbBus::thread_ids() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    QList<pid_t> ids;
    // pacer_tid is 0 until the pacer thread has entered its loop.
    if (impl_->pacer_tid)
        ids.append(impl_->pacer_tid);
    for (pid_t tid : impl_->request_tids)
        ids.append(tid);
    return ids;
}

// Produces bytes and completes URBs on time: sleeps until the next moment a URB
// would complete (a full buffer or the latency timer), or until a request changes
// that; while a node is open it also looks every 20 ms whether it was closed.
void EmulatedUsbBus::Impl::run_pacer()
{
    pthread_setname_np(pthread_self(), thread_name);
    std::unique_lock<std::mutex> lock(mutex);
    // The tid is stored under the lock, before the loop, for thread_ids.
    pacer_tid = pid_t(syscall(SYS_gettid));
    while (!stopping) {
        const Clock::time_point now = Clock::now();
        std::optional<Clock::time_point> next;
        // While any node is open, the pacer wakes at least every 20 ms to notice closes, which
        // nothing reports.
        if (forget_closed_clients())
            next = now + std::chrono::milliseconds(20);
        for (auto& d : devices) {
            // Unplugged devices are skipped; their channels were disconnected and produce nothing.
            if (!d->present)
                continue;
            for (auto& channel : d->channels) {
                channel->advance(now);
                const std::optional<Clock::time_point> event = channel->next_event();
                if (event && (!next || *event < *next))
                    next = event;
            }
        }
        // Sleeps until the earliest event. With nothing scheduled and no node open, only a notify
        // wakes the pacer: an ioctl, set_source or shutdown.
        if (next)
            wake.wait_until(lock, *next);
        else
            wake.wait(lock);
    }
}

void EmulatedUsbBus::Impl::name_request_thread()
{
    // Runs on a callback thread under mutex; each thread is named only the first time it is seen.
    const pid_t tid = pid_t(syscall(SYS_gettid));
    if (request_tids.insert(tid).second)
        pthread_setname_np(pthread_self(), thread_name);
}

void EmulatedUsbBus::Impl::on_connected(UMockdevIoctlBase*, UMockdevIoctlClient* ioctl, gpointer device)
{
    Device& d = *static_cast<Device*>(device);
    std::lock_guard<std::mutex> lock(d.bus->mutex);
    d.bus->name_request_thread();
    d.bus->forget_closed_clients();  // log a close before the next open
    // client_of creates the Client on first sight and logs Open.
    d.bus->client_of(d, ioctl);
}

// umockdev tells nobody when a program closes the node; its connection shows it.
// Returns whether any program still has a node open.
bool EmulatedUsbBus::Impl::forget_closed_clients()
{
    // Closed clients are gathered first and forgotten afterwards, because forget_client erases
    // from d->clients.
    bool open = false;
    for (auto& d : devices) {
        std::vector<UMockdevIoctlClient*> closed;
        for (auto& c : d->clients)
            if (!umockdev_ioctl_client_get_connected(c->ioctl))
                closed.push_back(c->ioctl);
        for (UMockdevIoctlClient* ioctl : closed)
            forget_client(*d, ioctl);
        open = open || !d->clients.empty();
    }
    return open;
}

// Returns the Client for this connection, creating it with its own reference on the ioctl client
// and logging Open the first time. on_connected and on_ioctl both call it, so whichever runs first
// creates it.
Client* EmulatedUsbBus::Impl::client_of(Device& d, UMockdevIoctlClient* ioctl)
{
    for (auto& c : d.clients)
        if (c->ioctl == ioctl)
            return c.get();
    auto c = std::make_unique<Client>();
    c->ioctl = UMOCKDEV_IOCTL_CLIENT(g_object_ref(ioctl));
    UsbEvent event;
    event.kind = EventKind::Open;
    log(d, std::move(event));
    d.clients.push_back(std::move(c));
    return d.clients.back().get();
}

// The program closed the node: like the kernel, release what it claimed (the serial
// driver stays detached) and throw away its URBs.
void EmulatedUsbBus::Impl::forget_client(Device& d, UMockdevIoctlClient* ioctl)
{
    const auto found = std::find_if(d.clients.begin(), d.clients.end(), [ioctl](auto& c) { return c->ioctl == ioctl; });
    if (found == d.clients.end())
        return;
    Client& c = **found;
    const Clock::time_point now = Clock::now();
    // cancel does not call on_complete, so these Urbs stay in in_flight and are deleted with the
    // Client when it is erased below.
    for (Urb* urb : c.in_flight)
        d.channels[std::size_t(urb->channel)]->cancel(&urb->in, now);
    // The interfaces go back to nobody, so another handle may claim them.
    for (int interface : c.claimed)
        d.claimed_by[std::size_t(interface)] = nullptr;
    g_object_unref(c.ioctl);
    c.ioctl = nullptr;
    d.clients.erase(found);
    UsbEvent event;
    event.kind = EventKind::Close;
    log(d, std::move(event));
    // The erased Client's completed URBs are gone with it, so the terminal output may have to stop
    // again.
    update_readable(d);
}

void EmulatedUsbBus::Impl::update_readable(Device& d)
{
    bool readable = false;
    for (auto& c : d.clients)
        readable = readable || !c->completed.empty();
    // Only changes reach the terminal, and after unplug (slave_fd -1) nothing does.
    if (readable == d.readable || d.slave_fd < 0)
        return;
    d.readable = readable;
    raw_ioctl(d.slave_fd, TCXONC, readable ? TCOON : TCOOFF);
}

// A URB is done: it waits for the program's next reap.
void EmulatedUsbBus::Impl::finish(Device& d, Urb* urb, int status, int actual_length)
{
    // Runs with the mutex held, from a channel's on_complete, or directly for control, bulk-OUT
    // and discarded URBs. status (0 or a negative errno) and the bytes moved go into the local URB
    // copy. Removing the URB from in_flight does nothing for URBs that were never put there.
    Client& c = *urb->owner;
    usbdevfs_urb* fields = urb->fields();
    fields->status = status;
    fields->actual_length = actual_length;
    c.in_flight.erase(std::remove(c.in_flight.begin(), c.in_flight.end(), urb), c.in_flight.end());
    // A blocking REAPURB in progress takes this URB at once and is answered; completed is
    // bypassed, so readable stays as it was.
    if (c.waiting_reap) {
        UMockdevIoctlData* arg = c.waiting_reap;
        c.waiting_reap = nullptr;
        hand_over(c, urb, arg);
        g_object_unref(arg);
        umockdev_ioctl_client_complete(c.ioctl, 0, 0);
        return;
    }
    // Otherwise the URB waits in order for the next reap, and the terminal output is started so
    // the program's poll() wakes.
    c.completed.push_back(urb);
    update_readable(d);
}

// Points the program's URB pointer at the reaped URB (copied back on completion).
void EmulatedUsbBus::Impl::hand_over(Client&, Urb* urb, UMockdevIoctlData* reap_arg)
{
    // reap_arg is the program's pointer-sized out argument; umockdev_ioctl_data_set_ptr stores the
    // URB there. The Urb wrapper is freed afterwards, dropping its own references.
    Resolved pointer(reap_arg, 0, sizeof(void*));
    if (pointer)
        umockdev_ioctl_data_set_ptr(pointer.get(), 0, urb->urb);
    delete urb;
}

gboolean EmulatedUsbBus::Impl::on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* ioctl, gpointer device)
{
    // Entry for every ioctl on a node, on umockdev's thread. The whole request runs under the bus
    // mutex, and closed handles are forgotten first, so a close is logged before anything a new
    // handle does. Held answers are not completed here.
    Device& d = *static_cast<Device*>(device);
    Impl& bus = *d.bus;
    Answer answer;
    {
        std::lock_guard<std::mutex> lock(bus.mutex);
        bus.name_request_thread();
        bus.forget_closed_clients();
        Client& c = *bus.client_of(d, ioctl);
        answer = bus.handle(d, c, umockdev_ioctl_client_get_request(ioctl), umockdev_ioctl_client_get_arg(ioctl),
                            Clock::now());
        if (!answer.held)
            umockdev_ioctl_client_complete(ioctl, answer.result, answer.error);
    }
    // Notified after the lock is released, because a new URB or request can move the pacer's next
    // wake-up earlier.
    bus.wake.notify_all();
    return TRUE;
}

Answer EmulatedUsbBus::Impl::handle(Device& d, Client& c, gulong request, UMockdevIoctlData* arg,
                                    Clock::time_point now)
{
    // Reaping works after an unplug (the kernel hands back what completed), nothing else does.
    if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY)
        return reap(d, c, arg, request == USBDEVFS_REAPURB);

    // In the cases below, an absent device gives ENODEV and an interface out of range gives EINVAL
    // (ENOENT for CLAIMINTERFACE); most cases log their outcome through log_ioctl.
    const int interfaces = d.model->interfaces;
    switch (request) {
    case USBDEVFS_SUBMITURB:
        return d.present ? submit(d, c, arg, now) : fail(ENODEV);
    case USBDEVFS_DISCARDURB:
        return discard(d, c, arg, now);
    case USBDEVFS_GET_CAPABILITIES: {
        Answer answer = d.present ? ok() : fail(ENODEV);
        Resolved caps(arg, 0, sizeof(std::uint32_t));
        // The capability bits are written only while the device is present.
        if (caps && d.present)
            *caps.as<std::uint32_t>() = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                        USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
        log_ioctl(d, "GET_CAPABILITIES", -1, 0, answer);
        return answer;
    }
    case USBDEVFS_GET_SPEED: {
        const Answer answer = d.present ? ok(d.model->speed_mbps == 480 ? 3 : 2) : fail(ENODEV);  // USB_SPEED_HIGH, _FULL
        log_ioctl(d, "GET_SPEED", -1, 0, answer);
        return answer;
    }
    case USBDEVFS_SETCONFIGURATION: {
        Resolved value(arg, 0, sizeof(unsigned int));
        // -1 stands for an unreadable argument and is accepted like 0 and 1; any other value gives
        // EINVAL. Every interface starts with the serial driver attached, so the request fails
        // with EBUSY until each interface is detached and unclaimed.
        const int configuration = value ? int(*value.as<unsigned int>()) : -1;
        Answer answer = ok();
        if (!d.present)
            answer = fail(ENODEV);
        else if (configuration != 1 && configuration != 0 && configuration != -1)
            answer = fail(EINVAL);
        else
            for (int i = 0; i < interfaces; ++i)
                if (d.claimed_by[std::size_t(i)] || d.driver_attached[std::size_t(i)])
                    answer = fail(EBUSY);  // the kernel refuses while any interface has a driver
        if (!answer.error)
            d.configuration = configuration;
        log_ioctl(d, "SETCONFIGURATION", -1, configuration, answer);
        return answer;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE: {
        // Claiming is idempotent for the holder. Releasing an interface this handle does not hold
        // gives EINVAL, and a release does not reattach the serial driver.
        Resolved value(arg, 0, sizeof(unsigned int));
        const int interface = value ? int(*value.as<unsigned int>()) : -1;
        const bool claiming = request == USBDEVFS_CLAIMINTERFACE;
        Answer answer;
        if (!d.present)
            answer = fail(ENODEV);
        else if (interface < 0 || interface >= interfaces)
            answer = fail(claiming ? ENOENT : EINVAL);
        else if (claiming)
            answer = claim(d, c, interface);
        else if (!c.claimed.count(interface))
            answer = fail(EINVAL);
        else {
            c.claimed.erase(interface);
            d.claimed_by[std::size_t(interface)] = nullptr;
            answer = ok();
        }
        log_ioctl(d, claiming ? "CLAIMINTERFACE" : "RELEASEINTERFACE", interface, 0, answer);
        return answer;
    }
    case USBDEVFS_GETDRIVER: {
        Resolved query(arg, 0, sizeof(usbdevfs_getdriver));
        const int interface = query ? int(query.as<usbdevfs_getdriver>()->interface) : -1;
        Answer answer = ok();
        if (!d.present)
            answer = fail(ENODEV);
        else if (interface < 0 || interface >= interfaces)
            answer = fail(EINVAL);
        else {
            // usbfs when a handle holds the interface, ftdi_sio when the serial driver does, and
            // ENODATA otherwise.
            const char* name = d.claimed_by[std::size_t(interface)]  ? "usbfs"
                               : d.driver_attached[std::size_t(interface)] ? kernel_driver
                                                                           : nullptr;
            if (name)
                std::snprintf(query.as<usbdevfs_getdriver>()->driver, USBDEVFS_MAXDRIVERNAME + 1, "%s", name);
            else
                answer = fail(ENODATA);
        }
        log_ioctl(d, "GETDRIVER", interface, 0, answer);
        return answer;
    }
    case USBDEVFS_IOCTL: {
        Resolved command(arg, 0, sizeof(usbdevfs_ioctl));
        // Only DISCONNECT and CONNECT are handled; any other embedded ioctl gets ENOTTY.
        const int interface = command ? command.as<usbdevfs_ioctl>()->ifno : -1;
        const unsigned int code = command ? unsigned(command.as<usbdevfs_ioctl>()->ioctl_code) : 0;
        const char* name = code == USBDEVFS_DISCONNECT ? "DISCONNECT" : code == USBDEVFS_CONNECT ? "CONNECT" : "IOCTL";
        Answer answer = ok();
        if (!d.present)
            answer = fail(ENODEV);
        else if (interface < 0 || interface >= interfaces)
            answer = fail(EINVAL);
        else if (code == USBDEVFS_DISCONNECT) {
            // DISCONNECT takes the interface from a handle that holds it. The serial driver is
            // detached only when no handle holds it, and with neither holder the answer is
            // ENODATA.
            const std::size_t i = std::size_t(interface);
            if (Client* owner = d.claimed_by[i]) {  // usbfs is a driver too
                owner->claimed.erase(interface);
                d.claimed_by[i] = nullptr;
            } else if (d.driver_attached[i])
                d.driver_attached[i] = false;
            else
                answer = fail(ENODATA);
        } else if (code == USBDEVFS_CONNECT) {
            const std::size_t i = std::size_t(interface);
            // CONNECT reattaches the serial driver only to a free interface.
            if (d.claimed_by[i] || d.driver_attached[i])
                answer = fail(EBUSY);
            else
                d.driver_attached[i] = true;
        } else
            answer = fail(ENOTTY);
        log_ioctl(d, name, interface, 0, answer);
        return answer;
    }
    case USBDEVFS_DISCONNECT_CLAIM: {
        Resolved command(arg, 0, sizeof(usbdevfs_disconnect_claim));
        Answer answer = ok();
        int interface = -1;
        if (!command)
            answer = fail(EFAULT);
        else if (!d.present)
            answer = fail(ENODEV);
        else {
            const usbdevfs_disconnect_claim* dc = command.as<usbdevfs_disconnect_claim>();
            interface = int(dc->interface);
            if (interface < 0 || interface >= interfaces)
                answer = fail(EINVAL);
            else {
                const std::size_t i = std::size_t(interface);
                // With IF_DRIVER, the claim goes ahead only when the named driver holds the
                // interface; with EXCEPT_DRIVER, only when it does not. Example: IF_DRIVER naming
                // "ftdi_sio" while usbfs holds the interface returns success and changes nothing.
                // With no holder at all, the flags are not checked.
                const char* current = d.claimed_by[i] ? "usbfs" : d.driver_attached[i] ? kernel_driver : nullptr;
                const bool named = current && std::strncmp(dc->driver, current, sizeof dc->driver) == 0;
                if (current && (dc->flags & USBDEVFS_DISCONNECT_CLAIM_IF_DRIVER) && !named)
                    answer = ok();  // the kernel leaves it alone and reports success
                else if (current && (dc->flags & USBDEVFS_DISCONNECT_CLAIM_EXCEPT_DRIVER) && named)
                    answer = ok();
                else {
                    // Otherwise another handle's claim is taken away, the serial driver detached,
                    // and the interface claimed for this handle.
                    if (Client* owner = d.claimed_by[i]; owner && owner != &c) {
                        owner->claimed.erase(interface);
                        d.claimed_by[i] = nullptr;
                    }
                    d.driver_attached[i] = false;
                    answer = claim(d, c, interface);
                }
            }
        }
        log_ioctl(d, "DISCONNECT_CLAIM", interface, 0, answer);
        return answer;
    }
    case USBDEVFS_SETINTERFACE: {
        Resolved setting(arg, 0, sizeof(usbdevfs_setinterface));
        const int interface = setting ? int(setting.as<usbdevfs_setinterface>()->interface) : -1;
        const int alternate = setting ? int(setting.as<usbdevfs_setinterface>()->altsetting) : -1;
        Answer answer = d.present ? ok() : fail(ENODEV);
        // Only alternate setting 0 exists. A successful SETINTERFACE also claims the interface for
        // this handle, failing with EBUSY when the driver or another handle holds it.
        if (!answer.error && (interface < 0 || interface >= interfaces || alternate != 0))
            answer = fail(EINVAL);
        else if (!answer.error)
            answer = claim(d, c, interface);
        log_ioctl(d, "SETINTERFACE", interface, alternate, answer);
        return answer;
    }
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP: {
        Resolved value(arg, 0, sizeof(unsigned int));
        const int endpoint = value ? int(*value.as<unsigned int>()) : -1;
        const int interface = channel_of_endpoint(d, std::uint8_t(endpoint));
        // The endpoint is mapped to its interface, which this handle must be able to claim; an
        // unknown endpoint gives ENOENT. No halt state is kept, so success changes nothing beyond
        // the claim.
        Answer answer = !d.present ? fail(ENODEV) : interface < 0 ? fail(ENOENT) : claim(d, c, interface);
        log_ioctl(d, request == USBDEVFS_CLEAR_HALT ? "CLEAR_HALT" : "RESETEP", interface, endpoint, answer);
        return answer;
    }
    case USBDEVFS_RESET: {
        const Answer answer = d.present ? ok() : fail(ENODEV);
        // Each channel gets a vendor reset with value 0 straight from its SerialChannel, so no
        // Control event is logged for it, and the line settings stay.
        if (d.present)
            for (auto& channel : d.channels)
                channel->control(0x40, 0x00, 0x0000, 0, {}, now);  // a port reset clears the chip's buffers
        log_ioctl(d, "RESET", -1, 0, answer);
        return answer;
    }
    case USBDEVFS_CONTROL: {
        Resolved transfer(arg, 0, sizeof(usbdevfs_ctrltransfer));
        if (!transfer)
            return fail(EFAULT);
        usbdevfs_ctrltransfer* t = transfer.as<usbdevfs_ctrltransfer>();
        if (!d.present)
            return fail(ENODEV);
        // The data stage has wLength bytes; a wLength of zero resolves nothing.
        Resolved data(transfer.get(), offsetof(usbdevfs_ctrltransfer, data), t->wLength);
        const bool in = t->bRequestType & 0x80;
        const QByteArray out = (!in && data) ? QByteArray(data.as<char>(), t->wLength) : QByteArray();
        const std::optional<QByteArray> reply = control(d, t->bRequestType, t->bRequest, t->wValue, t->wIndex, out, now);
        if (!reply)
            return fail(EPIPE);
        if (in && data) {
            // An IN reply longer than wLength is cut to it, and the ioctl returns the bytes
            // copied; an OUT transfer returns wLength, and a stall returns EPIPE.
            const int length = std::min<int>(t->wLength, int(reply->size()));
            std::memcpy(data.as<char>(), reply->constData(), std::size_t(length));
            return ok(length);
        }
        return ok(in ? 0 : t->wLength);
    }
    default: {
        const Answer answer = fail(ENOTTY);
        UsbEvent event;
        event.kind = EventKind::Ioctl;
        // Unknown ioctl numbers are logged as eight hex digits with ENOTTY.
        event.name = QStringLiteral("ioctl 0x%1").arg(request, 8, 16, QLatin1Char('0'));
        event.error = ENOTTY;
        log(d, std::move(event));
        return answer;
    }
    }
}

// Like usbfs: an interface the kernel's driver or another handle holds cannot be claimed.
Answer EmulatedUsbBus::Impl::claim(Device& d, Client& c, int interface)
{
    // A handle claiming an interface it already holds succeeds again.
    const std::size_t i = std::size_t(interface);
    if (d.claimed_by[i] == &c)
        return ok();
    if (d.claimed_by[i] || d.driver_attached[i])
        return fail(EBUSY);
    d.claimed_by[i] = &c;
    c.claimed.insert(interface);
    return ok();
}

std::optional<QByteArray> EmulatedUsbBus::Impl::control(Device& d, std::uint8_t type, std::uint8_t request,
                                                        std::uint16_t value, std::uint16_t index,
                                                        const QByteArray& out, Clock::time_point now)
{
    UsbEvent event;
    event.kind = EventKind::Control;
    event.request_type = type;
    event.request = request;
    event.value = value;
    event.index = index;
    event.data = out;
    std::optional<QByteArray> reply;
    const bool in = type & 0x80;
    if ((type & 0x60) == 0x40) {  // vendor: the low byte of wIndex selects the channel (1: A, 2: B)
        const int selector = index & 0xff;
        // Example: wIndex 0x0002 on an FT2232H selects channel B; on an FT232R, or with any
        // selector other than 2, channel A answers.
        const int channel = d.model->interfaces > 1 && selector == 2 ? 1 : 0;
        event.interface = channel;
        event.name = vendor_request_name(request);
        if (event.name.isEmpty())
            event.name = QStringLiteral("VENDOR_0x%1").arg(request, 2, 16, QLatin1Char('0'));
        reply = d.channels[std::size_t(channel)]->control(type, request, value, index, out, now);
    } else if ((type & 0x60) == 0x00) {
        event.name = standard_request_name(request);
        switch (request) {
        // GET_DESCRIPTOR answers only as an IN request, and an empty descriptor_reply (unknown
        // type, index or language) stalls.
        case 0x06:  // GET_DESCRIPTOR
            if (in) {
                const QByteArray descriptor = descriptor_reply(*d.model, value, index, QStringLiteral("FTDI"),
                                                               d.description, d.serial);
                if (!descriptor.isEmpty())
                    reply = descriptor;
            }
            break;
        // GET_STATUS returns two zero bytes, and GET_CONFIGURATION returns the value stored by
        // SETCONFIGURATION.
        case 0x00:  // GET_STATUS
            if (in)
                reply = QByteArray(2, '\0');
            break;
        case 0x08:  // GET_CONFIGURATION
            if (in)
                reply = QByteArray(1, char(d.configuration));
            break;
        // These OUT requests are accepted with no effect; SET_CONFIGURATION here does not change
        // configuration.
        case 0x09:  // SET_CONFIGURATION
        case 0x01:  // CLEAR_FEATURE
        case 0x03:  // SET_FEATURE
            if (!in)
                reply = QByteArray();
            break;
        default:
            break;
        }
    } else
        event.name = QStringLiteral("CLASS_0x%1").arg(request, 2, 16, QLatin1Char('0'));
    if (!reply)
        event.error = EPIPE;  // the device stalls
    else if (in)
        event.data = *reply;
    log(d, std::move(event));
    return reply;
}

// Handles SUBMITURB. The urb struct and its buffer are copied in through resolve and owned by the
// Urb, and an error before the URB is queued or finished frees it through the unique_ptr. Control
// URBs run at once. A bulk URB claims its interface. Bulk IN joins the channel's queue; bulk OUT
// is finished at once.
Answer EmulatedUsbBus::Impl::submit(Device& d, Client& c, UMockdevIoctlData* arg, Clock::time_point now)
{
    Resolved resolved(arg, 0, sizeof(usbdevfs_urb));
    if (!resolved)
        return fail(EFAULT);
    auto urb = std::make_unique<Urb>();
    urb->urb = resolved.release();
    urb->owner = &c;
    usbdevfs_urb* fields = urb->fields();
    urb->endpoint = fields->endpoint;
    const int length = fields->buffer_length;
    if (length < 0)
        return fail(EINVAL);
    if (length > 0) {
        urb->buffer = umockdev_ioctl_data_resolve(urb->urb, offsetof(usbdevfs_urb, buffer), std::size_t(length), nullptr);
        if (!urb->buffer)
            return fail(EFAULT);
    }
    const bool in = urb->endpoint & 0x80;

    if (fields->type == USBDEVFS_URB_TYPE_CONTROL) {
        // The first 8 buffer bytes are the setup packet (bRequestType, bRequest, then wValue,
        // wIndex and wLength little-endian), and wLength data bytes must fit after it. Example:
        // setup c0 05 00 00 01 00 02 00 in a 10-byte buffer polls channel A's modem status into
        // bytes 8-9.
        if ((urb->endpoint & 0x7f) != 0 || length < 8)
            return fail(EINVAL);
        const std::uint8_t* setup = urb->buffer->data;
        const std::uint8_t type = setup[0];
        const std::uint16_t value = std::uint16_t(setup[2] | setup[3] << 8);
        const std::uint16_t index = std::uint16_t(setup[4] | setup[5] << 8);
        const int wanted = setup[6] | setup[7] << 8;
        if (8 + wanted > length)
            return fail(EINVAL);
        const bool to_host = type & 0x80;
        const QByteArray out = to_host ? QByteArray() : QByteArray(reinterpret_cast<const char*>(setup + 8), wanted);
        const std::optional<QByteArray> reply = control(d, type, setup[1], value, index, out, now);
        int actual = 0;
        if (reply && to_host) {
            actual = std::min(wanted, int(reply->size()));
            std::memcpy(urb->buffer->data + 8, reply->constData(), std::size_t(actual));
        } else if (reply)
            actual = wanted;
        // Control URBs complete at once with 0 or -EPIPE and then wait to be reaped like any
        // other.
        finish(d, urb.release(), reply ? 0 : -EPIPE, actual);
        return ok();
    }
    if (fields->type != USBDEVFS_URB_TYPE_BULK)
        return fail(EINVAL);
    urb->channel = channel_of_endpoint(d, urb->endpoint);
    if (urb->channel < 0)
        return fail(ENOENT);
    // The interface is claimed implicitly; EBUSY while the serial driver or another handle holds
    // it.
    if (const Answer claimed = claim(d, c, urb->channel); claimed.error)
        return claimed;
    // in.data points into the resolved buffer, so the channel writes packets straight into the
    // local copy of the program's buffer.
    if (in) {
        urb->in.data = urb->buffer ? urb->buffer->data : nullptr;
        urb->in.capacity = length;
        urb->in.context = urb.get();
        Urb* queued = urb.release();
        c.in_flight.push_back(queued);
        d.channels[std::size_t(queued->channel)]->submit(&queued->in, now);
        return ok();
    }
    const QByteArray bytes = urb->buffer ? QByteArray(reinterpret_cast<const char*>(urb->buffer->data), length)
                                         : QByteArray();
    UsbEvent event;
    event.kind = EventKind::BulkOut;
    event.interface = urb->channel;
    event.data = bytes;
    log(d, std::move(event));
    // The bytes are logged, appended to received and passed to the channel's firmware; the URB
    // then finishes with its whole length taken.
    d.received[std::size_t(urb->channel)] += bytes;
    d.channels[std::size_t(urb->channel)]->bulk_out(bytes, now);
    finish(d, urb.release(), 0, length);
    return ok();
}

// Completed URBs are handed out first, even after unplug. With none, an absent device gives ENODEV
// and REAPURBNDELAY gives EAGAIN. REAPURB is held instead, its argument kept until finish or
// unplug answers it.
Answer EmulatedUsbBus::Impl::reap(Device& d, Client& c, UMockdevIoctlData* arg, bool wait)
{
    if (!c.completed.empty()) {
        Urb* urb = c.completed.front();
        c.completed.pop_front();
        hand_over(c, urb, arg);
        update_readable(d);
        return ok();
    }
    if (!d.present)
        return fail(ENODEV);
    if (!wait)
        return fail(EAGAIN);
    c.waiting_reap = UMOCKDEV_IOCTL_DATA(g_object_ref(arg));
    return {0, 0, true};
}

Answer EmulatedUsbBus::Impl::discard(Device& d, Client& c, UMockdevIoctlData* arg, Clock::time_point now)
{
    // The argument's data is the program's URB pointer, compared with the client address of each
    // in-flight URB's copy.
    const gulong address = *reinterpret_cast<const gulong*>(arg->data);
    const auto found = std::find_if(c.in_flight.begin(), c.in_flight.end(),
                                    [address](Urb* urb) { return urb->urb->client_addr == address; });
    Answer answer = fail(EINVAL);  // not in flight: already complete, waiting to be reaped
    int interface = -1;
    std::uint8_t endpoint = 0;
    if (found != c.in_flight.end()) {
        Urb* urb = *found;
        interface = urb->channel;
        endpoint = urb->endpoint;
        // If the channel still holds the request, the URB completes with -ENOENT and whatever
        // packets it already carries, then waits to be reaped like any other.
        if (d.channels[std::size_t(urb->channel)]->cancel(&urb->in, now)) {
            finish(d, urb, -ENOENT, urb->in.length);
            answer = ok();
        }
    }
    log_ioctl(d, "DISCARDURB", interface, endpoint, answer);
    return answer;
}

}  // namespace usb_emulation
