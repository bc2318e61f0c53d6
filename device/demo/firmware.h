#pragma once
// The analyser's firmware and the host's receive queue, in line slots: slot k
// is the k-th byte time since the device was opened. The firmware samples the
// demo signals once per slot; while streaming it sends the sample, while armed
// it watches for the trigger edge and sends nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace demo {

class Firmware {
public:
    Firmware(std::uint64_t signal_offset, std::size_t queue_capacity);

    // Lets the line run up to (not including) `slot`.
    void run_until(std::uint64_t slot);
    std::uint64_t slot() const { return slot_; }
    bool armed() const { return armed_; }

    std::size_t queued() const { return queued_; }
    // Moves up to n queued bytes, oldest first, to out; returns how many.
    std::size_t take(std::uint8_t* out, std::size_t n);
    void drop_queue();

    // Bytes from the host, arriving at the current slot.
    void receive(const std::uint8_t* bytes, std::size_t n);

private:
    struct Segment {
        std::uint64_t first_slot;
        std::uint64_t length;
    };
    std::uint8_t sample(std::uint64_t slot) const;
    bool find_trigger(std::uint64_t end);
    void stream_until(std::uint64_t end);
    void execute_command();

    std::uint64_t offset_;
    std::size_t capacity_;
    std::uint64_t slot_ = 0;
    std::deque<Segment> queue_;  // contiguous slot runs; gaps where bytes were lost
    std::size_t queued_ = 0;

    bool armed_ = false;
    std::uint8_t trigger_mask_ = 0;
    bool trigger_rising_ = false;

    std::array<std::uint8_t, 3> command_{};
    std::size_t command_length_ = 0;
};

}  // namespace demo
