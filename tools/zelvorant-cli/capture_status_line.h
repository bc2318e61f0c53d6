#pragma once
// What a capture shows on a terminal while it runs: the armed line until the
// trigger's edge, then the progress line (progress.h draws their text), on
// one line of standard error redrawn in place. Nothing when standard error
// is no terminal.
#include "device/capture.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <optional>

struct CaptureCommand;
class SampleStreamFile;

// One terminal line on standard error, redrawn in place at most every
// 100 ms, never wider than the terminal; ended when it goes.
class StatusLine {
public:
    StatusLine();
    ~StatusLine() { end_line(); }
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    // True on a terminal once 100 ms have passed since the last time it
    // gave true (or the first time): the caller redraws now.
    bool take_redraw_turn();
    // The terminal's columns; 80 when it does not say.
    static int terminal_width();
    // Replaces the line's text (on a terminal only).
    void draw(const QString& text);
    // Ends a drawn line so that later messages start on a fresh one.
    void end_line();

private:
    bool on_terminal_;
    bool drawn_ = false;
    QElapsedTimer since_redraw_;
};

// The capture core's host for the command line: draws the armed and the
// progress line on `line` and turns Ctrl-C or SIGTERM (cancel_signals.h)
// into cancel_captures() between chunks and while a read waits. `file`: the
// streamed output whose samples and bytes are shown; none for a burst in
// the buffer (FillPosition counts).
class CommandLineCaptureHost final : public CaptureHost {
public:
    CommandLineCaptureHost(StatusLine& line, const CaptureCommand& command, const SampleStreamFile* file);
    // The progress line once more with the final count: the last redraw may
    // be up to 100 ms old.
    ~CommandLineCaptureHost() override;
    CommandLineCaptureHost(const CommandLineCaptureHost&) = delete;
    CommandLineCaptureHost& operator=(const CommandLineCaptureHost&) = delete;

    void chunk_stored() override;
    void handle_pending_input() override;
    void while_waiting() override;

private:
    std::int64_t stored() const;
    void draw_progress(std::int64_t stored);
    void draw_armed_line(std::uint32_t waited_ms);

    StatusLine& line_;
    const CaptureCommand& command_;
    const SampleStreamFile* file_;
    QElapsedTimer since_created_;
    QElapsedTimer since_first_chunk_;
    std::optional<std::int64_t> stored_at_first_chunk_;
    std::uint32_t armed_seconds_shown_ = 0;
};
