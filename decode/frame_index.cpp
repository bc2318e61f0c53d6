#include "decode/frame_index.h"

#include <algorithm>

namespace decode {

void FrameIndex::finish()
{
    std::stable_sort(frames_.begin(), frames_.end(),
                     [](const IndexedFrame& a, const IndexedFrame& b) { return a.frame.start < b.frame.start; });
}

std::size_t FrameIndex::first_starting_from(std::int64_t sample) const
{
    const auto found = std::lower_bound(frames_.begin(), frames_.end(), sample,
                                        [](const IndexedFrame& f, std::int64_t s) { return f.frame.start < s; });
    return static_cast<std::size_t>(found - frames_.begin());
}

}  // namespace decode
