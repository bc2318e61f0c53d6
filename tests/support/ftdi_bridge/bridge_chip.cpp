/*
 * Emulates an FTDI USB-serial bridge chip at the byte level: it builds the USB descriptors and
 * string replies, answers the FTDI vendor requests, and for each serial channel turns a paced
 * ByteSource into bulk-IN packets of two status bytes plus data. SerialChannel keeps a simulated
 * clock (sim_time_) that only moves forward. Each public call that changes a channel first runs
 * advance(now), which moves the source's bytes produced so far into the receive FIFO and fills and
 * completes queued InRequests in time order. next_event tells the caller when to call advance
 * again, so URBs complete when the chip would. Requests leave through the on_complete callback,
 * except for cancel, which hands a request back without it.
 */
#include "bridge_chip.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace usb_emulation {

namespace {

// FTDI's USB vendor ID, written into the device descriptor.
constexpr std::uint16_t ftdi_vendor = 0x0403;
// Not a status bit: an injected gap drops the byte.
constexpr std::uint8_t line_status_gap = 0xff;

// FTDI vendor requests (bRequest of a vendor control transfer).
enum : std::uint8_t {
    // vendor_request_name gives each of these a name; control() handles them and stalls any other
    // request number.
    sio_reset = 0x00,
    sio_modem_ctrl = 0x01,
    sio_set_flow_ctrl = 0x02,
    sio_set_baud_rate = 0x03,
    sio_set_data = 0x04,
    sio_poll_modem_status = 0x05,
    sio_set_event_char = 0x06,
    sio_set_error_char = 0x07,
    sio_set_latency_timer = 0x09,
    sio_get_latency_timer = 0x0a,
    sio_set_bitmode = 0x0b,
    sio_read_pins = 0x0c,
    sio_read_eeprom = 0x90,
};

// Values of the reset request. libftdi 1.5 sends 2 for ftdi_tciflush (data on its way
// to the host) and 1 for ftdi_tcoflush (data on its way to the serial line).
enum : std::uint16_t { reset_sio = 0, reset_transmit = 1, reset_receive = 2 };

// Appends a 16-bit value low byte first, the byte order of USB descriptors; e.g. 0x0403 becomes 03
// 04.
void put16(QByteArray& bytes, std::uint16_t value)
{
    bytes.append(char(value & 0xff));
    bytes.append(char(value >> 8));
}

// Builds a USB string descriptor: a length byte, type 3, then each UTF-16 code unit through put16.
// The text is cut to 126 units so that 2 + 2·126 = 254 still fits the one length byte; "FTDI"
// gives 10 bytes, 0a 03 46 00 54 00 44 00 49 00.
QByteArray string_descriptor(const QString& text)
{
    QByteArray bytes;
    const QString limited = text.left(126);
    bytes.append(char(2 + 2 * limited.size()));
    bytes.append(char(0x03));
    for (QChar c : limited)
        put16(bytes, c.unicode());
    return bytes;
}

}  // namespace

// Byte n is the low eight bits of n, so byte 257 is 0x01; the fault and trigger options keep their
// defaults.
ByteSource counter_source(double bytes_per_second)
{
    ByteSource source;
    source.byte_at = [](std::uint64_t n) { return std::uint8_t(n & 0xff); };
    source.bytes_per_second = bytes_per_second;
    return source;
}

// Field order: kind, product ID, bcdDevice, speed in Mbit/s, interfaces, bulk max packet,
// endpoint-0 max packet, FIFO size, name. Any kind other than Ft232r gets the FT2232H model, and
// the function-local statics keep the returned reference valid for the whole program.
const ChipModel& chip_model(ChipKind kind)
{
    static const ChipModel ft232r{ChipKind::Ft232r, 0x6001, 0x0600, 12, 1, 64, 8, 256, "FT232R"};
    static const ChipModel ft2232h{ChipKind::Ft2232h, 0x6010, 0x0700, 480, 2, 512, 64, 4096, "FT2232H"};
    return kind == ChipKind::Ft232r ? ft232r : ft2232h;
}

// Lays the descriptors out in one block: the 18-byte device descriptor, the 9-byte configuration
// descriptor, then for each interface a 9-byte interface descriptor followed by two 7-byte bulk
// endpoint descriptors. descriptor_reply depends on the device descriptor being exactly the first
// 18 bytes.
QByteArray usb_descriptors(const ChipModel& model)
{
    QByteArray device;
    device.append(char(18));
    device.append(char(0x01));
    put16(device, 0x0200);  // USB 2.0
    device.append(char(0)).append(char(0)).append(char(0));
    device.append(char(model.max_packet0));
    put16(device, ftdi_vendor);
    put16(device, model.product_id);
    put16(device, model.bcd_device);
    device.append(char(1)).append(char(2)).append(char(3));  // manufacturer, product, serial
    device.append(char(1));                                  // one configuration

    QByteArray interfaces;
    for (int i = 0; i < model.interfaces; ++i) {
        // Interface descriptor: length 9, type 4, interface number i, alternate setting 0, two
        // endpoints, class, subclass and protocol 0xff, and string index 2, the product string.
        const char interface[] = {9, 0x04, char(i), 0, 2, char(0xff), char(0xff), char(0xff), 2};
        interfaces.append(interface, sizeof interface);
        // Interface i owns IN endpoint 0x81+2i and OUT endpoint 0x02+2i, which gives 0x81/0x02 for
        // A and 0x83/0x04 for B; the bus's channel_of_endpoint maps them back with the same
        // numbering. Attributes 2 mark a bulk endpoint.
        for (int endpoint : {0x81 + 2 * i, 0x02 + 2 * i}) {
            interfaces.append(char(7)).append(char(0x05)).append(char(endpoint)).append(char(0x02));
            put16(interfaces, std::uint16_t(model.max_packet));
            interfaces.append(char(0));
        }
    }
    QByteArray configuration;
    configuration.append(char(9)).append(char(0x02));
    // wTotalLength counts the configuration descriptor and everything after it: 9 + 9 + 2·7 = 32
    // for the FT232R, 9 + 2·23 = 55 for the FT2232H.
    put16(configuration, std::uint16_t(9 + interfaces.size()));
    configuration.append(char(model.interfaces)).append(char(1)).append(char(0));
    configuration.append(char(model.kind == ChipKind::Ft232r ? 0xa0 : 0x80));
    configuration.append(char(model.kind == ChipKind::Ft232r ? 45 : 50));  // 90 mA, 100 mA
    return device + configuration + interfaces;
}

QByteArray descriptor_reply(const ChipModel& model, std::uint16_t value, std::uint16_t index,
                            const QString& manufacturer, const QString& product, const QString& serial)
{
    // wValue carries the descriptor type in its high byte and the index in its low byte; e.g.
    // 0x0302 asks for string 2, the product.
    const int type = value >> 8;
    const int number = value & 0xff;
    const QByteArray all = usb_descriptors(model);
    // There is one configuration, so only index 0 answers: the device request gets the first 18
    // bytes, and the configuration request gets the rest, interfaces and endpoints included.
    if (type == 0x01 && number == 0)
        return all.left(18);
    if (type == 0x02 && number == 0)
        return all.mid(18);
    if (type != 0x03)
        return {};
    if (number == 0)
        return QByteArray("\x04\x03\x09\x04", 4);  // English (United States)
    // Strings in any other language stall (an empty reply), so only wIndex 0x0409 gets the
    // manufacturer, product and serial texts.
    if (index != 0x0409)
        return {};
    switch (number) {
    case 1: return string_descriptor(manufacturer);
    case 2: return string_descriptor(product);
    case 3: return string_descriptor(serial);
    default: return {};
    }
}

int decode_baud_rate(ChipKind kind, std::uint16_t value, std::uint16_t index)
{
    // Bits 0-13: whole divisor; bits 14-16: eighths, coded; bit 17 (H chips): 12 MHz base.
    std::uint32_t encoded = value;
    // The divisor's high bits come from wIndex. On the FT2232H its high byte lands at bit 16, so
    // 0x0200 sets bit 17, the 12 MHz base; on the FT232R only bit 0 of wIndex is used.
    if (kind == ChipKind::Ft2232h)
        encoded |= std::uint32_t(index >> 8) << 16;
    else
        encoded |= std::uint32_t(index & 0x0001) << 16;
    const double base = (encoded & 0x20000) ? 12'000'000.0 : 3'000'000.0;
    const std::uint32_t divisor = encoded & 0x1ffff;
    // Divisor codes 0 and 1 are special: 0 gives the base itself (3 000 000 baud), and 1 gives
    // base / 1.5 (2 000 000 baud on the 3 MHz base).
    if (divisor == 0)
        return int(base);
    if (divisor == 1)
        return int(std::lround(base / 1.5));
    static const int eighths[8] = {0, 4, 2, 1, 3, 5, 6, 7};
    // The rate is base·8 over the divisor counted in eighths. FT232R power-up value 0x4138: whole
    // part 0x138 = 312, code 1 maps to 4 eighths, 312·8+4 = 2500, and 3 000 000·8/2500 = 9600.
    // FT2232H value 0x04e2 with index 0x0200: 12 MHz base, 1250·8 = 10000, and 12 000 000·8/10000
    // = 9600.
    const std::uint32_t in_eighths = (divisor & 0x3fff) * 8 + eighths[(divisor >> 14) & 7];
    return in_eighths == 0 ? 0 : int(std::lround(base * 8 / in_eighths));
}

// Only the thirteen requests of the enum get a name; the bus turns an empty result into a
// VENDOR_0x.. text.
QString vendor_request_name(std::uint8_t request)
{
    switch (request) {
    case sio_reset: return QStringLiteral("RESET");
    case sio_modem_ctrl: return QStringLiteral("MODEM_CTRL");
    case sio_set_flow_ctrl: return QStringLiteral("SET_FLOW_CTRL");
    case sio_set_baud_rate: return QStringLiteral("SET_BAUD_RATE");
    case sio_set_data: return QStringLiteral("SET_DATA");
    case sio_poll_modem_status: return QStringLiteral("POLL_MODEM_STATUS");
    case sio_set_event_char: return QStringLiteral("SET_EVENT_CHAR");
    case sio_set_error_char: return QStringLiteral("SET_ERROR_CHAR");
    case sio_set_latency_timer: return QStringLiteral("SET_LATENCY_TIMER");
    case sio_get_latency_timer: return QStringLiteral("GET_LATENCY_TIMER");
    case sio_set_bitmode: return QStringLiteral("SET_BITMODE");
    case sio_read_pins: return QStringLiteral("READ_PINS");
    case sio_read_eeprom: return QStringLiteral("READ_EEPROM");
    default: return {};
    }
}

// last_packet_ starts at construction, so the first latency-timer packet is due latency_ms after
// the channel is made.
SerialChannel::SerialChannel(ChipKind kind, int fifo_size, int max_packet)
    : kind_(kind), fifo_size_(fifo_size), max_packet_(max_packet), sim_time_(Clock::now()), last_packet_(sim_time_)
{
    // Power-up: 9600 baud.
    line_.divisor_value = kind == ChipKind::Ft232r ? 0x4138 : 0x04e2;
    line_.divisor_index = kind == ChipKind::Ft232r ? 0x0000 : 0x0200;
    // The same decoder that control() uses gives 9600 for both chips.
    line_.baud_rate = decode_baud_rate(kind, line_.divisor_value, line_.divisor_index);
}

// Source bytes produced by time t: the seconds since source_start_ times bytes_per_second, never
// below next_index_, which an edge jump can push past the paced count. With no source, after
// disconnect, or at or before the start, it is next_index_, so nothing new arrives. Example: at
// 272 727 bytes/s, 1 ms after the start gives 272.
std::int64_t SerialChannel::produced_by(Clock::time_point t) const
{
    if (!source_ || !connected_ || t <= source_start_)
        return next_index_;
    const long double seconds = std::chrono::duration<long double>(t - source_start_).count();
    return std::max(next_index_, std::int64_t(seconds * source_->bytes_per_second));
}

// Inverse of produced_by: the earliest time at which at least count bytes exist. The ceiling gives
// a first guess, and the loop steps one nanosecond at a time past any rounding in the long double
// arithmetic. It needs source_ set, and both callers check that first.
Clock::time_point SerialChannel::time_of(std::int64_t count) const
{
    const long double ns = std::ceil(count * 1e9L / source_->bytes_per_second);
    Clock::time_point t = source_start_ + std::chrono::nanoseconds(std::int64_t(ns));
    while (produced_by(t) < count)
        t += std::chrono::nanoseconds(1);
    return t;
}

// Looks in the trigger bit (bit trigger_channel_-1) for the first change into trigger_edge_,
// scanning from scan_at_ up to, but not including, limit. scan_at_ and scan_level_ persist between
// calls, so a lookahead from time_fifo_holds and a later deliver do not scan twice; a found edge
// stays in edge_at_ until deliver uses it. Example: a rising edge on channel 1 with the counter
// source; byte 0 has bit 0 clear and byte 1 has it set, so edge_at_ = 1.
bool SerialChannel::find_edge(std::int64_t limit)
{
    if (edge_at_ >= 0)
        return true;
    const int bit = trigger_channel_ - 1;
    for (; scan_at_ < limit; ++scan_at_) {
        const int level = (source_->byte_at(std::uint64_t(scan_at_)) >> bit) & 1;
        if (level != scan_level_ && level == trigger_edge_) {
            edge_at_ = scan_at_;
            return true;
        }
        scan_level_ = level;
    }
    return false;
}

// Moves source bytes below index upto through the gate. Quiet discards them unseen. WaitingForEdge
// discards everything before the edge and then opens, so streaming starts at the edge byte itself.
// Open pushes bytes until the FIFO holds fifo_size_; the rest are counted as dropped and flag an
// overrun for the next packet. On return next_index_ is at least upto.
void SerialChannel::deliver(std::int64_t upto)
{
    while (next_index_ < upto) {
        if (gate_ == Gate::Quiet) {
            next_index_ = upto;
            return;
        }
        if (gate_ == Gate::WaitingForEdge) {
            if (!find_edge(upto)) {
                next_index_ = upto;
                return;
            }
            next_index_ = std::max(next_index_, edge_at_);
            gate_ = Gate::Open;
            edge_at_ = -1;
            continue;
        }
        while (next_index_ < upto && std::int64_t(fifo_.size()) < fifo_size_) {
            const std::uint8_t status = injected_status(next_index_);
            // A gap byte is consumed without entering the FIFO; its overrun bit (0x02) rides on
            // the next byte that does enter, so that byte's packet reports the loss.
            if (status == line_status_gap) {
                ++counters_.dropped;
                status_for_next_byte_ |= 0x02;
                ++next_index_;
                continue;
            }
            status_for_next_byte_ |= status;
            push_byte(next_index_++);
        }
        // The FIFO is full: the remaining bytes up to upto are lost, and overrun_pending_ sets bit
        // 0x02 in the next packet's line status.
        if (next_index_ < upto) {
            counters_.dropped += std::uint64_t(upto - next_index_);
            overrun_pending_ = true;
            next_index_ = upto;
        }
    }
}

// The line status bits an injected fault gives byte `index`;
// line_status_gap when the byte is dropped.
std::uint8_t SerialChannel::injected_status(std::int64_t index)
{
    // Faults are checked in vector order and the first that covers the byte wins, so a parity
    // fault inside a gap listed earlier never shows. A gap covers at..at+length-1; the other
    // faults match only byte at, with parity 0x04, framing 0x08 and break 0x10.
    for (const ByteSource::InjectedFault& fault : source_->faults) {
        switch (fault.kind) {
        case ByteSource::Fault::Gap:
            if (index >= fault.at && index < fault.at + fault.length)
                return line_status_gap;
            break;
        case ByteSource::Fault::Parity:
            if (index == fault.at)
                return 0x04;
            break;
        case ByteSource::Fault::Framing:
            if (index == fault.at)
                return 0x08;
            break;
        case ByteSource::Fault::Break:
            if (index == fault.at)
                return 0x10;
            break;
        }
    }
    return 0;
}

// Each byte carries the status bits gathered since the last pushed byte; clearing them after the
// push keeps one fault from marking later bytes.
void SerialChannel::push_byte(std::int64_t index)
{
    fifo_.push_back(source_->byte_at(std::uint64_t(index)));
    fifo_status_.push_back(status_for_next_byte_);
    status_for_next_byte_ = 0;
}

// When the FIFO will hold `bytes` bytes. If it already does, that is sim_time_. With the gate open
// it is the production time of the missing bytes, and while waiting it is counted from the next
// edge. There is no time (nullopt) without a source, after disconnect, while quiet, or when no
// edge appears within the lookahead.
std::optional<Clock::time_point> SerialChannel::time_fifo_holds(int bytes)
{
    const int have = int(fifo_.size());
    if (have >= bytes)
        return sim_time_;
    if (!source_ || !connected_)
        return std::nullopt;
    const std::int64_t need = bytes - have;
    switch (gate_) {
    case Gate::Open:
        return time_of(next_index_ + need);
    case Gate::Quiet:
        return std::nullopt;
    case Gate::WaitingForEdge: {
        // The source is a pure function of the byte number: look ahead for the edge.
        const std::int64_t lookahead = std::max<std::int64_t>(4096, std::int64_t(source_->bytes_per_second / 4));
        // The lookahead is 4096 bytes or a quarter second of the source, whichever is more; at 272
        // 727 bytes/s that is 68 181 bytes. The search starts where an earlier scan stopped, or at
        // the next byte to deliver.
        if (!find_edge(std::max(scan_at_, next_index_) + lookahead))
            return std::nullopt;
        // Bytes before the edge never reach the FIFO, so the count starts at the edge, or at
        // next_index_ if that is later.
        return time_of(std::max(edge_at_, next_index_) + need);
    }
    }
    return std::nullopt;
}

// Writes one packet at the end of the request's buffer: modem status, line status, then up to
// data_bytes bytes from the FIFO. Example: on the FT232R (max_packet 64), 62 data bytes make a
// 64-byte packet that does not end the transfer, while 10 make a 12-byte short packet that
// completes the request.
void SerialChannel::emit_packet(InRequest* request, int data_bytes, Clock::time_point at)
{
    // An injected gap can leave fewer bytes than the pace promised, and a
    // byte with a line fault begins a packet of its own.
    data_bytes = std::min(data_bytes, int(fifo_.size()));
    for (int i = 1; i < data_bytes; ++i) {
        if (fifo_status_[std::size_t(i)] != 0) {
            data_bytes = i;
            break;
        }
    }
    // Only the first byte's injected status reaches the line status, since the loop above ends the
    // packet before any later marked byte. With no data bytes the packet carries no injected bits,
    // and a marked byte waits in the FIFO for the next packet.
    const std::uint8_t injected = data_bytes > 0 ? fifo_status_.front() : 0;
    std::uint8_t* out = request->data + request->length;
    out[0] = modem_status_;
    out[1] = std::uint8_t(line_status_ | injected | (overrun_pending_ ? 0x02 : 0x00));
    // overrun_packets counts each packet that reports loss, whether from a full FIFO,
    // force_overrun or a gap; the pending flag clears once it has been reported.
    if (overrun_pending_ || (injected & 0x02))
        ++counters_.overrun_packets;
    overrun_pending_ = false;
    for (int i = 0; i < data_bytes; ++i) {
        out[2 + i] = fifo_.front();
        fifo_.pop_front();
        fifo_status_.pop_front();
    }
    request->length += 2 + data_bytes;
    counters_.sent_to_host += std::uint64_t(data_bytes);
    ++counters_.packets;
    last_packet_ = at;
    // A packet shorter than the endpoint's maximum ends the transfer, as does a full buffer.
    if (2 + data_bytes < max_packet_ || request->length >= request->capacity)
        complete_front(0);
}

// The request is popped before on_complete runs, so the callback sees the queue without it.
void SerialChannel::complete_front(int status)
{
    InRequest* request = pending_.front();
    pending_.pop_front();
    request->status = status;
    if (on_complete)
        on_complete(request);
}

// Replays the channel's history from sim_time_ to now, one packet at a time, into the front
// request. At each step the earliest of three events happens: a due modem change, a full packet,
// or the latency timer running out (last packet + latency_ms). The loop stops at the first event
// that lies after now. Each step delivers source bytes only up to its own time. A request with
// fewer than two bytes of room completes at once: with 0 if it holds packets, otherwise with
// -EOVERFLOW.
void SerialChannel::advance(Clock::time_point now)
{
    now = std::max(now, sim_time_);
    while (connected_ && !pending_.empty()) {
        InRequest* request = pending_.front();
        const int room = request->capacity - request->length;
        if (room < 2) {
            complete_front(request->length > 0 ? 0 : -EOVERFLOW);
            continue;
        }
        const int full = std::min(max_packet_, room) - 2;  // data bytes of the next full packet
        const Clock::time_point short_at = std::max(last_packet_ + latency(), sim_time_);
        const std::optional<Clock::time_point> full_at = time_fifo_holds(full);
        // The modem change wins ties with both packet events, so its status-only packet goes
        // first.
        if (modem_toggle_at_ && *modem_toggle_at_ <= std::min(short_at, full_at.value_or(short_at))) {
            if (*modem_toggle_at_ > now)
                break;
            send_modem_change(request);
            continue;
        }
        // Example: at 272 727 bytes/s the FIFO gathers 62 bytes in about 0.23 ms, well before a 16
        // ms latency timer, so full packets are taken.
        if (full_at && *full_at <= short_at) {
            if (*full_at > now)
                break;
            deliver(produced_by(*full_at));
            sim_time_ = std::max(sim_time_, *full_at);
            emit_packet(request, full, sim_time_);
        } else {
            if (short_at > now)
                break;
            // The latency timer ran out: whatever is buffered goes, at least the status.
            deliver(produced_by(short_at));
            sim_time_ = short_at;
            emit_packet(request, std::min(full, int(fifo_.size())), short_at);
        }
    }
    // Once the queue is empty or the next event lies after now, bytes are still delivered up to
    // now, so the FIFO fills, and can overrun, with no request pending.
    deliver(produced_by(now));
    sim_time_ = now;
}

// Toggles CTS and sends a status-only packet at the scheduled time, or at sim_time_ if that is
// later. Bytes produced until then are delivered first, so they count against the FIFO. Each
// toggle happens once; only a later bulk_out command schedules another.
void SerialChannel::send_modem_change(InRequest* request)
{
    const Clock::time_point at = std::max(*modem_toggle_at_, sim_time_);
    modem_toggle_at_.reset();
    deliver(produced_by(at));
    sim_time_ = at;
    modem_status_ ^= 0x10;  // CTS
    emit_packet(request, 0, at);
}

// The modem change counts only when a packet event exists, i.e. while a request is queued to carry
// its packet.
std::optional<Clock::time_point> SerialChannel::next_event()
{
    const std::optional<Clock::time_point> packet = next_packet_event();
    if (packet && modem_toggle_at_ && *modem_toggle_at_ < *packet)
        return std::max(*modem_toggle_at_, sim_time_);
    return packet;
}

// Makes the same choice as advance between the latency timer and a full packet, without touching
// the FIFO; only time_fifo_holds may move the trigger scan ahead.
std::optional<Clock::time_point> SerialChannel::next_packet_event()
{
    if (!connected_ || pending_.empty())
        return std::nullopt;
    InRequest* request = pending_.front();
    const int room = request->capacity - request->length;
    if (room < 2)
        return sim_time_;
    const int full = std::min(max_packet_, room) - 2;
    const Clock::time_point short_at = std::max(last_packet_ + latency(), sim_time_);
    const std::optional<Clock::time_point> full_at = time_fifo_holds(full);
    if (!full_at || *full_at > short_at)
        return short_at;
    // A stream that fills packets faster than the latency timer runs out completes the
    // URB when its buffer is full: nothing the host sees happens before that.
    if (source_ && gate_ == Gate::Open && full / source_->bytes_per_second < std::chrono::duration<double>(latency()).count()) {
        const int packets = (room + max_packet_ - 1) / max_packet_;
        const std::int64_t missing = std::int64_t(room - 2 * packets) - std::int64_t(fifo_.size());
        return missing <= 0 ? sim_time_ : time_of(next_index_ + missing);
    }
    return *full_at;
}

// Settles the old source up to now, then starts the new one at sim_time_ with byte numbers from 0.
// A source without byte_at, or with a rate of zero or below, is ignored and the old one stays. The
// FIFO keeps what the old source put there, and a half-received firmware command is dropped.
void SerialChannel::set_source(ByteSource source, Clock::time_point now)
{
    advance(now);
    if (!source.byte_at || source.bytes_per_second <= 0)
        return;
    gate_ = source.trigger_firmware && source.quiet_until_trigger ? Gate::Quiet : Gate::Open;
    source_ = std::move(source);
    source_start_ = sim_time_;
    next_index_ = 0;
    edge_at_ = -1;
    command_.clear();
}

// advance runs before queuing so earlier events settle against the requests already queued, and
// again after, so a request that is due at once completes inside this call, e.g. buffered data
// whose latency timer already ran out.
void SerialChannel::submit(InRequest* request, Clock::time_point now)
{
    advance(now);
    pending_.push_back(request);
    advance(now);
}

// A cancelled request never passes through on_complete; the caller gets true and finishes the URB
// itself, as the bus's discard does with -ENOENT.
bool SerialChannel::cancel(InRequest* request, Clock::time_point now)
{
    advance(now);
    const auto found = std::find(pending_.begin(), pending_.end(), request);
    if (found == pending_.end())
        return false;
    pending_.erase(found);
    request->status = -ENOENT;
    return true;
}

// Queued requests fail in order through on_complete. connected_ stays false, so later advance
// calls neither produce nor complete anything, and next_event returns nullopt.
void SerialChannel::disconnect(Clock::time_point now)
{
    advance(now);
    connected_ = false;
    source_.reset();
    while (!pending_.empty())
        complete_front(-ENODEV);
}

// The next packet carries the overrun bit even though nothing was lost, and it counts in
// overrun_packets.
void SerialChannel::force_overrun(Clock::time_point now)
{
    advance(now);
    overrun_pending_ = true;
}

// Bytes in the FIFO count as purged. Bytes not yet produced are untouched, so a running source
// refills the FIFO at once. A pending overrun and any status waiting for the next byte are cleared
// too.
void SerialChannel::purge_receive()
{
    counters_.purged += fifo_.size();
    fifo_.clear();
    fifo_status_.clear();
    status_for_next_byte_ = 0;
    overrun_pending_ = false;
}

// Channel 0 opens the stream at once. Otherwise the trigger bit's current level is taken from the
// last delivered byte (byte 0 if none), and scanning starts after that byte. A level already equal
// to trigger_edge_ therefore triggers only after it leaves and comes back.
void SerialChannel::start_trigger(int edge, int channel)
{
    if (channel == 0) {
        gate_ = Gate::Open;
        return;
    }
    gate_ = Gate::WaitingForEdge;
    trigger_edge_ = edge;
    trigger_channel_ = channel;
    edge_at_ = -1;
    const std::int64_t before = std::max<std::int64_t>(next_index_ - 1, 0);
    scan_level_ = (source_->byte_at(std::uint64_t(before)) >> (channel - 1)) & 1;
    scan_at_ = before + 1;
}

// Feeds the host's bytes to the firmware: bytes are skipped until a 0x41 starts a command, and the
// next two are edge and channel; e.g. 41 01 03 waits for a rising edge on bit 2. A command with
// edge above 1 or channel above 8 is used up but starts no trigger. Either way, when
// modem_toggle_ms is not negative, a CTS change is scheduled that many ms after now. Without a
// source or trigger_firmware the bytes are ignored.
void SerialChannel::bulk_out(const QByteArray& bytes, Clock::time_point now)
{
    advance(now);
    if (!source_ || !source_->trigger_firmware)
        return;
    for (char c : bytes) {
        if (command_.isEmpty() && std::uint8_t(c) != 0x41)
            continue;
        command_.append(c);
        if (command_.size() < 3)
            continue;
        const int edge = std::uint8_t(command_[1]);
        const int channel = std::uint8_t(command_[2]);
        command_.clear();
        if (edge <= 1 && channel <= 8)
            start_trigger(edge, channel);
        if (source_->modem_toggle_ms >= 0)
            modem_toggle_at_ = now + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double, std::milli>(source_->modem_toggle_ms));
    }
}

// Applies a vendor request to this channel after settling up to now. An empty QByteArray means the
// request was accepted with no reply data; nullopt makes the bus report a stall (EPIPE). A reset
// sent as an IN request stalls, as does any unknown request number.
std::optional<QByteArray> SerialChannel::control(std::uint8_t request_type, std::uint8_t request, std::uint16_t value,
                                                 std::uint16_t index, const QByteArray&, Clock::time_point now)
{
    advance(now);
    const bool in = request_type & 0x80;
    switch (request) {
    case sio_reset:
        if (in)
            return std::nullopt;
        // Values 0 and 2 purge the receive FIFO; 1 is accepted with no effect.
        if (value == reset_sio || value == reset_receive)
            purge_receive();
        return QByteArray();
    case sio_modem_ctrl:
        // The high byte says which lines change: 0x0100 lets bit 0 set DTR, and 0x0200 lets bit 1
        // set RTS. For example, 0x0101 raises DTR and leaves RTS alone.
        if (value & 0x0100)
            line_.dtr = value & 0x01;
        if (value & 0x0200)
            line_.rts = value & 0x02;
        return QByteArray();
    case sio_set_flow_ctrl:
        line_.flow_control = index >> 8;
        return QByteArray();
    case sio_set_baud_rate:
        line_.divisor_value = value;
        line_.divisor_index = index;
        line_.baud_rate = decode_baud_rate(kind_, value, index);
        return QByteArray();
    case sio_set_data:
        // wValue layout: data bits in the low byte, parity in bits 8-10, stop bits in bits 11-12,
        // break in bit 14. Example: 0x0108 means 8 data bits, odd parity, one stop bit.
        line_.data_bits = value & 0xff;
        line_.parity = Parity((value >> 8) & 0x7);
        line_.stop_bits = StopBits((value >> 11) & 0x3);
        line_.break_on = value & 0x4000;
        return QByteArray();
    case sio_poll_modem_status:
        // The same two bytes that open a packet, but without injected or overrun bits.
        return QByteArray() + char(modem_status_) + char(line_status_);
    case sio_set_event_char:
        // Bit 8 of wValue enables the character in the low byte; without it the setting goes back
        // to -1.
        line_.event_char = (value & 0x0100) ? (value & 0xff) : -1;
        return QByteArray();
    case sio_set_error_char:
        line_.error_char = (value & 0x0100) ? (value & 0xff) : -1;
        return QByteArray();
    case sio_set_latency_timer:
        // Only the low byte counts, so 0x0110 sets 16 ms, and a value of 0 is stored as 1 ms.
        line_.latency_ms = std::max(1, value & 0xff);
        return QByteArray();
    case sio_get_latency_timer:
        return QByteArray(1, char(line_.latency_ms));
    case sio_set_bitmode:
        return QByteArray();
    case sio_read_pins:
        return QByteArray(1, char(0xff));
    case sio_read_eeprom:
        return QByteArray(2, char(0xff));  // a blank EEPROM
    default:
        return std::nullopt;
    }
}

// fifo_level is read from the FIFO at call time; the other counters only grow from construction on
// and are never reset.
ChannelCounters SerialChannel::counters() const
{
    ChannelCounters counters = counters_;
    counters.fifo_level = int(fifo_.size());
    return counters;
}

}  // namespace usb_emulation
