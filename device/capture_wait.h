#pragma once
// What a capture does while a device read waits: the windows keep repainting,
// the user can cancel (Esc, a click on the waiting panel, closing the window),
// and a device that stays silent ends the capture. Other input is held back
// and handed on at the next chunk boundary.
#include "toolkit/input_gate.h"

#include <QString>
#include <cstdint>
#include <functional>

class QWidget;

class CaptureWait {
public:
    static constexpr std::uint32_t silence_limit_ms = 3000;

    // A triggered capture waits for its first chunk (the trigger edge) until
    // it is cancelled; after that, and always for a plain capture, silence
    // ends it.
    CaptureWait(QWidget* window, QWidget* cancel_panel, bool waits_for_trigger);
    ~CaptureWait();
    CaptureWait(const CaptureWait&) = delete;
    CaptureWait& operator=(const CaptureWait&) = delete;

    void read_starting();
    void chunk_arrived() { first_chunk_seen_ = true; }
    void request_cancel() { cancel_requested_ = true; }
    bool cancelled() const { return cancel_requested_ || gate_.cancelled(); }
    bool fell_silent() const { return silent_; }
    // Hands held-back input on; the caller then lets every message be handled.
    void release_held_input() { gate_.replay(); }

private:
    bool keep_waiting(std::uint32_t bytes_so_far);
    void install_hook();

    // A capture started between the chunks of another one stands in front of it.
    static inline CaptureWait* innermost_ = nullptr;
    CaptureWait* outer_;

    tk::InputGate gate_;
    bool waits_for_trigger_;
    bool first_chunk_seen_ = false;
    bool cancel_requested_ = false;
    bool silent_ = false;
    std::uint32_t last_bytes_ = 0;
    std::uint32_t last_progress_ms_ = 0;
};

// The text shown when a read of a capture fails with this status.
QString capture_read_failure_text(std::uint32_t status);
QString capture_silence_text();
