/*
 * Inflates one stored chunk at a time into a single buffer, either on the caller's thread or on
 * one worker thread started when first needed. inflate_chunk does the work on both paths.
 * pending_, guarded by mutex_, hands a chunk to the worker, and wait_until_idle blocks until the
 * worker hands it back, so chunk_ and inflated_ are never replaced while the worker is using them.
 * Each view handed out points into inflated_ and lasts until the next inflate or start.
 */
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
    if (worker_.joinable()) {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }
}

bool ChunkInflation::inflate_chunk()
{
    if (!decompressor_)
        decompressor_.reset(libdeflate_alloc_decompressor());
    // The buffer is sized to the declared size before the call, because libdeflate writes into a
    // fixed space.
    inflated_.resize(qsizetype(chunk_.size));
    // Without a place for the size inflated, anything but the declared size
    // is a failure.
    return decompressor_
           && libdeflate_deflate_decompress(decompressor_.get(), chunk_.deflated.constData(),
                                            std::size_t(chunk_.deflated.size()), inflated_.data(), chunk_.size, nullptr)
                  == LIBDEFLATE_SUCCESS
           && libdeflate_crc32(0, inflated_.constData(), chunk_.size) == chunk_.crc;
}

std::optional<QByteArrayView> ChunkInflation::view(bool inflated) const
{
    if (!inflated)
        return std::nullopt;
    return QByteArrayView(inflated_.constData(), qsizetype(chunk_.size));
}

void ChunkInflation::wait_until_idle()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !pending_; });
}

std::optional<QByteArrayView> ChunkInflation::inflate(DeflatedChunk chunk)
{
    wait_until_idle();
    chunk_ = std::move(chunk);
    return view(inflate_chunk());
}

void ChunkInflation::start(DeflatedChunk chunk)
{
    wait_until_idle();
    chunk_ = std::move(chunk);
    if (!worker_.joinable()) {
        try {
            // The worker is made once and kept for every later chunk.
            worker_ = std::thread([this] { work(); });
        } catch (const std::system_error&) {
            // No thread to be had: inflated here, as it is waited for anyway.
            ok_ = inflate_chunk();
            // pending_ stays false here, so result() returns ok_ at once.
            return;
        }
    }
    {
        const std::lock_guard lock(mutex_);
        pending_ = true;
    }
    changed_.notify_all();
}

std::optional<QByteArrayView> ChunkInflation::result()
{
    wait_until_idle();
    return view(ok_);
}

// The worker inflates each chunk started, until the inflation goes.
void ChunkInflation::work()
{
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return pending_ || stopping_; });
        if (stopping_)
            return;
        // The lock is dropped while inflating, so the destructor can set stopping_ meanwhile; the
        // loop then ends after this chunk.
        lock.unlock();
        const bool ok = inflate_chunk();
        lock.lock();
        ok_ = ok;
        pending_ = false;
        changed_.notify_all();
    }
}

}  // namespace interchange
