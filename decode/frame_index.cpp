/*
 * Packs each added frame into a 40-byte row kept in fixed-size blocks, putting only the rare parts
 * (a wide or odd value, a negative or huge length, a large error place, a value's name) into a
 * side table and keeping each distinct text once. Rows are appended in the order they are found. A
 * prefix of rows known to be in order by start is tracked, and rows found out of order are sorted
 * and merged into it in batches. finish() merges the rest and drops the lookup used only while
 * adding. After that the getters read rows back, and the binary search over starts relies on that
 * order.
 */
#include "decode/frame_index.h"

#include <algorithm>
#include <stdexcept>

namespace decode {

namespace {

// Frames come nearly in order of start (an SPI transfer after its words,
// one decoder's frames of a run of changes after another's), so the rows
// found out of order are gathered and merged in now and then: sorting them
// needs this many rows of room, never a copy of the whole index.
constexpr std::size_t merge_rows = 4096;

// A value is absent only when all three fields are empty; one with bits 0 but a nonzero number is
// not absent, so compact() puts it aside rather than losing it.
bool absent(const FrameValue& value)
{
    return value.bits == 0 && value.number == 0 && value.wide.isEmpty();
}

// k 0 is the frame's own value, 1 MOSI and any other k MISO, the same order as Row::bits.
FrameValue& part(Frame& frame, std::size_t k)
{
    return k == 0 ? frame.value : k == 1 ? frame.mosi : frame.miso;
}

const FrameValue& part(const Frame& frame, std::size_t k)
{
    return k == 0 ? frame.value : k == 1 ? frame.mosi : frame.miso;
}

// The first of `count` rows for which `after` is false, where it is true
// for the rows before some point and false from there on.
template <typename After>
std::size_t first_not(std::size_t count, After after)
{
    // A lower-bound search; with count 0 it returns 0, and if `after` holds for every row it
    // returns count. Example: five rows, true for 0..2: half 2 is true so low 3 and count 2; half
    // 1 checks row 4, false, so count 1; row 3 is false, so count 0 and the result is 3.
    std::size_t low = 0;
    while (count > 0) {
        const std::size_t half = count / 2;
        if (after(low + half)) {
            low += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return low;
}

}  // namespace

std::size_t FrameIndex::row_bytes()
{
    return sizeof(Row);
}

void FrameIndex::add(int decoder, const Frame& frame)
{
    append(compact(decoder, frame));
}

FrameIndex::Row FrameIndex::compact(int decoder, const Frame& frame)
{
    Row row;
    row.start = frame.start;
    row.stream = stream_of(decoder, frame);
    row.type = std::uint8_t(frame.type);
    // A negative length, or one of length_aside or more, cannot be told from the marker, so the
    // end itself goes aside.
    const std::int64_t length = frame.end - frame.start;
    if (length >= 0 && length < std::int64_t(length_aside)) {
        row.length = std::uint32_t(length);
    } else {
        row.length = length_aside;
        aside_of(row).end = frame.end;
    }
    if (!frame.error.isEmpty()) {
        // Places start at 1, so a row's error 0 still means none; places from error_aside on go
        // aside.
        const std::uint32_t place = text_place(frame.error);
        if (place < error_aside) {
            row.error = std::uint16_t(place);
        } else {
            row.error = error_aside;
            aside_of(row).error = place;
        }
    }
    if (!frame.text.isEmpty())
        aside_of(row).text = text_place(frame.text);
    // Only two numbers fit a row, filled in the order value, MOSI, MISO: an SPI word with all
    // three 8-bit values keeps value and MOSI here and puts MISO aside. Values over 64 bits, or
    // with bytes in `wide`, always go aside.
    std::size_t slot = 0;
    for (std::size_t k = 0; k < row.bits.size(); ++k) {
        const FrameValue& value = part(frame, k);
        if (absent(value))
            continue;
        if (value.bits >= 1 && value.bits <= 64 && value.wide.isEmpty() && slot < row.numbers.size()) {
            row.numbers[slot++] = value.number;
            row.bits[k] = std::uint8_t(value.bits);
        } else {
            row.bits[k] = bits_aside;
            aside_of(row).values[k] = value;
        }
    }
    return row;
}

std::uint16_t FrameIndex::stream_of(int decoder, const Frame& frame)
{
    // Names and roles are compared as pointers, not as text, so the same text at two addresses
    // makes two streams.
    const auto same = [&](const Stream& s) { return s.decoder == decoder && s.name == frame.decoder && s.role == frame.role; };
    // Mostly the stream of the frame before.
    if (!streams_.empty() && same(streams_[last_stream_]))
        return last_stream_;
    const auto found = std::find_if(streams_.begin(), streams_.end(), same);
    const auto place = std::size_t(found - streams_.begin());
    if (place == streams_.size()) {
        // Row::stream is 16 bits, so places up to 0xFFFF fit: at most 65536 streams.
        if (place > 0xFFFF)
            throw std::length_error("too many decoders and roles for a frame index");
        streams_.push_back({decoder, frame.decoder, frame.role});
    }
    last_stream_ = std::uint16_t(place);
    return last_stream_;
}

std::uint32_t FrameIndex::text_place(const QString& text)
{
    // A text seen before gets its first place again; new texts get 1 + their index in texts_.
    const auto known = text_places_.constFind(text);
    if (known != text_places_.cend())
        return *known;
    texts_.push_back(text);
    const auto place = std::uint32_t(texts_.size());
    text_places_.insert(text, place);
    return place;
}

FrameIndex::Aside& FrameIndex::aside_of(Row& row)
{
    // The side entry is made on first need, once per row; later calls for the same row return it.
    if (row.aside == 0) {
        asides_.emplace_back();
        row.aside = std::uint32_t(asides_.size());
    }
    return asides_[row.aside - 1];
}

void FrameIndex::append(const Row& row)
{
    if (blocks_.empty() || blocks_.back().size() == block_rows) {
        blocks_.emplace_back();
        if (blocks_.size() > 1)  // the first grows as it needs: most indexes are small
            blocks_.back().reserve(block_rows);
    }
    blocks_.back().push_back(row);
    ++size_;
    // ordered_ grows only while no row is pending and each new row starts no earlier than the one
    // before. Starts 0, 10, 5 leave ordered_ at 2, and every later row stays pending, even in
    // order, until merge_rows of them gather or finish() runs.
    if (ordered_ + 1 == size_ && (ordered_ == 0 || row.start >= row_at(ordered_ - 1).start))
        ordered_ = size_;
    else if (size_ - ordered_ >= merge_rows)
        merge_unordered();
}

// Sorts the rows after ordered_ and merges them into those before, from the
// end back: only the ordered rows that start later than one of them move.
void FrameIndex::merge_unordered()
{
    if (ordered_ == size_)
        return;
    std::vector<Row> late;
    late.reserve(size_ - ordered_);
    for (std::size_t r = ordered_; r < size_; ++r)
        late.push_back(row_at(r));
    // Stable, so rows of equal start keep the order they were added in.
    std::stable_sort(late.begin(), late.end(), [](const Row& a, const Row& b) { return a.start < b.start; });
    // Rows of equal start found earlier stay before.
    const std::int64_t earliest = late.front().start;
    // Ordered rows starting at or before the earliest late row never move; only rows from low on
    // are compared.
    const std::size_t low = first_not(ordered_, [&](std::size_t r) { return row_at(r).start <= earliest; });
    std::size_t to = size_;
    std::size_t from = ordered_;
    std::size_t next = late.size();
    // Filled from the back, so no ordered row is overwritten before it is moved. Ordered 0, 10, 20
    // with late 5, 25: low is 1; 25 goes last, then 20 and 10 shift up, then 5 lands at row 1,
    // giving 0, 5, 10, 20, 25. An ordered row moves only when it starts strictly later, so a late
    // row of equal start goes after it.
    while (next > 0) {
        if (from > low && row_at(from - 1).start > late[next - 1].start)
            row_at(--to) = row_at(--from);
        else
            row_at(--to) = late[--next];
    }
    ordered_ = size_;
}

void FrameIndex::finish()
{
    merge_unordered();
    // The text lookup is needed only by add(); clearing it frees its memory while texts_ stays for
    // reads.
    text_places_ = {};
    asides_.shrink_to_fit();
}

std::int64_t FrameIndex::end(std::size_t row) const
{
    const Row& r = row_at(row);
    // A row marked length_aside always has a side entry, since compact() made one with the end.
    return r.length == length_aside ? asides_[r.aside - 1].end : r.start + r.length;
}

FrameValue FrameIndex::value(std::size_t row) const
{
    const Row& r = row_at(row);
    if (r.bits[0] == bits_aside)
        return asides_[r.aside - 1].values[0];
    if (r.bits[0] == 0)
        return {};
    // The own value, when kept in the row, was placed first and so is always in slot 0.
    return {r.numbers[0], r.bits[0], {}};
}

bool FrameIndex::has_number(std::size_t row, std::uint64_t number) const
{
    const Row& r = row_at(row);
    std::size_t slot = 0;
    // Walks the slots in the order compact() filled them; values aside that are over 64 bits never
    // match.
    for (std::size_t k = 0; k < r.bits.size(); ++k) {
        if (r.bits[k] == 0)
            continue;
        if (r.bits[k] == bits_aside) {
            const FrameValue& value = asides_[r.aside - 1].values[k];
            if (value.present() && value.bits <= 64 && value.number == number)
                return true;
        } else if (r.numbers[slot++] == number) {
            return true;
        }
    }
    return false;
}

const QString& FrameIndex::error(std::size_t row) const
{
    // Rows without an error or name return a reference to one shared empty string.
    static const QString none;
    const Row& r = row_at(row);
    if (r.error == 0)
        return none;
    return text_at(r.error == error_aside ? asides_[r.aside - 1].error : r.error);
}

const QString& FrameIndex::text(std::size_t row) const
{
    static const QString none;
    const Row& r = row_at(row);
    return r.aside && asides_[r.aside - 1].text ? text_at(asides_[r.aside - 1].text) : none;
}

Frame FrameIndex::at(std::size_t row) const
{
    const Row& r = row_at(row);
    // The side entry is read below only where a marker (length, bits or error aside) or a text
    // place says compact() made it.
    const Aside* aside = r.aside ? &asides_[r.aside - 1] : nullptr;
    const Stream& stream = streams_[r.stream];
    Frame frame;
    frame.start = r.start;
    frame.end = r.length == length_aside ? aside->end : r.start + r.length;
    frame.decoder = stream.name;
    frame.role = stream.role;
    frame.type = FrameType(r.type);
    std::size_t slot = 0;
    for (std::size_t k = 0; k < r.bits.size(); ++k) {
        if (r.bits[k] == 0)
            continue;
        FrameValue& value = part(frame, k);
        if (r.bits[k] == bits_aside) {
            value = aside->values[k];
        } else {
            value.number = r.numbers[slot++];
            value.bits = r.bits[k];
        }
    }
    if (r.error == error_aside)
        frame.error = text_at(aside->error);
    else if (r.error != 0)
        frame.error = text_at(r.error);
    if (aside && aside->text)
        frame.text = text_at(aside->text);
    return frame;
}

std::size_t FrameIndex::first_starting_from(std::int64_t sample) const
{
    // Gives the right row only while rows are in order by start, as after finish().
    return first_not(size_, [&](std::size_t r) { return row_at(r).start < sample; });
}

}  // namespace decode
