#include "device/ftd2xx/bulk_reception.h"

#include <algorithm>
#include <cstring>
#include <pthread.h>

namespace ftd2xx {
namespace {

// Second status byte of every packet (the line status): bit 1 says the chip's
// receive FIFO overflowed and bytes were dropped.
constexpr std::uint8_t line_status_overrun = 0x02;
constexpr int status_bytes = 2;

struct Slot {
    BulkReception* owner;
    bool in_flight = false;
    int generation = 0;  // of the reception when it was last submitted
};

Slot* slot_of(libusb_transfer* transfer)
{
    return static_cast<Slot*>(transfer->user_data);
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
    for (libusb_transfer* transfer : transfers_) {
        delete slot_of(transfer);
        libusb_free_transfer(transfer);
    }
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
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_ && in_flight_ == 0)
                return;
        }
        // Sleeps in libusb until a transfer completes; the time-out only
        // bounds how late a stop with nothing in flight is noticed.
        timeval limit{0, 100 * 1000};
        const int rc = libusb_handle_events_timeout_completed(context_, &limit, nullptr);
        if (rc == LIBUSB_ERROR_NO_DEVICE || rc == LIBUSB_ERROR_IO) {
            note_fault(Fault::Unplugged);
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
        }
    }
}

void LIBUSB_CALL BulkReception::on_transfer_done(libusb_transfer* transfer)
{
    slot_of(transfer)->owner->transfer_done(transfer);
}

void BulkReception::transfer_done(libusb_transfer* transfer)
{
    switch (transfer->status) {
    case LIBUSB_TRANSFER_COMPLETED:
        if (is_current(transfer))
            append_packets(transfer->buffer, transfer->actual_length);
        resubmit_or_retire(transfer);
        return;
    case LIBUSB_TRANSFER_CANCELLED:
        break;
    case LIBUSB_TRANSFER_NO_DEVICE:
        note_fault(Fault::Unplugged);
        break;
    default:
        // Kept out of flight until the next clear(), so a broken link cannot
        // turn into a loop of failing resubmissions.
        if (is_current(transfer))
            append_packets(transfer->buffer, transfer->actual_length);
        note_fault(Fault::TransferFailed);
        break;
    }
    std::lock_guard lock(mutex_);
    slot_of(transfer)->in_flight = false;
    --in_flight_;
    changed_.notify_all();
}

void BulkReception::resubmit_or_retire(libusb_transfer* transfer)
{
    std::lock_guard lock(mutex_);
    if (!stopping_) {
        slot_of(transfer)->generation = generation_;
        const int rc = libusb_submit_transfer(transfer);
        if (rc == 0)
            return;
        if (fault_ == Fault::None)
            fault_ = rc == LIBUSB_ERROR_NO_DEVICE ? Fault::Unplugged : Fault::TransferFailed;
    }
    slot_of(transfer)->in_flight = false;
    --in_flight_;
    changed_.notify_all();
}

void BulkReception::append_packets(const std::uint8_t* data, int length)
{
    std::lock_guard lock(mutex_);
    for (int offset = 0; offset < length; offset += settings_.max_packet_size) {
        const int packet = std::min(settings_.max_packet_size, length - offset);
        if (packet < status_bytes)
            continue;
        if ((data[offset + 1] & line_status_overrun) && fault_ == Fault::None)
            fault_ = Fault::Overrun;
        const auto payload = static_cast<std::size_t>(packet - status_bytes);
        if (size_ + payload > queue_.size()) {
            if (fault_ == Fault::None)
                fault_ = Fault::QueueFull;
            continue;
        }
        const std::uint8_t* from = data + offset + status_bytes;
        std::size_t tail = (head_ + size_) % queue_.size();
        const std::size_t first = std::min(payload, queue_.size() - tail);
        std::memcpy(queue_.data() + tail, from, first);
        std::memcpy(queue_.data(), from + first, payload - first);
        size_ += payload;
    }
    changed_.notify_all();
}

void BulkReception::note_fault(Fault fault)
{
    std::lock_guard lock(mutex_);
    if (fault_ == Fault::None)
        fault_ = fault;
    changed_.notify_all();
}

bool BulkReception::resume(int limit)
{
    std::lock_guard lock(mutex_);
    bool any = false;
    for (libusb_transfer* transfer : transfers_) {
        if (limit >= 0 && in_flight_ >= limit)
            break;
        if (!slot_of(transfer)->in_flight)
            submit(transfer);
        any = any || slot_of(transfer)->in_flight;
    }
    return any;
}

bool BulkReception::submit(libusb_transfer* transfer)
{
    slot_of(transfer)->generation = generation_;
    const int rc = libusb_submit_transfer(transfer);
    if (rc != 0) {
        if (fault_ == Fault::None)
            fault_ = rc == LIBUSB_ERROR_NO_DEVICE ? Fault::Unplugged : Fault::TransferFailed;
        return false;
    }
    slot_of(transfer)->in_flight = true;
    ++in_flight_;
    return true;
}

bool BulkReception::is_current(libusb_transfer* transfer) const
{
    std::lock_guard lock(mutex_);
    return slot_of(transfer)->generation == generation_;
}

void BulkReception::discard_transfers_in_flight()
{
    {
        std::lock_guard lock(mutex_);
        ++generation_;
        head_ = 0;
        size_ = 0;
        fault_ = Fault::None;
    }
    resume();
}

void BulkReception::clear()
{
    {
        std::lock_guard lock(mutex_);
        head_ = 0;
        size_ = 0;
        fault_ = Fault::None;
    }
    resume();
}

std::size_t BulkReception::take(std::uint8_t* out, std::size_t n)
{
    std::lock_guard lock(mutex_);
    const std::size_t count = std::min(n, size_);
    const std::size_t first = std::min(count, queue_.size() - head_);
    std::memcpy(out, queue_.data() + head_, first);
    std::memcpy(out + first, queue_.data(), count - first);
    head_ = (head_ + count) % queue_.size();
    size_ -= count;
    return count;
}

void BulkReception::wait_for(std::size_t bytes, std::chrono::nanoseconds limit)
{
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return size_ >= bytes || fault_ != Fault::None; });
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
