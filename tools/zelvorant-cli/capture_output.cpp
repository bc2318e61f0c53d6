/*
 * Feeds each chunk to the decoders, clipped to the samples still wanted, flushes their frames,
 * then forwards the whole chunk onward.
 */
#include "capture_output.h"

bool DecodingSink::take(const std::uint8_t* bytes, std::int32_t count)
{
    const std::int64_t wanted = total_ ? std::min<std::int64_t>(count, *total_ - taken_) : count;
    decoders_.take(as_file_, taken_, bytes, qsizetype(wanted));
    taken_ += wanted;
    frames_.flush();
    if (next_)
        return next_->take(bytes, count);
    return !total_ || taken_ < *total_;
}
