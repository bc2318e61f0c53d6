#include "decode/frame_search.h"

namespace decode {

namespace {

// The value as a number in the base, if the query is one: "0x"/"$" make it
// hex whatever the base; ASCII values are found as text.
std::optional<std::uint64_t> query_number(QString query, ValueBase base)
{
    int radix = base == ValueBase::Decimal ? 10 : base == ValueBase::Binary ? 2 : 16;
    if (query.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        query = query.mid(2);
        radix = 16;
    } else if (query.startsWith(QLatin1Char('$'))) {
        query = query.mid(1);
        radix = 16;
    } else if (base == ValueBase::Ascii) {
        return std::nullopt;
    }
    bool ok = false;
    const std::uint64_t number = query.toULongLong(&ok, radix);
    return ok ? std::optional(number) : std::nullopt;
}

// A query worked out once for all the rows it is tried on.
struct Query {
    QString words;    // trimmed
    QString spelled;  // what a run of frames is to spell: one character as typed (a space too)
    std::optional<std::uint64_t> number;
};

Query prepared(const QString& typed, ValueBase base)
{
    Query query;
    query.words = typed.trimmed();
    query.spelled = typed.size() == 1 ? typed : query.words;
    if (!query.words.isEmpty())
        query.number = query_number(query.words, base);
    return query;
}

bool words_match(const FrameIndex& frames, std::size_t row, const QString& query)
{
    return QLatin1String(frame_type_name(frames.type(row))).contains(query, Qt::CaseInsensitive) ||
           frames.error(row).contains(query, Qt::CaseInsensitive) || frames.text(row).contains(query, Qt::CaseInsensitive);
}

bool same_stream(const FrameIndex& frames, std::size_t a, std::size_t b)
{
    return frames.decoder(a) == frames.decoder(b) && frames.type(a) == frames.type(b) &&
           qstrcmp(frames.role(a), frames.role(b)) == 0;
}

// The characters of the query, one frame each, from `row` on among the
// frames of the same decoder, role and type (an I2C byte's acknowledge
// between them is passed over).
bool spells(const FrameIndex& frames, std::size_t row, const QString& query)
{
    std::size_t at = row;
    for (qsizetype k = 0; k < query.size(); ++k) {
        while (at < frames.size() && !same_stream(frames, at, row))
            ++at;
        if (at >= frames.size())
            return false;
        const FrameValue value = frames.value(at);
        if (!value.present() || value.bits > 16 || value.number != query[k].unicode())
            return false;
        ++at;
    }
    return true;
}

bool matches(const FrameIndex& frames, std::size_t row, const Query& query)
{
    if (query.words.isEmpty() || row >= frames.size())
        return false;
    if (query.number && frames.has_number(row, *query.number))
        return true;
    return words_match(frames, row, query.words) || spells(frames, row, query.spelled);
}

}  // namespace

bool frame_matches(const FrameIndex& frames, std::size_t row, const QString& typed, ValueBase base)
{
    return matches(frames, row, prepared(typed, base));
}

std::optional<std::size_t> find_frame(const FrameIndex& frames, std::optional<std::size_t> from,
                                      const QString& query, ValueBase base, bool forward)
{
    const std::size_t count = frames.size();
    if (count == 0)
        return std::nullopt;
    const Query prepared_query = prepared(query, base);
    std::size_t row = from ? *from % count : (forward ? count - 1 : 0);
    for (std::size_t step = 0; step < count; ++step) {
        row = forward ? (row + 1) % count : (row + count - 1) % count;
        if (matches(frames, row, prepared_query))
            return row;
    }
    return std::nullopt;
}

}  // namespace decode
