// zv-usb-emulator: runs a program against emulated FTDI bridges, the way
// umockdev-run does: the bridges live in this process, the program sees them
// through umockdev's preload and its unchanged libusb/libftdi1.
#include "emulated_usb_bus.h"

#include <grp.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Printed after the message of each refusal, and alone on stdout for --help.
const char usage[] =
    "usage: zv-usb-emulator [options] -- PROGRAM [ARGUMENTS...]\n"
    "  --ft232r SERIAL[:DESCRIPTION]   plug in an FT232R (repeatable)\n"
    "  --ft2232h SERIAL[:DESCRIPTION]  plug in an FT2232H (two channels)\n"
    "  --pattern counter|constant:N|square:P|uart:BAUD:TEXT\n"
    "                                  what every channel sends (default: status packets only);\n"
    "                                  square:P is a counter in bits 0-6 with bit 7 toggling\n"
    "                                  every P bytes; uart:BAUD:TEXT is a serial line on bit 0\n"
    "                                  (bits 1-7 low) sending TEXT over and over at BAUD, 8N1,\n"
    "                                  frame after frame, one byte a sample at --rate\n"
    "  --inject gap:AT[:LENGTH]|parity:AT|framing:AT|break:AT\n"
    "                                  a line fault at byte AT of the pattern (repeatable)\n"
    "  --rate BYTES_PER_SECOND         pace of the pattern (default 272727: 3 MBaud, 11 bits a byte)\n"
    "  --trigger-firmware              channels act on the command 0x41, edge, channel\n"
    "  --quiet-until-trigger           ... and send nothing before the first command\n"
    "  --modem-toggle AT               ... and AT ms after each command CTS changes: a packet\n"
    "                                  without data goes out at once\n"
    "  --deny-access SERIAL            only root may open that bridge\n"
    "  --user UID[:GID]                run PROGRAM as this user (root only)\n"
    "  --event-log FILE                write every bridge's requests there when PROGRAM ends\n"
    "SIGTERM, SIGINT, SIGHUP and SIGQUIT are passed on to PROGRAM; SIGUSR1 unplugs every bridge.\n"
    "The exit status is PROGRAM's (128 + the signal's number when a signal ended it).\n";

// One --ft232r or --ft2232h argument, kept until the bus exists; dual picks add_ft2232h, and an
// empty description lets the add_ call use its default.
struct Bridge {
    bool dual = false;
    QString serial;
    QString description;
};

// Every bad argument ends here with status 2, before the bus is built or the program is forked.
[[noreturn]] void refuse(const std::string& message)
{
    std::fprintf(stderr, "zv-usb-emulator: %s\n%s", message.c_str(), usage);
    std::exit(2);
}

// Splits at the first colon only: "A1B2C3:Analyser:2" gives serial "A1B2C3" and description
// "Analyser:2". A leading colon or an empty argument leaves no serial and is refused.
Bridge bridge_from(const char* text, bool dual)
{
    const QString argument = QString::fromLocal8Bit(text);
    const qsizetype colon = argument.indexOf(':');
    Bridge bridge;
    bridge.dual = dual;
    bridge.serial = colon < 0 ? argument : argument.left(colon);
    bridge.description = colon < 0 ? QString() : argument.mid(colon + 1);
    if (bridge.serial.isEmpty())
        refuse("a bridge needs a serial number");
    return bridge;
}

// Parses KIND:AT[:LENGTH]. "gap:100:5" is a Gap at byte 100, 5 long; "parity:7:2" and "gap:1:2:3"
// are refused, since only a gap takes a length and at most three parts are allowed.
usb_emulation::ByteSource::InjectedFault fault_from(const char* text)
{
    using Fault = usb_emulation::ByteSource::Fault;
    const QStringList parts = QString::fromLocal8Bit(text).split(':');
    // Each name is compared against the first part; a kind matching none leaves known false.
    static const std::pair<const char*, Fault> kinds[] = {
        {"gap", Fault::Gap}, {"parity", Fault::Parity}, {"framing", Fault::Framing}, {"break", Fault::Break}};
    usb_emulation::ByteSource::InjectedFault fault;
    bool known = false;
    for (const auto& [name, kind] : kinds) {
        if (parts.value(0) == QLatin1String(name)) {
            fault.kind = kind;
            known = true;
        }
    }
    bool at_ok = false;
    // length_ok starts true so that an absent LENGTH passes; fault.length then keeps
    // InjectedFault's default, which must still be at least 1.
    bool length_ok = true;
    fault.at = parts.value(1).toLongLong(&at_ok);
    if (parts.size() > 2)
        fault.length = parts.value(2).toLongLong(&length_ok);
    const bool length_allowed = parts.size() <= 2 || fault.kind == Fault::Gap;
    if (!known || !at_ok || !length_ok || fault.at < 0 || fault.length < 1 || !length_allowed || parts.size() > 3)
        refuse(std::string("bad --inject ") + text);
    return fault;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<Bridge> bridges;
    std::string pattern;
    std::vector<usb_emulation::ByteSource::InjectedFault> faults;
    double rate = usb_emulation::default_bytes_per_second;
    bool trigger_firmware = false;
    bool quiet = false;
    double modem_toggle_ms = -1;
    std::vector<QString> denied;
    long user = -1;
    long group = -1;
    QString event_log;
    // Stays argc unless "--" is seen; everything after "--" goes to PROGRAM unparsed.
    int first = argc;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Consumes the next argument by advancing i, so the loop does not read it as an option; a
        // missing value is refused.
        const auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                refuse(option + " needs a value");
            return argv[++i];
        };
        if (option == "--") {
            first = i + 1;
            break;
        } else if (option == "--ft232r")
            bridges.push_back(bridge_from(value(), false));
        else if (option == "--ft2232h")
            bridges.push_back(bridge_from(value(), true));
        else if (option == "--pattern")
            pattern = value();
        else if (option == "--inject")
            faults.push_back(fault_from(value()));
        else if (option == "--rate") {
            char* end = nullptr;
            // end must reach the terminator: "3e6" passes, "3M" is refused, and an empty value
            // converts to 0 and fails the positive check.
            rate = std::strtod(value(), &end);
            if (*end || rate <= 0)
                refuse("--rate needs a positive number of bytes per second");
        } else if (option == "--trigger-firmware")
            trigger_firmware = true;
        else if (option == "--quiet-until-trigger")
            quiet = true;
        else if (option == "--modem-toggle") {
            char* end = nullptr;
            // 0 is accepted, as are fractions such as "2.5"; negatives and trailing text are
            // refused.
            modem_toggle_ms = std::strtod(value(), &end);
            if (*end || modem_toggle_ms < 0)
                refuse("--modem-toggle needs a number of milliseconds");
        }
        else if (option == "--deny-access")
            denied.push_back(QString::fromLocal8Bit(value()));
        else if (option == "--user") {
            char* end = nullptr;
            // "1000" gives user and group 1000; "1000:50" gives group 50. Any other trailing text
            // is refused.
            user = std::strtol(value(), &end, 10);
            group = user;
            if (*end == ':')
                group = std::strtol(end + 1, &end, 10);
            if (*end || user < 0 || group < 0)
                refuse("--user needs UID or UID:GID");
        } else if (option == "--event-log")
            event_log = QString::fromLocal8Bit(value());
        else if (option == "--help" || option == "-h") {
            std::fputs(usage, stdout);
            return 0;
        } else
            refuse("unknown option " + option);
    }
    if (first >= argc)
        refuse("no program to run");

    // Without --pattern, byte_at stays empty and no source is set below, so the channels send
    // status packets only.
    usb_emulation::ByteSource source;
    if (pattern == "counter")
        source = usb_emulation::counter_source(rate);
    else if (pattern.rfind("constant:", 0) == 0) {
        char* end = nullptr;
        // Skips the "constant:" prefix; base 0 accepts "65", "0x41" and "0101" alike.
        const long byte = std::strtol(pattern.c_str() + 9, &end, 0);
        if (*end || byte < 0 || byte > 255)
            refuse("--pattern constant:N needs a byte value");
        source.byte_at = [byte](std::uint64_t) { return std::uint8_t(byte); };
        source.bytes_per_second = rate;
    } else if (pattern.rfind("square:", 0) == 0) {
        char* end = nullptr;
        const long long period = std::strtoll(pattern.c_str() + 7, &end, 0);
        if (*end || period <= 0)
            refuse("--pattern square:P needs a positive number of bytes");
        // Bits 0-6 count up and bit 7 flips every period bytes. With period 4, bytes 0..3 are
        // 0x00..0x03, byte 4 is 0x84 and byte 8 is 0x08.
        source.byte_at = [period](std::uint64_t n) {
            return std::uint8_t((n & 0x7f) | (((n / std::uint64_t(period)) & 1) << 7));
        };
        source.bytes_per_second = rate;
    } else if (pattern.rfind("uart:", 0) == 0) {
        char* end = nullptr;
        const double baud = std::strtod(pattern.c_str() + 5, &end);
        // BAUD may not exceed --rate, so each bit lasts at least one sample, and the text must be
        // non-empty because its length is a divisor below.
        if (*end != ':' || !(baud > 0) || baud > rate || !end[1])
            refuse("--pattern uart:BAUD:TEXT needs a baud rate up to --rate and a text");
        const std::string text = end + 1;
        // Byte n is sample n of the line: the bit it falls in, counted from
        // the first start bit; ten bits a frame (start, 8 data bits LSB first, stop).
        source.byte_at = [text, baud, rate](std::uint64_t n) {
            // Example: rate 272727 and baud 9600 put sample 100 at bit 3 of the first frame (100 ×
            // 9600 / 272727 ≈ 3.5), so k is 3 and the byte is data bit 2 of the first character; k
            // 0 gives the low start bit and k 9 the high stop bit.
            const auto bit = std::uint64_t(double(n) * baud / rate);
            const std::uint64_t k = bit % 10;
            const auto character = std::uint8_t(text[(bit / 10) % text.size()]);
            return std::uint8_t(k == 0 ? 0 : k == 9 ? 1 : (character >> (k - 1)) & 1);
        };
        source.bytes_per_second = rate;
    } else if (!pattern.empty())
        refuse("unknown pattern " + pattern);
    // These settings reach the channels only through set_source below, which runs only when a
    // pattern was given.
    source.faults = faults;
    source.trigger_firmware = trigger_firmware;
    source.quiet_until_trigger = quiet;
    source.modem_toggle_ms = modem_toggle_ms;

    // Signals are taken from a descriptor; block them before any thread exists.
    sigset_t handled;
    sigset_t previous;
    // The mask is set before EmulatedUsbBus starts its threads, which inherit it. Otherwise one of
    // them could receive SIGTERM and take its default action instead of the signal being read from
    // the descriptor. SIGCHLD is included so that the program's exit arrives the same way.
    sigemptyset(&handled);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1})
        sigaddset(&handled, signal_number);
    pthread_sigmask(SIG_BLOCK, &handled, &previous);

    // Bridges are plugged before the fork, since the header requires them to exist before the
    // program starts libusb.
    usb_emulation::EmulatedUsbBus bus;
    for (const Bridge& bridge : bridges) {
        // "SERIAL:" with an empty description also gets the default description.
        const int device = bridge.dual ? (bridge.description.isEmpty() ? bus.add_ft2232h(bridge.serial)
                                                                       : bus.add_ft2232h(bridge.serial, bridge.description))
                                       : (bridge.description.isEmpty() ? bus.add_ft232r(bridge.serial)
                                                                       : bus.add_ft232r(bridge.serial, bridge.description));
        // Every channel gets its own copy of the same source, so both FT2232H channels send the
        // same pattern.
        if (source.byte_at)
            for (int i = 0; i < bus.interface_count(device); ++i)
                bus.set_source(device, i, source);
        // Every bridge carrying a denied serial is restricted, including duplicates.
        for (const QString& serial : denied)
            if (serial == bridge.serial)
                bus.deny_access(device);
    }
    // Set in this process so that PROGRAM inherits them through fork and execvp; each entry is
    // split at its first '='.
    for (const QString& entry : bus.umockdev_environment()) {
        const qsizetype equals = entry.indexOf('=');
        setenv(entry.left(equals).toLocal8Bit().constData(), entry.mid(equals + 1).toLocal8Bit().constData(), 1);
    }

    // Created before the fork; SFD_CLOEXEC keeps the descriptor out of PROGRAM after exec.
    const int signal_source = signalfd(-1, &handled, SFD_CLOEXEC);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("zv-usb-emulator: fork");
        return 127;
    }
    if (child == 0) {
        // A blocked mask survives exec, so the child restores the original one; otherwise PROGRAM
        // would never receive the signals relayed to it.
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        // Groups and gid are dropped before the uid, because once the uid is no longer root those
        // calls would fail. Status 126 means the user change failed; 127 means exec failed, since
        // execvp returns only on failure.
        if (user >= 0 && (setgroups(0, nullptr) != 0 || setgid(gid_t(group)) != 0 || setuid(uid_t(user)) != 0)) {
            std::perror("zv-usb-emulator: cannot change user");
            _exit(126);
        }
        execvp(argv[first], argv + first);
        std::fprintf(stderr, "zv-usb-emulator: cannot run %s: %s\n", argv[first], std::strerror(errno));
        _exit(127);
    }

    int status = 0;
    for (;;) {
        signalfd_siginfo info{};
        // A read interrupted by a signal is retried; any other failure kills PROGRAM and reaps it
        // so that status is filled.
        if (read(signal_source, &info, sizeof info) != sizeof info) {
            if (errno == EINTR)
                continue;
            std::perror("zv-usb-emulator: signals");
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        // WNOHANG reports only an ended child; a SIGCHLD from a stop returns 0 and the loop goes
        // on.
        if (info.ssi_signo == SIGCHLD) {
            if (waitpid(child, &status, WNOHANG) == child)
                break;
        } else if (info.ssi_signo == SIGUSR1) {
            // PROGRAM keeps running and sees ENODEV on its transfers, as the header describes for
            // unplug.
            for (int device = 0; device < bus.device_count(); ++device)
                bus.unplug(device);
        } else
            kill(child, int(info.ssi_signo));
    }

    if (!event_log.isEmpty()) {
        // Waiting lets the Close events of the program's last handles reach the log; lines read
        // like "A1B2C3 CLAIMINTERFACE 0".
        bus.wait_until_closed();
        QFile file(event_log);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            for (int device = 0; device < bus.device_count(); ++device)
                for (const usb_emulation::UsbEvent& event : bus.events(device))
                    file.write((bus.serial(device) + ' ' + event.text() + '\n').toUtf8());
        } else
            std::fprintf(stderr, "zv-usb-emulator: cannot write %s\n", event_log.toLocal8Bit().constData());
    }
    // A normal exit returns PROGRAM's code; a signal gives 128 + its number, so SIGKILL gives 137.
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}
