// The USB bridge emulation (tests/support/ftdi_bridge) streaming a counter at
// 3 MBaud (272,727 bytes/s) to unchanged libusb/libftdi1 in this process:
//   1. libftdi reads: ftdi_read_data from an FT2232H, one 4 KiB transfer in flight;
//   2. libusb streaming: an FT232R read with four 16 KiB transfers always in flight,
//      resubmitted from their callbacks, as a streaming backend does.
// Prints bytes over wire time, the emulation's CPU (its "zv-usb-emu" threads) and the
// rest of the process's CPU, each over wall time, and bytes the chip had to drop.
//
// Usage: bench_usb_emulator [seconds]   (default 3; re-runs itself under umockdev's preload)
#include "bench/support/clocks.h"
#include "emulated_usb_bus.h"

#include <ftdi.h>
#include <libusb.h>

#include <QByteArray>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using bench_support::cpu_seconds;
using bench_support::wall_seconds;
using usb_emulation::EmulatedUsbBus;

double thread_cpu_seconds(pid_t tid)
{
    // The kernel's per-thread CPU clock, as pthread_getcpuclockid() builds it.
    const clockid_t clock = clockid_t((~unsigned(tid) << 3) | 4 | 2);
    timespec t{};
    if (clock_gettime(clock, &t) != 0)
        return 0;
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double emulation_cpu(const EmulatedUsbBus& bus)
{
    double total = 0;
    for (pid_t tid : bus.thread_ids())
        total += thread_cpu_seconds(tid);
    return total;
}

struct Figures {
    double wall = 0, emulation = 0, process = 0;
    long long bytes = 0;
    unsigned long long dropped = 0;
};

void print(const char* name, const Figures& f)
{
    const double wire = double(f.bytes) / usb_emulation::default_bytes_per_second;
    std::printf("%-16s %9lld bytes  bytes/wire-time %.3f  emulation cpu/wall %.4f  rest cpu/wall %.4f  dropped %llu\n",
                name, f.bytes, wire / f.wall, f.emulation / f.wall, (f.process - f.emulation) / f.wall, f.dropped);
}

ftdi_context* open_bridge(const char* serial, int product)
{
    ftdi_context* ftdi = ftdi_new();
    if (ftdi_usb_open_desc(ftdi, 0x0403, product, nullptr, serial) != 0 || ftdi_set_baudrate(ftdi, 3000000) != 0) {
        std::fprintf(stderr, "%s does not open: %s\n", serial, ftdi_get_error_string(ftdi));
        std::exit(1);
    }
    return ftdi;
}

Figures libftdi_reads(EmulatedUsbBus& bus, int device, double seconds)
{
    ftdi_context* ftdi = open_bridge("BENCH-H", 0x6010);
    ftdi_tciflush(ftdi);
    const auto dropped0 = bus.counters(device, 0).dropped;
    std::vector<unsigned char> buffer(65536);
    Figures f;
    const double wall0 = wall_seconds(), cpu0 = cpu_seconds(), emulation0 = emulation_cpu(bus);
    while (wall_seconds() - wall0 < seconds) {
        const int got = ftdi_read_data(ftdi, buffer.data(), int(buffer.size()));
        if (got < 0)
            break;
        f.bytes += got;
    }
    f.wall = wall_seconds() - wall0;
    f.process = cpu_seconds() - cpu0;
    f.emulation = emulation_cpu(bus) - emulation0;
    f.dropped = bus.counters(device, 0).dropped - dropped0;
    ftdi_usb_close(ftdi);
    ftdi_free(ftdi);
    return f;
}

struct Stream {
    long long bytes = 0;
    bool stopping = false;
    int in_flight = 0;
};

void LIBUSB_CALL transfer_done(libusb_transfer* transfer)
{
    Stream& stream = *static_cast<Stream*>(transfer->user_data);
    --stream.in_flight;
    if (transfer->status != LIBUSB_TRANSFER_COMPLETED)
        return;
    for (int offset = 0; offset < transfer->actual_length; offset += 64)  // two status bytes a packet
        stream.bytes += std::min(64, transfer->actual_length - offset) - 2;
    if (!stream.stopping && libusb_submit_transfer(transfer) == 0)
        ++stream.in_flight;
}

Figures libusb_stream(EmulatedUsbBus& bus, int device, double seconds)
{
    ftdi_context* ftdi = open_bridge("BENCH-R", 0x6001);
    ftdi_tciflush(ftdi);
    const auto dropped0 = bus.counters(device, 0).dropped;
    Stream stream;
    std::vector<libusb_transfer*> transfers;
    std::vector<std::vector<unsigned char>> buffers(4, std::vector<unsigned char>(16384));
    for (auto& buffer : buffers) {
        libusb_transfer* transfer = libusb_alloc_transfer(0);
        libusb_fill_bulk_transfer(transfer, ftdi->usb_dev, 0x81, buffer.data(), int(buffer.size()), transfer_done,
                                  &stream, 5000);
        transfers.push_back(transfer);
    }
    Figures f;
    const double wall0 = wall_seconds(), cpu0 = cpu_seconds(), emulation0 = emulation_cpu(bus);
    for (libusb_transfer* transfer : transfers)
        if (libusb_submit_transfer(transfer) == 0)
            ++stream.in_flight;
    while (wall_seconds() - wall0 < seconds) {
        timeval timeout{0, 100000};
        libusb_handle_events_timeout_completed(ftdi->usb_ctx, &timeout, nullptr);
    }
    f.wall = wall_seconds() - wall0;
    f.process = cpu_seconds() - cpu0;
    f.emulation = emulation_cpu(bus) - emulation0;
    f.bytes = stream.bytes;
    f.dropped = bus.counters(device, 0).dropped - dropped0;
    stream.stopping = true;
    for (libusb_transfer* transfer : transfers)
        libusb_cancel_transfer(transfer);
    while (stream.in_flight > 0) {
        timeval timeout{0, 100000};
        libusb_handle_events_timeout_completed(ftdi->usb_ctx, &timeout, nullptr);
    }
    for (libusb_transfer* transfer : transfers)
        libusb_free_transfer(transfer);
    ftdi_usb_close(ftdi);
    ftdi_free(ftdi);
    return f;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (!EmulatedUsbBus::preloaded()) {
        const char* previous = std::getenv("LD_PRELOAD");
        const std::string preload = std::string("libumockdev-preload.so.0") + (previous ? std::string(":") + previous : "");
        setenv("LD_PRELOAD", preload.c_str(), 1);
        execv("/proc/self/exe", argv);
        std::perror("bench_usb_emulator: cannot re-run under umockdev's preload");
        return 1;
    }
    const double seconds = argc > 1 ? std::max(0.5, std::atof(argv[1])) : 3.0;

    EmulatedUsbBus bus;
    const int dual = bus.add_ft2232h(QStringLiteral("BENCH-H"));
    const int single = bus.add_ft232r(QStringLiteral("BENCH-R"));
    bus.set_source(dual, 0, usb_emulation::counter_source());
    bus.set_source(single, 0, usb_emulation::counter_source());

    print("libftdi reads", libftdi_reads(bus, dual, seconds));
    print("libusb stream", libusb_stream(bus, single, seconds));
    bus.wait_until_closed();
    return 0;
}
