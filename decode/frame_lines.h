#pragma once
// Frames as lines of text, the same wherever they are written (the command
// line's output, a file the window exports): CSV rows, JSON lines and the
// German text lines a terminal shows. Times are the start's and the length's
// at the capture's rate, as exact decimals to the nanosecond.
#include "decode/frame.h"

#include <QByteArray>

namespace decode {

enum class FrameLines { Text, Csv, Jsonl };

// The line before the first frame: the CSV header, the text's column
// heads; nothing for JSON lines.
QByteArray frame_lines_header(FrameLines kind);
// One frame, with its line break.
QByteArray frame_line(FrameLines kind, const Frame& frame, double rate_hz);
// The same, appended to `out` (a writer's buffer: no line of its own).
void append_frame_line(QByteArray& out, FrameLines kind, const Frame& frame, double rate_hz);

}  // namespace decode
