#include "files/chunk_inflation.h"

#include <libdeflate.h>

#include <system_error>

namespace interchange {

void ChunkInflation::DecompressorFreer::operator()(libdeflate_decompressor* decompressor) const
{
    libdeflate_free_decompressor(decompressor);
}

ChunkInflation::ChunkInflation() = default;

ChunkInflation::~ChunkInflation()
{
    if (inflated_ok_.valid())
        inflated_ok_.wait();
}

bool ChunkInflation::inflate_chunk()
{
    if (!decompressor_)
        decompressor_.reset(libdeflate_alloc_decompressor());
    inflated_.resize(qsizetype(chunk_.size));
    // Without a place for the size inflated, anything but the declared size
    // is a failure.
    return decompressor_
           && libdeflate_deflate_decompress(decompressor_.get(), chunk_.deflated.constData(),
                                            std::size_t(chunk_.deflated.size()), inflated_.data(), chunk_.size, nullptr)
                  == LIBDEFLATE_SUCCESS
           && libdeflate_crc32(0, inflated_.constData(), chunk_.size) == chunk_.crc;
}

std::optional<QByteArrayView> ChunkInflation::inflate(DeflatedChunk chunk)
{
    if (inflated_ok_.valid())
        inflated_ok_.wait();
    chunk_ = std::move(chunk);
    if (!inflate_chunk())
        return std::nullopt;
    return QByteArrayView(inflated_.constData(), qsizetype(chunk_.size));
}

void ChunkInflation::start(DeflatedChunk chunk)
{
    if (inflated_ok_.valid())
        inflated_ok_.wait();
    chunk_ = std::move(chunk);
    try {
        inflated_ok_ = std::async(std::launch::async, [this] { return inflate_chunk(); });
    } catch (const std::system_error&) {
        // No thread to be had: inflated here, as it is waited for anyway.
        std::promise<bool> inflated;
        inflated.set_value(inflate_chunk());
        inflated_ok_ = inflated.get_future();
    }
}

std::optional<QByteArrayView> ChunkInflation::result()
{
    if (!inflated_ok_.valid() || !inflated_ok_.get())
        return std::nullopt;
    return QByteArrayView(inflated_.constData(), qsizetype(chunk_.size));
}

}  // namespace interchange
