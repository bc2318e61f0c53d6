#pragma once
// Continuous reception from an FTDI bridge's bulk-IN endpoint. From start()
// until stop(), several transfers are always in flight and a thread of its own
// handles their completions, so the bridge is read while the GUI does anything
// else (copies, repaints, modal windows, nested commands). Each packet's two
// status bytes are checked and its data appended to a queue that holds several
// whole bursts.
//
// A fault (the chip's overrun or a line error in a packet's status, a full
// queue, a failed transfer, an unplugged device) has its place in the queue:
// nothing after it is queued, so take() hands out every byte before it and
// reports the fault once the queue is empty up to it. It stays until clear().
//
// Knows libusb only; the caller owns the context and the open device handle
// and keeps both alive until stop() has returned.
#include <libusb.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace ftd2xx {

class BulkReception {
public:
    enum class Fault { None, Overrun, QueueFull, TransferFailed, Unplugged, Parity, Framing, Break };

    struct Settings {
        int endpoint = 0x81;
        int max_packet_size = 64;
        std::size_t transfer_size = 1024;
        int transfers_in_flight = 32;
        std::size_t queue_capacity = 4 * 1024 * 1024;
        // How long after await_silence() data may come without the silence
        // showing before it is let through as it is (the edge came first).
        // Long enough for a loaded machine to handle the completion that
        // shows the silence; holding data back loses none of it.
        std::chrono::milliseconds silence_wait{250};
        // What may lead such data: the chip's receive FIFO and one transfer.
        std::size_t lead_bound = 4096 + 256;
    };

    BulkReception(libusb_context* context, libusb_device_handle* device, Settings settings);
    // Frees no transfer the kernel may still hold (see stop()).
    ~BulkReception();
    BulkReception(const BulkReception&) = delete;
    BulkReception& operator=(const BulkReception&) = delete;

    // Submits `transfers` of the transfers (all by default) and starts the
    // thread; false when nothing could be submitted.
    bool start(int transfers = -1);
    // Cancels every transfer and returns once all are reaped and the thread
    // has ended, or after a few seconds with the ones libusb never gave back
    // left alone. Safe to call twice.
    void stop();

    // Empties the queue and forgets the fault; transfers retired by an error
    // go out again. The transfers in flight stay: stopping them would overrun
    // the chip's FIFO within a millisecond.
    void clear();
    // Drops, besides the queue and the fault, the data of every transfer in
    // flight now, submits the rest and returns once those transfers have come
    // back (at most `limit`). After the chip's FIFO was emptied this leaves
    // only bytes that came after it, and nothing that comes after the return
    // is dropped.
    void discard_transfers_in_flight(std::chrono::milliseconds limit);
    // A command that silences the source until an event is about to go out:
    // empties the queue and holds back what arrives until a packet without
    // data and with the modem lines of the packet before shows the source
    // silent (then drops it all), or until
    // silence_wait has passed with data waiting (then lets it through, and
    // lead_bound() says how much of it may stem from before the command).
    void await_silence();
    // The command has gone out: silence_wait counts from now.
    void command_sent();
    // 0, or how many bytes at the start of the queue may stem from before the
    // command of the last await_silence().
    std::size_t lead_bound() const;

    struct Taken {
        std::size_t count = 0;
        Fault fault = Fault::None;  // reached: nothing good is left before it
    };
    // Moves up to n queued bytes to `out`.
    Taken take(std::uint8_t* out, std::size_t n);
    // Sleeps until at least `bytes` can be taken, a fault is known, or `limit`
    // has passed.
    void wait_for(std::size_t bytes, std::chrono::nanoseconds limit);
    Fault fault() const;
    std::size_t queued() const;
    // Whether libusb said the device is gone, since start() (a clear() does
    // not forget it).
    bool unplugged() const;

private:
    using Lock = std::unique_lock<std::mutex>;
    static void LIBUSB_CALL on_transfer_done(libusb_transfer* transfer);
    void transfer_done(libusb_transfer* transfer);
    void append_packets(const Lock& lock, const std::uint8_t* data, int length);
    void append_payload(const std::uint8_t* from, std::size_t payload);
    void note_fault(const Lock& lock, Fault fault);
    void empty_queue(const Lock& lock);
    bool holding_back(const Lock& lock);
    std::size_t takeable(const Lock& lock);
    void retire(const Lock& lock, libusb_transfer* transfer);
    void run_events();
    bool resume(int limit = -1);
    bool submit(const Lock& lock, libusb_transfer* transfer);
    int in_flight_of_older_generations(const Lock& lock) const;

    libusb_context* context_;
    libusb_device_handle* device_;
    Settings settings_;

    std::vector<libusb_transfer*> transfers_;
    std::vector<std::vector<std::uint8_t>> transfer_buffers_;
    std::thread events_thread_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int in_flight_ = 0;  // transfers submitted and not yet retired
    bool stopping_ = false;
    Fault fault_ = Fault::None;
    int generation_ = 0;  // transfers submitted before the last discard are dropped
    bool awaiting_silence_ = false;
    std::chrono::steady_clock::time_point silence_awaited_since_;
    std::size_t lead_bound_ = 0;
    bool unplugged_ = false;
    int last_modem_lines_ = -1;  // of the last packet, -1 before the first

    // Ring queue of received bytes.
    std::vector<std::uint8_t> queue_;
    std::size_t head_ = 0;  // next byte to take
    std::size_t size_ = 0;
};

}  // namespace ftd2xx
