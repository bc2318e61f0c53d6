#include "device/ftd2xx/bulk_reception.h"

#include <algorithm>
#include <cstring>
#include <pthread.h>

namespace ftd2xx {
namespace {

// Second status byte of every packet (the line status). The chip does not say
// which byte of a packet an error belongs to, so the whole packet's data
// counts as lying at or after it.
constexpr std::uint8_t line_status_overrun = 0x02;  // the receive FIFO overflowed: bytes were dropped
constexpr std::uint8_t line_status_parity = 0x04;
constexpr std::uint8_t line_status_framing = 0x08;
constexpr std::uint8_t line_status_break = 0x10;
constexpr int status_bytes = 2;
// First status byte: the modem lines CTS, DSR, RI and DCD. A change of them
// makes the chip send a packet at once, with or without data.
constexpr std::uint8_t modem_lines = 0xf0;

// How long stop() waits for libusb to give back cancelled transfers.
constexpr auto reap_limit = std::chrono::seconds(3);

struct Slot {
    BulkReception* owner;
    bool in_flight = false;
    int generation = 0;  // of the reception when it was last submitted
};

Slot* slot_of(libusb_transfer* transfer)
{
    return static_cast<Slot*>(transfer->user_data);
}

BulkReception::Fault line_fault(std::uint8_t line_status)
{
    if (line_status & line_status_overrun)
        return BulkReception::Fault::Overrun;
    if (line_status & line_status_break)
        return BulkReception::Fault::Break;
    if (line_status & line_status_framing)
        return BulkReception::Fault::Framing;
    if (line_status & line_status_parity)
        return BulkReception::Fault::Parity;
    return BulkReception::Fault::None;
}

}  // namespace

BulkReception::BulkReception(libusb_context* context, libusb_device_handle* device, Settings settings)
    : context_(context), device_(device), settings_(settings), queue_(settings.queue_capacity)
{
    for (int i = 0; i < settings_.transfers_in_flight; ++i) {
        libusb_transfer* transfer = libusb_alloc_transfer(0);
        if (!transfer)
            break;
        transfer_buffers_.emplace_back(settings_.transfer_size);
        libusb_fill_bulk_transfer(transfer, device_, static_cast<unsigned char>(settings_.endpoint),
                                  transfer_buffers_.back().data(), static_cast<int>(settings_.transfer_size),
                                  &BulkReception::on_transfer_done, new Slot{this}, 0);
        transfers_.push_back(transfer);
    }
}

BulkReception::~BulkReception()
{
    stop();
    bool any_held = false;
    for (libusb_transfer* transfer : transfers_) {
        // One the kernel still holds may yet be written to: it and its
        // buffer are left alone for good rather than freed under it.
        if (slot_of(transfer)->in_flight) {
            any_held = true;
            continue;
        }
        delete slot_of(transfer);
        libusb_free_transfer(transfer);
    }
    if (any_held)
        new std::vector<std::vector<std::uint8_t>>(std::move(transfer_buffers_));
}

bool BulkReception::start(int transfers)
{
    if (!resume(transfers))
        return false;
    events_thread_ = std::thread([this] { run_events(); });
    return true;
}

void BulkReception::stop()
{
    if (!events_thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    for (libusb_transfer* transfer : transfers_)
        libusb_cancel_transfer(transfer);
    libusb_interrupt_event_handler(context_);
    events_thread_.join();
}

void BulkReception::run_events()
{
    pthread_setname_np(pthread_self(), "zv-usb-receive");
    std::chrono::steady_clock::time_point stop_seen{};
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_ && in_flight_ == 0)
                return;
            // Cancelled transfers that libusb never gives back are left to
            // the destructor, which does not free them.
            if (stopping_) {
                const auto now = std::chrono::steady_clock::now();
                if (stop_seen == std::chrono::steady_clock::time_point{})
                    stop_seen = now;
                else if (now - stop_seen > reap_limit)
                    return;
            }
        }
        // Sleeps in libusb until a transfer completes; the time-out only
        // bounds how late a stop with nothing in flight is noticed.
        timeval limit{0, 100 * 1000};
        const int rc = libusb_handle_events_timeout_completed(context_, &limit, nullptr);
        if (rc == LIBUSB_ERROR_NO_DEVICE || rc == LIBUSB_ERROR_IO) {
            Lock lock(mutex_);
            note_fault(lock, Fault::Unplugged);
        }
    }
}

void LIBUSB_CALL BulkReception::on_transfer_done(libusb_transfer* transfer)
{
    slot_of(transfer)->owner->transfer_done(transfer);
}

void BulkReception::transfer_done(libusb_transfer* transfer)
{
    Lock lock(mutex_);
    const bool current = slot_of(transfer)->generation == generation_;
    switch (transfer->status) {
    case LIBUSB_TRANSFER_COMPLETED:
        if (current)
            append_packets(lock, transfer->buffer, transfer->actual_length);
        if (!stopping_ && submit(lock, transfer))
            return;
        break;
    case LIBUSB_TRANSFER_CANCELLED:
        break;
    case LIBUSB_TRANSFER_NO_DEVICE:
        note_fault(lock, Fault::Unplugged);
        break;
    default:
        // Kept out of flight until the next clear(), so a broken link cannot
        // turn into a loop of failing resubmissions.
        if (current) {
            append_packets(lock, transfer->buffer, transfer->actual_length);
            note_fault(lock, Fault::TransferFailed);
        }
        break;
    }
    retire(lock, transfer);
}

void BulkReception::retire(const Lock&, libusb_transfer* transfer)
{
    if (slot_of(transfer)->in_flight) {
        slot_of(transfer)->in_flight = false;
        --in_flight_;
    }
    changed_.notify_all();
}

void BulkReception::append_packets(const Lock& lock, const std::uint8_t* data, int length)
{
    for (int offset = 0; offset < length; offset += settings_.max_packet_size) {
        const int packet = std::min(settings_.max_packet_size, length - offset);
        if (packet < status_bytes)
            continue;
        const auto payload = static_cast<std::size_t>(packet - status_bytes);
        const int modem = data[offset] & modem_lines;
        const bool modem_unchanged = modem == last_modem_lines_;
        last_modem_lines_ = modem;
        if (awaiting_silence_) {
            // Only the latency timer sends a packet without data and with the
            // modem lines as they were: one sent for a change of them can
            // come while the source still streams.
            if (payload == 0 && modem_unchanged) {
                // The source has been quiet for a latency period: all before
                // this packet was sent before the command took effect.
                awaiting_silence_ = false;
                empty_queue(lock);
                continue;
            }
            holding_back(lock);  // lets the data through once the wait is over
        }
        if (fault_ != Fault::None)
            continue;  // nothing after a gap is good
        if (const Fault fault = line_fault(data[offset + 1]); fault != Fault::None) {
            fault_ = fault;
            continue;
        }
        if (size_ + payload > queue_.size()) {
            fault_ = Fault::QueueFull;
            continue;
        }
        append_payload(data + offset + status_bytes, payload);
    }
    changed_.notify_all();
}

void BulkReception::append_payload(const std::uint8_t* from, std::size_t payload)
{
    const std::size_t tail = (head_ + size_) % queue_.size();
    const std::size_t first = std::min(payload, queue_.size() - tail);
    std::memcpy(queue_.data() + tail, from, first);
    std::memcpy(queue_.data(), from + first, payload - first);
    size_ += payload;
}

void BulkReception::note_fault(const Lock&, Fault fault)
{
    if (fault_ == Fault::None)
        fault_ = fault;
    if (fault == Fault::Unplugged)
        unplugged_ = true;
    // No silence will show on a link that broke: the read learns of it now.
    awaiting_silence_ = false;
    changed_.notify_all();
}

void BulkReception::empty_queue(const Lock&)
{
    head_ = 0;
    size_ = 0;
    fault_ = Fault::None;
    lead_bound_ = 0;
}

// True while data that came after await_silence() is held back; ends the
// wait once it has lasted silence_wait with data waiting.
bool BulkReception::holding_back(const Lock&)
{
    if (!awaiting_silence_)
        return false;
    if (size_ == 0 || std::chrono::steady_clock::now() - silence_awaited_since_ < settings_.silence_wait)
        return true;
    awaiting_silence_ = false;
    lead_bound_ = std::min(settings_.lead_bound, size_);
    return false;
}

std::size_t BulkReception::takeable(const Lock& lock)
{
    return holding_back(lock) ? 0 : size_;
}

bool BulkReception::resume(int limit)
{
    Lock lock(mutex_);
    bool any = false;
    for (libusb_transfer* transfer : transfers_) {
        if (limit >= 0 && in_flight_ >= limit)
            break;
        if (!slot_of(transfer)->in_flight && !stopping_)
            submit(lock, transfer);
        any = any || slot_of(transfer)->in_flight;
    }
    return any;
}

bool BulkReception::submit(const Lock& lock, libusb_transfer* transfer)
{
    slot_of(transfer)->generation = generation_;
    const int rc = libusb_submit_transfer(transfer);
    if (rc != 0) {
        note_fault(lock, rc == LIBUSB_ERROR_NO_DEVICE ? Fault::Unplugged : Fault::TransferFailed);
        return false;
    }
    if (!slot_of(transfer)->in_flight) {
        slot_of(transfer)->in_flight = true;
        ++in_flight_;
    }
    return true;
}

int BulkReception::in_flight_of_older_generations(const Lock&) const
{
    return static_cast<int>(std::count_if(transfers_.begin(), transfers_.end(), [this](libusb_transfer* transfer) {
        return slot_of(transfer)->in_flight && slot_of(transfer)->generation != generation_;
    }));
}

void BulkReception::discard_transfers_in_flight(std::chrono::milliseconds limit)
{
    {
        Lock lock(mutex_);
        ++generation_;
        awaiting_silence_ = false;
        empty_queue(lock);
    }
    resume();
    Lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return in_flight_of_older_generations(lock) == 0; });
    empty_queue(lock);
}

void BulkReception::await_silence()
{
    Lock lock(mutex_);
    empty_queue(lock);
    awaiting_silence_ = true;
    silence_awaited_since_ = std::chrono::steady_clock::now();
}

void BulkReception::command_sent()
{
    std::lock_guard lock(mutex_);
    silence_awaited_since_ = std::chrono::steady_clock::now();
}

std::size_t BulkReception::lead_bound() const
{
    std::lock_guard lock(mutex_);
    return lead_bound_;
}

void BulkReception::clear()
{
    {
        Lock lock(mutex_);
        awaiting_silence_ = false;
        empty_queue(lock);
    }
    resume();
}

BulkReception::Taken BulkReception::take(std::uint8_t* out, std::size_t n)
{
    Lock lock(mutex_);
    Taken taken;
    taken.count = std::min(n, takeable(lock));
    const std::size_t first = std::min(taken.count, queue_.size() - head_);
    std::memcpy(out, queue_.data() + head_, first);
    std::memcpy(out + first, queue_.data(), taken.count - first);
    head_ = (head_ + taken.count) % queue_.size();
    size_ -= taken.count;
    if (taken.count < n && size_ == 0 && !awaiting_silence_)
        taken.fault = fault_;
    return taken;
}

void BulkReception::wait_for(std::size_t bytes, std::chrono::nanoseconds limit)
{
    Lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] {
        return takeable(lock) >= bytes || (fault_ != Fault::None && !awaiting_silence_);
    });
}

BulkReception::Fault BulkReception::fault() const
{
    std::lock_guard lock(mutex_);
    return fault_;
}

std::size_t BulkReception::queued() const
{
    std::lock_guard lock(mutex_);
    return size_;
}

}  // namespace ftd2xx

namespace ftd2xx {

bool BulkReception::unplugged() const
{
    std::lock_guard lock(mutex_);
    return unplugged_;
}

}  // namespace ftd2xx
