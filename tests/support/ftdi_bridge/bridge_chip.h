// One emulated FTDI bridge as the host sees it on the wire: its descriptors,
// its vendor requests and, per serial channel, the receive FIFO that turns a
// paced byte source into bulk-IN packets (two status bytes, then data).
// Nothing here knows umockdev; the bus (emulated_usb_bus.h) calls it under its lock.
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace usb_emulation {

using Clock = std::chrono::steady_clock;

// 3,000,000 baud, 8 data bits, parity, 1 stop bit: 11 bits a byte.
inline constexpr double default_bytes_per_second = 3'000'000.0 / 11.0;

// What the serial side of a channel produces: byte number -> byte, paced in real time.
struct ByteSource {
    std::function<std::uint8_t(std::uint64_t)> byte_at;
    double bytes_per_second = default_bytes_per_second;
    // Acts like the analyser's firmware: the command 0x41, edge, channel (by bulk OUT)
    // holds the stream until that edge (1 rising, 0 falling) on channel 1..8
    // (bit channel-1), then streams from the edge sample; channel 0 streams at once.
    bool trigger_firmware = false;
    // With trigger_firmware: nothing is sent before the first command.
    bool quiet_until_trigger = false;
    // With trigger_firmware, when not negative: this many ms after each
    // command a modem line (CTS) changes, and the chip sends a packet without
    // data at once, ahead of what its FIFO still holds.
    double modem_toggle_ms = -1;

    // Line faults at chosen bytes of the source (numbered as byte_at numbers
    // them). A gap drops `length` bytes from there and the packet carrying the
    // next byte has the overrun bit; a parity or framing error or a break
    // marks the packet that carries that byte. Such a byte always begins its
    // packet, so everything before it arrives unmarked.
    enum class Fault { Gap, Parity, Framing, Break };
    struct InjectedFault {
        Fault kind = Fault::Gap;
        std::int64_t at = 0;
        std::int64_t length = 1;
    };
    std::vector<InjectedFault> faults;
};

// Byte n is n mod 256.
ByteSource counter_source(double bytes_per_second = default_bytes_per_second);

enum class Parity { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };
enum class StopBits { One = 0, OneAndHalf = 1, Two = 2 };

// The settings a channel received through vendor requests.
struct LineState {
    std::uint16_t divisor_value = 0;  // request 3, as sent
    std::uint16_t divisor_index = 0;
    int baud_rate = 9600;             // what the chip makes of the divisor
    int data_bits = 8;
    Parity parity = Parity::None;
    StopBits stop_bits = StopBits::One;
    bool break_on = false;
    int latency_ms = 16;
    std::uint16_t flow_control = 0;   // high byte of request 2's index
    bool dtr = false;
    bool rts = false;
    int event_char = -1;              // -1: disabled
    int error_char = -1;
};

struct ChannelCounters {
    std::uint64_t sent_to_host = 0;   // data bytes in bulk-IN packets
    std::uint64_t dropped = 0;        // lost because the FIFO was full
    std::uint64_t purged = 0;         // thrown away by receive purges and resets
    int fifo_level = 0;
    int packets = 0;
    int overrun_packets = 0;          // packets whose line status carried the overrun bit
};

// A bulk-IN URB while the chip fills it (the buffer belongs to the bus).
struct InRequest {
    std::uint8_t* data = nullptr;
    int capacity = 0;
    int length = 0;
    int status = 0;  // 0 or a negative errno
    void* context = nullptr;
};

enum class ChipKind { Ft232r, Ft2232h };

struct ChipModel {
    ChipKind kind;
    std::uint16_t product_id;
    std::uint16_t bcd_device;
    int speed_mbps;          // sysfs "speed"
    int interfaces;
    int max_packet;          // bulk endpoints
    int max_packet0;
    int fifo_size;           // receive FIFO per channel
    const char* name;
};

const ChipModel& chip_model(ChipKind kind);

// Device descriptor followed by the configuration with its interfaces and endpoints.
QByteArray usb_descriptors(const ChipModel& model);
// The bytes of a GET_DESCRIPTOR reply, empty when the chip would stall.
QByteArray descriptor_reply(const ChipModel& model, std::uint16_t value, std::uint16_t index,
                            const QString& manufacturer, const QString& product, const QString& serial);

// The baud rate a chip derives from request 3's value and index.
int decode_baud_rate(ChipKind kind, std::uint16_t value, std::uint16_t index);
// Name of an FTDI vendor request ("SET_BAUD_RATE"), or empty.
QString vendor_request_name(std::uint8_t request);

// One serial channel (interface A, B): the source, the firmware, the receive FIFO
// and the bulk-IN requests the host has queued.
class SerialChannel {
public:
    SerialChannel(ChipKind kind, int fifo_size, int max_packet);

    // Everything that happened up to `now`: bytes produced, packets sent, URBs completed.
    void advance(Clock::time_point now);
    // When something next happens that the host would notice (a URB completing).
    std::optional<Clock::time_point> next_event();

    void set_source(ByteSource source, Clock::time_point now);
    void submit(InRequest* request, Clock::time_point now);
    // Takes a queued request back; false when it is not queued (already completed).
    bool cancel(InRequest* request, Clock::time_point now);
    // The device went away: every queued request fails with -ENODEV, the source stops.
    void disconnect(Clock::time_point now);
    void force_overrun(Clock::time_point now);

    // Vendor control request for this channel; returns the reply for IN requests,
    // std::nullopt when the chip would stall.
    std::optional<QByteArray> control(std::uint8_t request_type, std::uint8_t request, std::uint16_t value,
                                      std::uint16_t index, const QByteArray& out_data, Clock::time_point now);
    // Bytes the host wrote to this channel (the firmware reads them).
    void bulk_out(const QByteArray& bytes, Clock::time_point now);

    const LineState& line_state() const { return line_; }
    ChannelCounters counters() const;

    std::function<void(InRequest*)> on_complete;

private:
    enum class Gate { Open, Quiet, WaitingForEdge };

    std::int64_t produced_by(Clock::time_point t) const;
    Clock::time_point time_of(std::int64_t count) const;
    void deliver(std::int64_t upto);
    bool find_edge(std::int64_t limit);
    std::optional<Clock::time_point> time_fifo_holds(int bytes);
    std::optional<Clock::time_point> next_packet_event();
    void send_modem_change(InRequest* request);
    void emit_packet(InRequest* request, int data_bytes, Clock::time_point at);
    void complete_front(int status);
    void purge_receive();
    void start_trigger(int edge, int channel);
    Clock::duration latency() const { return std::chrono::milliseconds(line_.latency_ms); }

    ChipKind kind_;
    int fifo_size_;
    int max_packet_;

    std::optional<ByteSource> source_;
    Clock::time_point source_start_{};
    std::int64_t next_index_ = 0;  // bytes of the source already delivered, skipped or dropped
    Gate gate_ = Gate::Open;
    int trigger_edge_ = 1;
    int trigger_channel_ = 0;
    std::int64_t scan_at_ = 0;
    int scan_level_ = 0;
    std::int64_t edge_at_ = -1;
    QByteArray command_;

    std::uint8_t injected_status(std::int64_t index);
    void push_byte(std::int64_t index);

    std::deque<std::uint8_t> fifo_;
    std::deque<std::uint8_t> fifo_status_;  // line status bits each byte brings into its packet
    std::uint8_t status_for_next_byte_ = 0;
    bool overrun_pending_ = false;
    bool connected_ = true;
    Clock::time_point sim_time_;
    Clock::time_point last_packet_;
    std::deque<InRequest*> pending_;

    std::uint8_t modem_status_ = 0x01;
    std::optional<Clock::time_point> modem_toggle_at_;
    std::uint8_t line_status_ = 0x60;  // transmitter holding register and transmitter empty
    LineState line_;
    ChannelCounters counters_;
};

}  // namespace usb_emulation
