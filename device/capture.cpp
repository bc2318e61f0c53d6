#include "device/capture.h"

#include "device/d2xx_unit.h"
#include "platform/tick_clock.h"

#include <algorithm>
#include <cstring>
#include <vector>

std::int32_t FillPosition = 0;
std::int32_t ChunkSize = 0;

namespace {

// One capture under way: its place in the stack and what ends it early.
class RunningCapture {
public:
    RunningCapture(CaptureHost& host, bool armed) : host_(host), armed_(armed)
    {
        stack().push_back(this);
        if (stack().size() == 1)
            ft_set_read_wait_hook([](std::uint32_t bytes) { return stack().back()->keep_waiting(bytes); });
    }
    ~RunningCapture()
    {
        stack().pop_back();
        if (stack().empty())
            ft_set_read_wait_hook({});
    }
    RunningCapture(const RunningCapture&) = delete;
    RunningCapture& operator=(const RunningCapture&) = delete;

    static std::vector<RunningCapture*>& stack()
    {
        static std::vector<RunningCapture*> captures;
        return captures;
    }

    void cancel() { cancelled_ = true; }
    bool stopped() const { return cancelled_ || ended_with_inner_; }
    bool fell_silent() const { return silent_; }

    void read_starting()
    {
        last_bytes_ = 0;
        last_progress_ms_ = tick_clock().tick_count();
    }
    void chunk_arrived() { first_chunk_seen_ = true; }

    CaptureOutcome::End end(bool failed) const
    {
        if (ended_with_inner_)
            return CaptureOutcome::End::EndedWithInner;
        if (cancelled_)
            return CaptureOutcome::End::Cancelled;
        return failed ? CaptureOutcome::End::Failed : CaptureOutcome::End::Complete;
    }

    // A capture that did not complete takes the ones around it with it.
    void end_outer_captures()
    {
        for (RunningCapture* capture : stack()) {
            if (capture == this)
                break;
            capture->ended_with_inner_ = true;
        }
    }

private:
    bool keep_waiting(std::uint32_t bytes_so_far)
    {
        host_.while_waiting();
        if (stopped())
            return false;
        const std::uint32_t now = tick_clock().tick_count();
        if (bytes_so_far != last_bytes_) {
            last_bytes_ = bytes_so_far;
            last_progress_ms_ = now;
            return true;
        }
        const bool silence_counts = !armed_ || first_chunk_seen_ || bytes_so_far > 0;
        if (silence_counts && now - last_progress_ms_ >= capture_silence_limit_ms) {
            silent_ = true;
            return false;
        }
        return true;
    }

    CaptureHost& host_;
    bool armed_;
    bool first_chunk_seen_ = false;
    bool cancelled_ = false;
    bool ended_with_inner_ = false;
    bool silent_ = false;
    std::uint32_t last_bytes_ = 0;
    std::uint32_t last_progress_ms_ = 0;
};

// Received byte k goes to position k + 1: positions 1..N, which the lanes
// and the files use, are the N samples received. Position 0 is not written.
void store_received(const CaptureRequest& request, std::uint32_t count)
{
    const std::int32_t room = request.buffer_size - 1 - FillPosition;
    const std::int32_t stored = std::clamp<std::int64_t>(count, 0, room);
    std::memcpy(request.buffer + 1 + FillPosition, ReceiveBuffer, static_cast<std::size_t>(stored));
    FillPosition += stored;
}

// A burst is one capture: whatever it ends with, nothing of an earlier burst
// lies behind its last sample (a save writes every position).
void clear_burst(const CaptureRequest& request)
{
    if (request.buffer_size > 1)
        std::memset(request.buffer + 1, 0, static_cast<std::size_t>(request.buffer_size - 1));
}

// The bytes of a read that ended early (a fault, a cancel) are good samples:
// they are kept like a whole chunk's.
void keep_received(const CaptureRequest& request, std::uint32_t received)
{
    if (received == 0)
        return;
    if (request.sink)
        request.sink->take(ReceiveBuffer, static_cast<std::int32_t>(received));
    else
        store_received(request, received);
}

QString corrupted_text(const QString& what)
{
    return QStringLiteral("Aufzeichnung abgebrochen: Daten kamen verfälscht an (%1), die Aufzeichnung wäre fehlerhaft")
        .arg(what);
}

QString read_failure_text(std::uint32_t status)
{
    switch (status) {
    case FT_INVALID_HANDLE:
    case FT_DEVICE_NOT_OPENED:
        return QStringLiteral("Aufzeichnung abgebrochen: Es ist kein Gerät verbunden");
    case FT_DEVICE_NOT_FOUND:
    case FT_IO_ERROR:
        return QStringLiteral("Aufzeichnung abgebrochen: Das Gerät antwortet nicht mehr (getrennt oder ausgesteckt?)");
    case FT_DATA_LOST:
        return QStringLiteral("Aufzeichnung abgebrochen: Daten gingen verloren (der Empfangspuffer ist übergelaufen), "
                              "die Aufzeichnung wäre lückenhaft");
    case FT_PARITY_ERROR:
        return corrupted_text(QStringLiteral("Paritätsfehler"));
    case FT_FRAMING_ERROR:
        return corrupted_text(QStringLiteral("Rahmenfehler, ein Stoppbit fehlte"));
    case FT_BREAK_DETECTED:
        return corrupted_text(QStringLiteral("Break, die Leitung lag auf Low"));
    default:
        return QStringLiteral("Aufzeichnung abgebrochen: Lesefehler des Geräts (Status %1)").arg(status);
    }
}

QString silence_text()
{
    return QStringLiteral("Aufzeichnung abgebrochen: Das Gerät hat %1 Sekunden lang keine Daten gesendet")
        .arg(capture_silence_limit_ms / 1000);
}

}  // namespace

CaptureOutcome run_capture(const CaptureRequest& request, CaptureHost& host)
{
    if (!request.armed) {
        PurgeFTDeviceTx();
        PurgeFTDeviceRx();
    }
    FillPosition = 0;
    if (!request.sink)
        clear_burst(request);
    const std::uint32_t start = tick_clock().tick_count();

    RunningCapture capture(host, request.armed);
    CaptureOutcome outcome;
    bool failed = false;
    bool sink_wants_more = true;
    do {
        capture.read_starting();
        const std::uint32_t received = ReadFTDeviceBuffer(ChunkSize);
        host.read_returned();
        if (capture.stopped()) {
            keep_received(request, std::min(received, static_cast<std::uint32_t>(ChunkSize)));
            break;
        }
        if (LastIoStatus != FT_OK || received < static_cast<std::uint32_t>(ChunkSize)) {
            failed = true;
            outcome.failure = capture.fell_silent() ? silence_text() : read_failure_text(LastIoStatus);
            keep_received(request, std::min(received, static_cast<std::uint32_t>(ChunkSize)));
            break;
        }
        capture.chunk_arrived();
        if (request.sink)
            sink_wants_more = request.sink->take(ReceiveBuffer, ChunkSize);
        else
            store_received(request, static_cast<std::uint32_t>(ChunkSize));
        host.chunk_stored();
        host.handle_pending_input();
        // The input handled may change the count or nest a capture that
        // moves FillPosition: the end test comes after it.
    } while ((request.sink ? sink_wants_more : FillPosition < *request.sample_count) && !capture.stopped());

    outcome.elapsed_ms = tick_clock().tick_count() - start;
    outcome.end = capture.end(failed);
    if (request.armed && outcome.end == CaptureOutcome::End::Complete)
        outcome.lead_bound = GetFTDeviceLeadBound();
    if (outcome.end == CaptureOutcome::End::Cancelled || outcome.end == CaptureOutcome::End::Failed)
        capture.end_outer_captures();
    if (outcome.end != CaptureOutcome::End::Failed)
        outcome.failure.clear();
    return outcome;
}

void send_trigger_command(std::uint8_t edge, std::uint8_t channel)
{
    // Purged before the command, not after: the analyser may meet its edge at
    // once, and a later purge would drop the first samples after it (and
    // could drop the command itself while it waits in the transmit queue).
    PurgeFTDeviceTx();
    PurgeFTDeviceRx();
    SendBuffer[0] = 0x41;
    SendBuffer[1] = edge;
    SendBuffer[2] = channel;
    WriteFTDeviceBuffer(3);
}

void cancel_captures()
{
    for (RunningCapture* capture : RunningCapture::stack())
        capture->cancel();
}

bool capture_under_way()
{
    return !RunningCapture::stack().empty();
}

QString timing_line(std::int32_t samples, std::uint32_t elapsed_ms)
{
    const std::int64_t ms = std::max<std::uint32_t>(elapsed_ms, 1);
    return QStringLiteral("Geschwindigkeit: %1 kSamples - %2ms").arg(samples / ms).arg(ms);
}

QString lead_note(std::uint32_t lead_bound)
{
    return QStringLiteral("Hinweis: Die Flanke kam, bevor der Analysator still wurde; bis zu %1 Samples am Anfang "
                          "können von vor dem Triggerbefehl stammen")
        .arg(lead_bound);
}

QString cancel_line(std::int32_t stored)
{
    return QStringLiteral("Aufzeichnung abgebrochen nach %1 Samples").arg(stored);
}
