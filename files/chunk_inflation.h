#pragma once
// A session's deflated sample chunk inflated whole, in one call (about twice
// as fast as a stream of blocks through libzip, with a faster checksum), its
// size and checksum checked: at once, or ahead on a thread of its own while
// the reader takes the chunk before it, so that a whole read inflates on
// two cores.
#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

struct libdeflate_decompressor;

namespace interchange {

// A chunk as stored: its deflated bytes and what the archive says it
// inflates to.
struct DeflatedChunk {
    QByteArray deflated;
    std::size_t size = 0;
    std::uint32_t crc = 0;
};

class ChunkInflation {
public:
    ChunkInflation();
    ~ChunkInflation();  // waits for an inflation under way, ends the worker
    ChunkInflation(const ChunkInflation&) = delete;
    ChunkInflation& operator=(const ChunkInflation&) = delete;

    // Inflates on this thread; nullopt for any fault. The bytes stay valid
    // until the next inflation.
    std::optional<QByteArrayView> inflate(DeflatedChunk chunk);
    // Starts inflating on a thread of its own; result() waits for it.
    void start(DeflatedChunk chunk);
    std::optional<QByteArrayView> result();

private:
    bool inflate_chunk();
    std::optional<QByteArrayView> view(bool inflated) const;
    void wait_until_idle();
    void work();

    struct DecompressorFreer {
        void operator()(libdeflate_decompressor* decompressor) const;
    };
    std::unique_ptr<libdeflate_decompressor, DecompressorFreer> decompressor_;
    DeflatedChunk chunk_;
    QByteArray inflated_;
    bool ok_ = false;  // the last inflation's
    // A worker of its own, started with the first inflation ahead.
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool pending_ = false;   // a chunk waits for the worker or is inflated by it
    bool stopping_ = false;
};

}  // namespace interchange
