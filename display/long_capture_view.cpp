/*
 * Builds and changes the long-capture window's view. Each function that yields a new view (whole,
 * zoomed, moved, starting_at, resized) edits a copy and passes it through within(). within() caps
 * the zoom-out at the whole capture and rounds and clamps the first sample. sample_under and
 * column_of map between columns and samples with the same ceil and 1e-7 rule as ColumnSpan::start,
 * so read-outs agree with the store's columns().
 */
#include "display/long_capture_view.h"

#include <algorithm>
#include <cmath>

LongCaptureView LongCaptureView::whole(std::int64_t samples, int width)
{
    LongCaptureView view;
    view.width = std::max(width, 1);
    // An empty capture counts as one sample, which keeps the scale positive. For example, 1000
    // samples in 200 columns give 5 per column, while 3 samples in 200 columns give 0.015, which
    // is raised to 1/32.
    view.samples_per_column = std::max(double(std::max<std::int64_t>(samples, 1)) / view.width,
                                       1.0 / columns_per_sample_at_most);
    return view.within(samples);
}

std::int64_t LongCaptureView::sample_under(double x, std::int64_t samples) const
{
    // The column's first sample; a column without one of its own shows the
    // sample before it.
    const ColumnSpan columns = span();
    const int c = int(std::floor(x));
    const std::int64_t first = columns.start(c);
    // At 0.25 samples per column from sample 0, column 1 has start(1) = start(2) = 1 and so holds
    // no sample; it shows sample 0.
    const std::int64_t at = first < columns.start(c + 1) ? first : first - 1;
    return std::clamp<std::int64_t>(at, 0, std::max<std::int64_t>(samples - 1, 0));
}

double LongCaptureView::column_of(std::int64_t sample) const
{
    const double from_first = double(sample) - first_sample;
    // floor finds the column containing the sample; below one sample per column, ceil finds the
    // first column whose start reaches it. At 0.25 per column, sample 1 gives column 4, whose
    // start is 1.
    return samples_per_column >= 1 ? std::floor((from_first + 1e-7) / samples_per_column)
                                   : std::ceil((from_first - 1e-7) / samples_per_column);
}

ColumnSpan LongCaptureView::span() const
{
    return ColumnSpan{std::int64_t(first_sample), samples_per_column, width};
}

LongCaptureView LongCaptureView::zoomed(double factor, double about_x, std::int64_t samples) const
{
    LongCaptureView view = *this;
    // The sample under about_x stays put. From first 100, 10 per column and x 50, the fixed sample
    // is 600; with factor 0.5 the new first is 600 - 50 * 5 = 350.
    const double fixed = sample_at(about_x);
    const double most = std::max(double(samples) / width, 1.0 / columns_per_sample_at_most);
    view.samples_per_column = std::clamp(samples_per_column * factor, 1.0 / columns_per_sample_at_most, most);
    view.first_sample = fixed - about_x * view.samples_per_column;
    return view.within(samples);
}

LongCaptureView LongCaptureView::moved(double columns, std::int64_t samples) const
{
    return starting_at(first_sample + columns * samples_per_column, samples);
}

LongCaptureView LongCaptureView::starting_at(double sample, std::int64_t samples) const
{
    LongCaptureView view = *this;
    view.first_sample = sample;
    return view.within(samples);
}

LongCaptureView LongCaptureView::resized(int new_width, std::int64_t samples) const
{
    LongCaptureView view = *this;
    view.width = std::max(new_width, 1);
    return view.within(samples);
}

LongCaptureView LongCaptureView::within(std::int64_t samples) const
{
    LongCaptureView view = *this;
    const double most = std::max(double(samples) / width, 1.0 / columns_per_sample_at_most);
    view.samples_per_column = std::min(view.samples_per_column, most);
    // A whole sample at column 0, so that the lanes, the markers and the
    // frames agree on where each sample lies.
    const double last_start = std::max(0.0, std::ceil(double(samples) - view.shown_samples()));
    // With 1000 samples at 5 per column over 100 columns, 500 are shown and last_start is 500, so
    // a first sample of 700 becomes 500.
    view.first_sample = std::clamp(std::round(view.first_sample), 0.0, last_start);
    return view;
}
