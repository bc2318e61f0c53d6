#pragma once
// Finding frames by what a user types: a value in the base the values are
// shown in ("5A" in hex, "90" in decimal; "0x5A" is hex in any base), a text
// that a run of consecutive frames of one decoder and role spells out
// ("OK" finds the 'O' of "OK"), or a word of a frame's type or error
// ("nack", "Parität").
#include "decode/frame_index.h"
#include "decode/frame_text.h"

#include <QString>

#include <optional>

namespace decode {

// Whether the query matches from `row` on.
bool frame_matches(const FrameIndex& frames, std::size_t row, const QString& query, ValueBase base);

// The next matching row after `from` (forward) or before it (backward),
// going round at the ends; `from` itself last. Nothing when none matches.
std::optional<std::size_t> find_frame(const FrameIndex& frames, std::optional<std::size_t> from,
                                      const QString& query, ValueBase base, bool forward);

}  // namespace decode
