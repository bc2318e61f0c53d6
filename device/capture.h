#pragma once
// The capture core: one burst from the connected analyser into a sample
// buffer, read in chunks through D2XXUnit. It knows no window: what happens
// after a chunk, between chunks and while a read waits is the host's
// business (the main window shows progress and handles input; the command
// line prints a bar).
//
// Captures nest: a host may start another capture between two chunks. All
// captures under way form one stack, kept here. A cancel ends every capture
// under way; when an inner capture fails or is cancelled, the outer ones end
// quietly, so one failure gives one report.
#include <QString>
#include <cstdint>

// Bytes stored so far by the capture under way (the last one's total after it).
extern std::int32_t FillPosition;
// Bytes per device read; 10000 once the main window has been shown.
extern std::int32_t ChunkSize;

class CaptureHost {
public:
    virtual ~CaptureHost() = default;
    // After every read, whatever it brought.
    virtual void read_returned() {}
    // After each stored chunk; FillPosition counts it.
    virtual void chunk_stored() = 0;
    // Between two chunks: everything pending is handled, and may start,
    // cancel or disconnect.
    virtual void handle_pending_input() = 0;
    // Every 20 to 50 ms while a read waits for its bytes.
    virtual void while_waiting() = 0;
};

// Where a streamed capture's chunks go instead of the buffer: captures of
// any length, held by the sink, not in memory.
class ChunkSink {
public:
    virtual ~ChunkSink() = default;
    // Takes the next `count` received bytes; false ends the capture as
    // complete. A read that fails (a loss, a line error, silence) or is
    // cancelled gives the bytes received before it first, so the sink holds
    // every good sample.
    virtual bool take(const std::uint8_t* bytes, std::int32_t count) = 0;
};

struct CaptureRequest {
    // Positions 0 .. buffer_size - 1. However the capture ends, positions
    // 1..FillPosition hold every sample received and all after them 0.
    std::uint8_t* buffer = nullptr;
    std::int32_t buffer_size = 0;
    // Read anew after every chunk: the capture ends once this many are stored.
    const std::int32_t* sample_count = nullptr;
    // The trigger command went out: the queues were purged before it, and the
    // first read waits for the edge without a silence limit.
    bool armed = false;
    // When set, chunks go here (buffer and sample_count are not used, and
    // FillPosition stays 0) until the sink ends the capture.
    ChunkSink* sink = nullptr;
};

struct CaptureOutcome {
    enum class End {
        Complete,
        Cancelled,
        Failed,          // `failure` says why, in German
        EndedWithInner,  // a capture nested in this one failed or was cancelled
    };
    End end = End::Complete;
    std::uint32_t elapsed_ms = 0;  // purges, waits and all input handled between chunks
    QString failure;
    // A complete armed capture whose edge came before the analyser's silence
    // showed: up to this many samples at its start may be from before the
    // trigger command (0: the burst starts on the edge).
    std::uint32_t lead_bound = 0;
};

// A plain capture purges both queues first; an armed one does not.
CaptureOutcome run_capture(const CaptureRequest& request, CaptureHost& host);
// Purges both queues, then sends 0x41, edge, channel. Nothing is examined.
void send_trigger_command(std::uint8_t edge, std::uint8_t channel);
// Every capture under way ends at its next chance (a cancel gesture, Ctrl-C,
// the window closing).
void cancel_captures();
bool capture_under_way();

// "Geschwindigkeit: <samples per ms> kSamples - <ms>ms"; 0 ms counts as 1 ms.
QString timing_line(std::int32_t samples, std::uint32_t elapsed_ms);
// The plain note for a burst whose start may lead its edge (lead_bound).
QString lead_note(std::uint32_t lead_bound);
// "Aufzeichnung abgebrochen nach N Samples"
QString cancel_line(std::int32_t stored);

// A plain capture ends when the device stays silent this long; an armed one
// only once its first bytes have come.
inline constexpr std::uint32_t capture_silence_limit_ms = 3000;
