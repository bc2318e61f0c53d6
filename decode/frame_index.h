#pragma once
// Every frame one decoding of a capture found, ordered by start (frames of
// equal start keep the order they were found in), each with the decoder that
// found it: what the window draws over the lanes and lists in its table.
// Built once (add, then finish), then only read, so it can be handed from
// the thread that decoded to the one that shows it.
//
// A long capture gives millions of frames, so a frame is kept in 40 bytes:
// its start and length, its values up to 64 bits, and small numbers for its
// decoder, names and error (each distinct text kept once). What is rare (a
// wide value, a very long frame, a name of its value) lies in a side table.
// at() builds the frame again; the light getters read a single field.
#include "decode/frame.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

namespace decode {

class FrameIndex {
public:
    void add(int decoder, const Frame& frame);
    // Orders the frames; after it only reads.
    void finish();

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The frame of a row, built again from what is kept.
    Frame at(std::size_t row) const;
    // Which of the chosen decoders found it.
    int decoder(std::size_t row) const { return streams_[row_at(row).stream].decoder; }
    std::int64_t start(std::size_t row) const { return row_at(row).start; }
    std::int64_t end(std::size_t row) const;
    FrameType type(std::size_t row) const { return FrameType(row_at(row).type); }
    const char* decoder_name(std::size_t row) const { return streams_[row_at(row).stream].name; }
    const char* role(std::size_t row) const { return streams_[row_at(row).stream].role; }
    bool has_error(std::size_t row) const { return row_at(row).error != 0; }
    // The frame's own value (not an SPI word's MOSI or MISO).
    FrameValue value(std::size_t row) const;
    // Whether one of its values (its own, MOSI, MISO) is `number`, of at
    // most 64 bits.
    bool has_number(std::size_t row, std::uint64_t number) const;
    // Its error and the name of its value (empty when it has none).
    const QString& error(std::size_t row) const;
    const QString& text(std::size_t row) const;
    // The first row whose frame starts at or after `sample` (size() if none).
    std::size_t first_starting_from(std::int64_t sample) const;

    // What a frame takes here, besides the side table and the texts.
    static std::size_t row_bytes();

private:
    static constexpr std::uint8_t bits_aside = 0xFF;  // the value lies in the side table
    static constexpr std::uint32_t length_aside = 0xFFFFFFFF;
    static constexpr std::uint16_t error_aside = 0xFFFF;

    struct Row {
        std::int64_t start = 0;
        std::array<std::uint64_t, 2> numbers{};  // the values kept here, in the order value, mosi, miso
        std::uint32_t length = 0;  // end - start, or length_aside
        std::uint32_t aside = 0;   // 0, or 1 + the frame's place in the side table
        std::uint16_t stream = 0;  // the decoder with its name and role, in streams_
        std::uint16_t error = 0;   // 0, or 1 + the text's place in texts_, or error_aside
        std::uint8_t type = 0;
        std::array<std::uint8_t, 3> bits{};  // value, mosi, miso: 0 absent, 1..64 in numbers, or bits_aside
    };
    static_assert(sizeof(Row) == 40);
    struct Aside {
        std::int64_t end = 0;
        std::uint32_t text = 0;   // 0, or 1 + the text's place in texts_
        std::uint32_t error = 0;  // the same, for an error whose place does not fit a row
        std::array<FrameValue, 3> values;
    };
    struct Stream {
        int decoder = 0;
        const char* name = "";
        const char* role = "";
    };

    // Rows lie in blocks of a fixed size, so the index grows without copying
    // what it holds.
    static constexpr int block_shift = 15;
    static constexpr std::size_t block_rows = std::size_t(1) << block_shift;
    const Row& row_at(std::size_t row) const { return blocks_[row >> block_shift][row & (block_rows - 1)]; }
    Row& row_at(std::size_t row) { return blocks_[row >> block_shift][row & (block_rows - 1)]; }

    Row compact(int decoder, const Frame& frame);
    std::uint16_t stream_of(int decoder, const Frame& frame);
    std::uint32_t text_place(const QString& text);
    Aside& aside_of(Row& row);
    const QString& text_at(std::uint32_t place) const { return texts_[place - 1]; }
    void append(const Row& row);
    void merge_unordered();

    std::vector<std::vector<Row>> blocks_;
    std::size_t size_ = 0;
    std::size_t ordered_ = 0;  // rows [0, ordered_) are in order
    std::vector<Aside> asides_;
    std::vector<Stream> streams_;
    std::uint16_t last_stream_ = 0;  // while adding
    std::vector<QString> texts_;
    QHash<QString, std::uint32_t> text_places_;  // while adding
};

// Collects one decoder's frames into an index.
class IndexingSink final : public FrameSink {
public:
    IndexingSink(FrameIndex& index, int decoder) : index_(index), decoder_(decoder) {}
    void frame(const Frame& frame) override { index_.add(decoder_, frame); }
    void note(const QString& text) override { notes_.append(text); }
    const QStringList& notes() const { return notes_; }

private:
    FrameIndex& index_;
    int decoder_;
    QStringList notes_;
};

}  // namespace decode
