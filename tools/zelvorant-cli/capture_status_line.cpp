/*
 * Shows a capture's progress on one line of standard error. StatusLine redraws that line in place
 * and limits redraws through take_redraw_turn. CommandLineCaptureHost is called back by the
 * capture core. Between chunks it throttles progress draws; while a read waits it redraws the
 * armed line once per second until the first chunk arrives. Both input callbacks turn a requested
 * cancel into cancel_captures(), and the host's destructor draws the final count.
 */
#include "capture_status_line.h"

#include "cancel_signals.h"
#include "capture_recording.h"
#include "files/sample_stream_file.h"
#include "progress.h"

#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr qint64 redraw_interval_ms = 100;

void cancel_captures_if_asked()
{
    if (cancel_requested())
        cancel_captures();
}

}  // namespace

// Fixed at construction: when standard error is no terminal, nothing is ever drawn.
StatusLine::StatusLine() : on_terminal_(isatty(STDERR_FILENO) == 1) {}

bool StatusLine::take_redraw_turn()
{
    // The first call finds the timer invalid and gives true; with calls at 0, 40 and 120 ms the
    // answers are true, false, true.
    if (!on_terminal_ || (since_redraw_.isValid() && since_redraw_.elapsed() < redraw_interval_ms))
        return false;
    since_redraw_.start();
    return true;
}

int StatusLine::terminal_width()
{
    winsize size{};
    // A failing ioctl or a zero column count falls back to 80.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

void StatusLine::draw(const QString& text)
{
    if (!on_terminal_)
        return;
    // "\r" returns to the line's start and "\x1b[K" clears the rest, so a shorter text leaves no
    // remains of a longer one.
    std::fprintf(stderr, "\r%s\x1b[K", text.toLocal8Bit().constData());
    std::fflush(stderr);
    drawn_ = true;
}

void StatusLine::end_line()
{
    // Only a drawn line needs the newline; the flag is cleared so that a second call adds none.
    if (drawn_)
        std::fputc('\n', stderr);
    drawn_ = false;
}

CommandLineCaptureHost::CommandLineCaptureHost(StatusLine& line, const CaptureCommand& command,
                                               const SampleStreamFile* file)
    : line_(line), command_(command), file_(file)
{
    since_created_.start();
    // A triggered capture shows the armed line at once, with 0 ms waited.
    if (command_.trigger_channel)
        draw_armed_line(0);
}

CommandLineCaptureHost::~CommandLineCaptureHost()
{
    // Without any chunk the armed line stays as it was.
    if (stored_at_first_chunk_)
        draw_progress(stored());
}

void CommandLineCaptureHost::chunk_stored()
{
    const std::int64_t now_stored = stored();
    // The first chunk sets the baseline count and starts the timer that time and rate count from.
    if (!stored_at_first_chunk_) {
        stored_at_first_chunk_ = now_stored;
        since_first_chunk_.start();
    }
    if (line_.take_redraw_turn())
        draw_progress(now_stored);
}

void CommandLineCaptureHost::handle_pending_input()
{
    cancel_captures_if_asked();
}

void CommandLineCaptureHost::while_waiting()
{
    cancel_captures_if_asked();
    // The armed line only updates while triggered and before the first chunk.
    if (!command_.trigger_channel || stored_at_first_chunk_)
        return;
    // Whole seconds only: at 2500 ms this is 2, drawn as 2000 ms, and redrawn once the second
    // changes.
    const auto seconds = static_cast<std::uint32_t>(since_created_.elapsed() / 1000);
    if (seconds != armed_seconds_shown_) {
        armed_seconds_shown_ = seconds;
        draw_armed_line(seconds * 1000);
    }
}

std::int64_t CommandLineCaptureHost::stored() const
{
    return file_ ? file_->samples() : FillPosition;
}

// Time and rate count from the first chunk: a triggered capture's wait for
// its edge is no part of them.
void CommandLineCaptureHost::draw_progress(std::int64_t now_stored)
{
    CaptureProgress progress;
    progress.stored = now_stored;
    // A continuous capture has no total.
    if (command_.length == CaptureCommand::Length::Samples)
        progress.total = command_.samples;
    const qint64 ms = since_first_chunk_.elapsed();
    progress.elapsed_s = double(ms) / 1000.0;
    // The rate needs elapsed time and new samples: 272727 samples more after 1000 ms give 272727
    // per second.
    if (ms > 0 && now_stored > *stored_at_first_chunk_)
        progress.rate = double(now_stored - *stored_at_first_chunk_) * 1000.0 / double(ms);
    progress.bytes = file_ ? file_->bytes() : 0;
    line_.draw(progress_line(progress, StatusLine::terminal_width()));
}

void CommandLineCaptureHost::draw_armed_line(std::uint32_t waited_ms)
{
    line_.draw(armed_line(*command_.trigger_channel, command_.trigger_rising, waited_ms, StatusLine::terminal_width()));
}
