#pragma once
// Continuous reception from an FTDI bridge's bulk-IN endpoint. From start()
// until stop(), several transfers are always in flight and a thread of its own
// handles their completions, so the bridge is read while the GUI does anything
// else (copies, repaints, modal windows, nested commands). Each packet's two
// status bytes are checked and its data appended to a queue that holds several
// whole bursts. Anything that loses bytes (the chip's overrun flag, a full
// queue, a failed transfer, an unplugged device) is remembered as a fault
// until the next clear().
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
    enum class Fault { None, Overrun, QueueFull, TransferFailed, Unplugged };

    struct Settings {
        int endpoint = 0x81;
        int max_packet_size = 64;
        std::size_t transfer_size = 1024;
        int transfers_in_flight = 32;
        std::size_t queue_capacity = 4 * 1024 * 1024;
    };

    BulkReception(libusb_context* context, libusb_device_handle* device, Settings settings);
    ~BulkReception();
    BulkReception(const BulkReception&) = delete;
    BulkReception& operator=(const BulkReception&) = delete;

    // Submits `transfers` of the transfers (all by default) and starts the
    // thread; false when nothing could be submitted. clear() and
    // discard_transfers_in_flight() submit the rest.
    bool start(int transfers = -1);
    // Cancels every transfer and returns once all are reaped and the thread
    // has ended. Safe to call twice.
    void stop();

    // Empties the queue and forgets the fault; transfers retired by an error
    // go out again. The transfers in flight stay: stopping them would overrun
    // the chip's FIFO within a millisecond.
    void clear();
    // Drops, besides the queue and the fault, the data of every transfer in
    // flight now, when it completes. After the chip's FIFO was emptied this
    // leaves only bytes that came after it.
    void discard_transfers_in_flight();

    // Moves up to n queued bytes to `out`; returns how many.
    std::size_t take(std::uint8_t* out, std::size_t n);
    // Sleeps until at least `bytes` are queued, a fault is known, or `limit`
    // has passed.
    void wait_for(std::size_t bytes, std::chrono::nanoseconds limit);
    Fault fault() const;
    std::size_t queued() const;

private:
    static void LIBUSB_CALL on_transfer_done(libusb_transfer* transfer);
    void transfer_done(libusb_transfer* transfer);
    bool is_current(libusb_transfer* transfer) const;
    void append_packets(const std::uint8_t* data, int length);
    void note_fault(Fault fault);
    void resubmit_or_retire(libusb_transfer* transfer);
    void run_events();
    bool resume(int limit = -1);
    bool submit(libusb_transfer* transfer);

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

    // Ring queue of received bytes.
    std::vector<std::uint8_t> queue_;
    std::size_t head_ = 0;  // next byte to take
    std::size_t size_ = 0;
};

}  // namespace ftd2xx
