#pragma once
// What the long-capture window shows of a capture: the sample at column 0
// (it may lie between samples), the samples one pixel column spans and the
// width in columns. Zooming keeps the sample under a column where it is;
// the view never leaves the capture, and goes from the whole capture down to
// a few columns per sample.
#include "display/long_capture_store.h"

#include <cstdint>

struct LongCaptureView {
    double first_sample = 0;
    double samples_per_column = 1;
    int width = 1;

    // The most columns one sample may take.
    static constexpr double columns_per_sample_at_most = 32;

    // The whole capture of `samples` in `width` columns.
    static LongCaptureView whole(std::int64_t samples, int width);

    double shown_samples() const { return samples_per_column * width; }
    double sample_at(double x) const { return first_sample + x * samples_per_column; }
    double x_of(double sample) const { return (sample - first_sample) / samples_per_column; }
    // The sample column x shows (as the store's columns() counts them),
    // within 0..samples-1, and the column that shows a sample.
    std::int64_t sample_under(double x, std::int64_t samples) const;
    double column_of(std::int64_t sample) const;
    // The columns for the store's columns().
    ColumnSpan span() const;

    // factor < 1 zooms in. Kept within the capture afterwards.
    LongCaptureView zoomed(double factor, double about_x, std::int64_t samples) const;
    LongCaptureView moved(double columns, std::int64_t samples) const;
    LongCaptureView starting_at(double sample, std::int64_t samples) const;
    // The same samples per column at another width.
    LongCaptureView resized(int new_width, std::int64_t samples) const;
    LongCaptureView within(std::int64_t samples) const;

    bool operator==(const LongCaptureView&) const = default;
};
