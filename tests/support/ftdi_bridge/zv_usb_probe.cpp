// zv-usb-probe: a small libusb/libftdi1 client that tests start as a program of its
// own (under zv-usb-emulator, or beside an in-process bus), optionally as another user.
#include <ftdi.h>
#include <grp.h>
#include <libusb.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Returns 2, the same status as a failed --as.
int usage()
{
    std::fputs("usage: zv-usb-probe [--as UID:GID] list\n"
               "       zv-usb-probe [--as UID:GID] open BUS ADDRESS\n"
               "       zv-usb-probe [--as UID:GID] read SERIAL COUNT\n",
               stderr);
    return 2;
}

// "description|serial" for every FTDI bridge libftdi finds.
int list()
{
    ftdi_context* ftdi = ftdi_new();
    ftdi_device_list* devices = nullptr;
    const int count = ftdi_usb_find_all(ftdi, &devices, 0, 0);
    // A failed search prints "error" and returns 1; a failure on one device's strings is printed
    // but does not change the status 0.
    if (count < 0) {
        std::printf("error %d %s\n", count, ftdi_get_error_string(ftdi));
        ftdi_free(ftdi);
        return 1;
    }
    for (ftdi_device_list* d = devices; d; d = d->next) {
        char description[128] = {};
        char serial[128] = {};
        if (ftdi_usb_get_strings(ftdi, d->dev, nullptr, 0, description, sizeof description, serial, sizeof serial) < 0)
            std::printf("error %s\n", ftdi_get_error_string(ftdi));
        else
            std::printf("%s|%s\n", description, serial);
    }
    ftdi_list_free(&devices);
    ftdi_free(ftdi);
    return 0;
}

// libusb_open on the device at BUS/ADDRESS: "ok" or libusb's error name.
int open_device(int bus, int address)
{
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0) {
        std::puts("libusb_init failed");
        return 1;
    }
    libusb_device** devices = nullptr;
    const ssize_t count = libusb_get_device_list(context, &devices);
    // Stays NOT_FOUND when no device matches BUS/ADDRESS or the list call fails; if several match,
    // the last libusb_open result wins.
    int result = LIBUSB_ERROR_NOT_FOUND;
    for (ssize_t i = 0; i < count; ++i)
        if (libusb_get_bus_number(devices[i]) == bus && libusb_get_device_address(devices[i]) == address) {
            libusb_device_handle* handle = nullptr;
            result = libusb_open(devices[i], &handle);
            // The handle is closed at once: only whether the node could be opened is reported.
            if (result == 0)
                libusb_close(handle);
        }
    libusb_free_device_list(devices, 1);
    libusb_exit(context);
    std::puts(result == 0 ? "ok" : libusb_error_name(result));
    return result == 0 ? 0 : 1;
}

// Opens the bridge with SERIAL at 3 MBaud, purges, reads COUNT bytes and checks that
// each is one more than the one before (the counter pattern).
int read_counter(const char* serial, long count)
{
    ftdi_context* ftdi = ftdi_new();
    // Starts at -3 so that a bridge found under neither product ID reports -3; the loop stops at
    // the first other result, so an access error on the first ID is reported rather than retried.
    int result = -3;
    for (int product : {0x6001, 0x6010})
        if ((result = ftdi_usb_open_desc(ftdi, 0x0403, product, nullptr, serial)) != -3)
            break;
    if (result != 0) {
        std::printf("open failed: %d %s\n", result, ftdi_get_error_string(ftdi));
        ftdi_free(ftdi);
        return 1;
    }
    ftdi_set_baudrate(ftdi, 3000000);
    // Purging drops bytes buffered before the open, so the check below starts on fresh data.
    ftdi_tciflush(ftdi);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(count));
    long have = 0;
    // The loop polls, since ftdi_read_data may return 0 bytes, until COUNT bytes arrive, 20 s pass
    // or a read fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (have < count && std::chrono::steady_clock::now() < deadline) {
        const int got = ftdi_read_data(ftdi, bytes.data() + have, int(count - have));
        if (got < 0) {
            std::printf("read failed: %d %s\n", got, ftdi_get_error_string(ftdi));
            break;
        }
        have += got;
    }
    ftdi_usb_close(ftdi);
    ftdi_free(ftdi);
    for (long i = 1; i < have; ++i)
        if (std::uint8_t(bytes[std::size_t(i)]) != std::uint8_t(bytes[std::size_t(i - 1)] + 1)) {
            std::printf("gap after byte %ld\n", i - 1);
            return 1;
        }
    // "short" follows a timeout or a read error when the bytes read so far had no gap.
    std::printf(have == count ? "ok %ld\n" : "short %ld\n", have);
    return have == count ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    int next = 1;
    // --as UID[:GID] must come first and takes effect before any libusb call; the group defaults
    // to the UID, and groups are dropped before the uid for the same reason as in zv-usb-emulator.
    if (argc > 2 && std::strcmp(argv[1], "--as") == 0) {
        char* end = nullptr;
        const long user = std::strtol(argv[2], &end, 10);
        const long group = *end == ':' ? std::strtol(end + 1, &end, 10) : user;
        if (setgroups(0, nullptr) != 0 || setgid(gid_t(group)) != 0 || setuid(uid_t(user)) != 0) {
            std::perror("zv-usb-probe: cannot change user");
            return 2;
        }
        next = 3;
    }
    if (next >= argc)
        return usage();
    const std::string command = argv[next];
    // Each command needs exactly its argument count, or usage is printed; non-numeric numbers
    // become 0.
    if (command == "list" && argc == next + 1)
        return list();
    if (command == "open" && argc == next + 3)
        return open_device(std::atoi(argv[next + 1]), std::atoi(argv[next + 2]));
    if (command == "read" && argc == next + 3)
        return read_counter(argv[next + 1], std::atol(argv[next + 2]));
    return usage();
}
