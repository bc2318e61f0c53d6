#pragma once
// The samples of a recording in progress as a SampleSource, for the store
// of its growing view: append() takes what the view is given and keeps it
// out of memory, in an unnamed temporary file in QDir::tempPath() (gone
// with this object, and with the process however it ends) as blocks of
// 64 Ki samples deflated at level 1 (a quiet or regular signal takes a
// fraction of a byte per sample; noise is kept as it is), with a table of
// where each block lies; read_again() gives them back, also between
// appends. Only the block being filled stays in memory.
//
// It is no WholeSampleSource: the view's store is built by the appends, as
// the samples come, and not by a whole read.
//
// It lives with the files' sources: it is a file of our own, written with
// the formats' compression library.
//
// A file that cannot be made or written (a full disk) ends the keeping:
// write_failure() then says so (German), what was written stays readable,
// and reading the samples after it fails with a German text. The recording
// is not concerned: its own file is what matters.
//
// Thread-safe: appends and reads may come from different threads.
#include "files/unique_fd.h"
#include "platform/sample_source.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct libdeflate_compressor;
struct libdeflate_decompressor;

class LiveRecordingSource final : public SampleSource {
public:
    explicit LiveRecordingSource(const QString& shown_name);
    ~LiveRecordingSource() override;
    LiveRecordingSource(const LiveRecordingSource&) = delete;
    LiveRecordingSource& operator=(const LiveRecordingSource&) = delete;

    QString shown_name() const override { return shown_name_; }
    // take must not append meanwhile.
    void read_again(std::int64_t first, std::int64_t end, const Take& take) override;

    void append(const std::uint8_t* samples, std::int64_t count);
    std::int64_t samples() const;
    // What the temporary file holds, in bytes.
    std::int64_t spilled_bytes() const;
    // Why samples are no longer kept; empty while all are.
    QString write_failure() const;

    static constexpr int block_samples = 1 << 16;

private:
    struct Place {
        std::int64_t offset = 0;
        std::int32_t bytes = 0;
        bool deflated = false;
    };
    struct CompressorFreer {
        void operator()(libdeflate_compressor* compressor) const;
    };
    struct DecompressorFreer {
        void operator()(libdeflate_decompressor* decompressor) const;
    };

    // With the lock held.
    void open_spill();
    void spill_pending();
    bool write_all(const std::uint8_t* bytes, std::int64_t count);
    void fail(const QString& reason);
    const std::uint8_t* block(std::int64_t index);

    QString shown_name_;
    mutable std::mutex mutex_;
    UniqueFd file_;
    std::unique_ptr<libdeflate_compressor, CompressorFreer> compressor_;
    std::unique_ptr<libdeflate_decompressor, DecompressorFreer> decompressor_;
    std::vector<Place> places_;          // the blocks written, in order
    std::vector<std::uint8_t> pending_;  // the block being filled
    std::int64_t samples_ = 0;
    std::int64_t file_bytes_ = 0;
    // After a failure: the first sample not kept, and why.
    std::int64_t kept_until_ = -1;
    QString write_failure_;
    std::vector<std::uint8_t> deflated_;  // a block as read or written
    std::vector<std::uint8_t> inflated_;  // the block read last, for the next read of it
    std::int64_t inflated_block_ = -1;
};
