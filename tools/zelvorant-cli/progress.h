#pragma once
// The lines a capture shows on a terminal: one while samples arrive, and
// while armed one that says which edge it waits for. Each fits the width it
// is given, so that redrawing it in place never wraps.
#include <QString>

#include <cstdint>
#include <optional>

struct CaptureProgress {
    std::int64_t stored = 0;
    std::optional<std::int64_t> total;  // none: until Ctrl-C
    double elapsed_s = 0;
    // Samples per second so far; unknown until two chunks have come.
    std::optional<double> rate;
    std::int64_t bytes = 0;  // written to the output
};

// "[#######·······]  200000/400000 Samples  0:01  272.7 kS/s  1.2 MB  noch 0:01"
// or, without an end, "1.23M Samples  0:05  272.7 kS/s  1.2 MB"; at most
// width - 1 characters: the bar narrows, then it and the least needed
// figures go (bytes, elapsed time, rate, time left).
QString progress_line(const CaptureProgress& progress, int width = 80);

// "Warte auf steigende Flanke an Kanal 3 ... 2 s (Strg+C bricht ab)", cut to
// width - 1 characters.
QString armed_line(int channel, bool rising, std::uint32_t waited_ms, int width = 80);
