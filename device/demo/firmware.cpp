#include "device/demo/firmware.h"

#include "device/demo/demo_analyser.h"

#include <algorithm>

namespace demo {

namespace {
constexpr std::uint8_t trigger_command = 0x41;
}

Firmware::Firmware(std::uint64_t signal_offset, std::size_t queue_capacity)
    : offset_(signal_offset), capacity_(queue_capacity)
{
}

std::uint8_t Firmware::sample(std::uint64_t slot) const
{
    return signal_byte(offset_ + slot);
}

void Firmware::run_until(std::uint64_t slot)
{
    while (slot_ < slot) {
        if (armed_ && !find_trigger(slot))
            return;
        stream_until(slot);
    }
}

// Looks for the edge in the slots up to `end`; on finding it the stream
// resumes at the edge's slot, so its first byte carries the new level.
bool Firmware::find_trigger(std::uint64_t end)
{
    const std::uint8_t wanted = trigger_rising_ ? trigger_mask_ : 0;
    for (std::uint64_t k = std::max<std::uint64_t>(slot_, 1); k < end; ++k) {
        if ((sample(k) & trigger_mask_) == wanted && (sample(k - 1) & trigger_mask_) != wanted) {
            armed_ = false;
            slot_ = k;
            return true;
        }
    }
    slot_ = end;
    return false;
}

void Firmware::stream_until(std::uint64_t end)
{
    const std::uint64_t sent = end - slot_;
    const std::uint64_t kept = std::min<std::uint64_t>(sent, capacity_ - queued_);
    if (kept > 0) {
        if (!queue_.empty() && queue_.back().first_slot + queue_.back().length == slot_)
            queue_.back().length += kept;
        else
            queue_.push_back({slot_, kept});
        queued_ += static_cast<std::size_t>(kept);
    }
    slot_ = end;
}

std::size_t Firmware::take(std::uint8_t* out, std::size_t n)
{
    std::size_t taken = 0;
    while (taken < n && !queue_.empty()) {
        Segment& front = queue_.front();
        const std::uint64_t count = std::min<std::uint64_t>(front.length, n - taken);
        for (std::uint64_t i = 0; i < count; ++i)
            out[taken + i] = sample(front.first_slot + i);
        taken += static_cast<std::size_t>(count);
        front.first_slot += count;
        front.length -= count;
        if (front.length == 0)
            queue_.pop_front();
    }
    queued_ -= taken;
    return taken;
}

void Firmware::drop_queue()
{
    queue_.clear();
    queued_ = 0;
}

void Firmware::receive(const std::uint8_t* bytes, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        // Bytes outside a command are ignored until the next command code.
        if (command_length_ == 0 && bytes[i] != trigger_command)
            continue;
        command_[command_length_++] = bytes[i];
        if (command_length_ == command_.size()) {
            execute_command();
            command_length_ = 0;
        }
    }
}

// Channel n (1..8) is bit n-1; edge flag 1 waits for low to high, 0 for high
// to low. Channel 0 (or one past 8) streams at once.
void Firmware::execute_command()
{
    const std::uint8_t channel = command_[2];
    if (channel == 0 || channel > 8) {
        armed_ = false;
        return;
    }
    armed_ = true;
    trigger_mask_ = static_cast<std::uint8_t>(1u << (channel - 1));
    trigger_rising_ = command_[1] != 0;
}

}  // namespace demo
