#pragma once
// The lines a capture shows on a terminal: a bar while samples arrive, and
// while armed a line that says which edge it waits for.
#include <QString>

#include <cstdint>
#include <optional>

struct CaptureProgress {
    std::int32_t stored = 0;
    std::int32_t total = 0;
    // Samples per second so far; unknown until two chunks have come.
    std::optional<double> rate;
};

// "[##########··········]  200000/400000 Samples  272.7 kS/s  noch 0.7 s",
// the bar `bar_width` characters wide.
QString progress_line(const CaptureProgress& progress, int bar_width = 30);

// "Warte auf steigende Flanke an Kanal 3 ... 2 s (Strg+C bricht ab)"
QString armed_line(int channel, bool rising, std::uint32_t waited_ms);
