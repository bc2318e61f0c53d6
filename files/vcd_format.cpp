#include "files/vcd_format.h"

#include "files/format_table.h"
#include "platform/system_error.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <unistd.h>
#include <utility>

namespace interchange {

namespace {

// The identifier of channel c: "!" .. "(".
char identifier_of(int c) { return static_cast<char>('!' + c); }

QByteArray reference_name(const QString& name)
{
    QByteArray bytes = name.toUtf8();
    for (char& b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        if (u <= ' ' || u == 0x7f)
            b = '_';
    }
    return bytes;
}

struct Timescale {
    QByteArray text;
    int exponent;  // the unit is 10^exponent s
};

// The coarsest power of ten that is no longer than a sample (so that every
// sample has a time of its own), between 100 s and 1 fs.
Timescale timescale_for(double rate_hz)
{
    static const char* const units[] = {"s", "ms", "us", "ns", "ps", "fs"};
    int exponent = int(std::floor(std::log10(1.0 / rate_hz)));
    // log10 may land just beside a power of ten.
    if (std::pow(10.0, exponent + 1) * rate_hz <= 1.0 + 1e-12)
        ++exponent;
    else if (std::pow(10.0, exponent) * rate_hz > 1.0 + 1e-12)
        --exponent;
    exponent = std::clamp(exponent, -15, 2);
    // 10^-7 s is "100 ns": the unit at or below, then 1, 10 or 100 of it.
    const int unit = exponent >= 0 ? 0 : (2 - exponent) / 3;
    const int zeros = exponent + 3 * unit;
    return {"1" + QByteArray(zeros, '0') + " " + units[unit], exponent};
}

QByteArray comment_rate_text(double hz)
{
    return QByteArray::number(hz, 'g', 15) + " Hz";
}

}  // namespace

VcdStream::VcdStream(BlockWriter& out, const QStringList& names, double rate_hz) : out_(out)
{
    const Timescale scale = timescale_for(rate_hz);
    units_per_sample_ = std::pow(10.0, -scale.exponent) / rate_hz;
    out.append("$version Zelvorant $end\n$comment\n  Abtastrate ");
    out.append(comment_rate_text(rate_hz));
    out.append("; Programme, die eine VCD-Datei in Schritten der Zeiteinheit abtasten, lesen sie mit ");
    out.append(comment_rate_text(std::pow(10.0, -scale.exponent)));
    out.append("\n$end\n$timescale ");
    out.append(scale.text);
    out.append(" $end\n$scope module zelvorant $end\n");
    for (int c = 0; c < 8; ++c) {
        out.append("$var wire 1 ");
        out.append(identifier_of(c));
        out.append(' ');
        out.append(reference_name(channel_name(names, c)));
        out.append(" $end\n");
    }
    out.append("$upscope $end\n$enddefinitions $end\n");
}

void VcdStream::append(const std::uint8_t* samples, qsizetype count)
{
    if (count <= 0)
        return;
    qsizetype k = 0;
    if (count_ == 0) {
        out_.append("#0\n$dumpvars\n");
        for (int c = 0; c < 8; ++c) {
            out_.append(char('0' + ((samples[0] >> c) & 1)));
            out_.append(identifier_of(c));
            out_.append('\n');
        }
        out_.append("$end\n");
        last_ = samples[0];
        k = 1;
    }
    for (; k < count; ++k) {
        const unsigned changed = unsigned(samples[k] ^ last_);
        if (changed == 0)
            continue;
        last_ = samples[k];
        out_.append('#');
        out_.append_number(std::llround(double(count_ + k) * units_per_sample_));
        out_.append('\n');
        for (int c = 0; c < 8; ++c) {
            if ((changed >> c) & 1) {
                char change[3] = {char('0' + ((samples[k] >> c) & 1)), identifier_of(c), '\n'};
                out_.append(QByteArrayView(change, 3));
            }
        }
    }
    count_ += count;
}

void VcdStream::finish()
{
    // The dump ends where the last sample does: a bare last time, as other
    // tools write it and read it.
    if (count_ == 0)
        return;
    out_.append('#');
    out_.append_number(std::llround(double(count_) * units_per_sample_));
    out_.append('\n');
}

namespace {

// The whitespace-separated words of a file, each with its line.
class Tokens {
public:
    explicit Tokens(LineReader& in) : in_(in) {}
    bool next(QByteArrayView& token)
    {
        for (;;) {
            while (position_ < line_.size() && is_blank(line_[position_]))
                ++position_;
            first_of_line_ = position_ == first_word_;
            if (position_ < line_.size()) {
                const qsizetype start = position_;
                while (position_ < line_.size() && !is_blank(line_[position_]))
                    ++position_;
                token = line_.sliced(start, position_ - start);
                return true;
            }
            if (!in_.next(line_))
                return false;
            position_ = 0;
            while (position_ < line_.size() && is_blank(line_[position_]))
                ++position_;
            first_word_ = position_;
        }
    }
    std::int64_t line() const { return in_.line_number(); }
    // Whether the token last given is the first of its line, which then
    // begins at line_offset().
    bool first_of_line() const { return first_of_line_; }
    std::int64_t line_offset() const { return in_.line_offset(); }
    // Goes on at a line an earlier read found at this byte offset.
    void restart_at(std::int64_t offset, std::int64_t lines)
    {
        in_.restart_at(offset, lines);
        line_ = {};
        position_ = 0;
        first_word_ = -1;
    }
    const QString& shown_name() const { return in_.shown_name(); }
    // Drops the rest of the current line.
    void skip_line() { position_ = line_.size(); }
    [[noreturn]] void fail(const QString& reason) const { fail_at_line(in_.shown_name(), line(), reason); }

private:
    static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

    LineReader& in_;
    QByteArrayView line_;
    qsizetype position_ = 0;
    qsizetype first_word_ = -1;
    bool first_of_line_ = false;
};

QString shown(QByteArrayView token)
{
    return QString::fromUtf8(token.first(std::min<qsizetype>(60, token.size())));
}

// The words up to "$end", at most `most` of them kept.
QList<QByteArray> words_to_end(Tokens& tokens, const QString& keyword, int most)
{
    QList<QByteArray> words;
    QByteArrayView token;
    while (tokens.next(token)) {
        if (token == "$end")
            return words;
        if (words.size() < most)
            words.append(token.toByteArray());
        else if (most > 0)
            tokens.fail(QStringLiteral("Zu viele Angaben in %1").arg(keyword));
    }
    tokens.fail(QStringLiteral("%1 ohne $end").arg(keyword));
}

// 10^exponent s for "1ns", "10 us", "100ps" ...
std::optional<int> timescale_exponent(const QByteArray& text)
{
    static const std::array<std::pair<const char*, int>, 6> units{
        {{"s", 0}, {"ms", -3}, {"us", -6}, {"ns", -9}, {"ps", -12}, {"fs", -15}}};
    static const std::array<std::pair<const char*, int>, 3> factors{{{"100", 2}, {"10", 1}, {"1", 0}}};
    for (const auto& [digits, factor] : factors) {
        if (!text.startsWith(digits))
            continue;
        const QByteArray unit = text.mid(qsizetype(std::strlen(digits)));
        for (const auto& [name, exponent] : units) {
            if (unit == name)
                return exponent + factor;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// A reference runs to $end and may hold blanks; a name longer than this many
// words is taken as a broken file.
constexpr int max_var_words = 256;

// Reads a $comment to its $end; the rate it names when it begins as this
// program's do: "Abtastrate 272727 Hz; ...".
std::optional<double> rate_named_in_comment(Tokens& tokens)
{
    QByteArrayView token;
    QList<QByteArray> first;
    while (tokens.next(token)) {
        if (token == "$end") {
            if (first.size() < 3 || first[0] != "Abtastrate" || !first[2].startsWith("Hz"))
                return std::nullopt;
            bool ok = false;
            const double rate = first[1].toDouble(&ok);
            return ok && rate > 0 && std::isfinite(rate) ? std::optional<double>(rate) : std::nullopt;
        }
        if (first.size() < 3)
            first.append(token.toByteArray());
    }
    tokens.fail(QStringLiteral("$comment ohne $end"));
}

long double unit_of_timescale(Tokens& tokens)
{
    const QByteArray text = words_to_end(tokens, QStringLiteral("$timescale"), 3).join();
    const auto exponent = timescale_exponent(text);
    if (!exponent)
        tokens.fail(QStringLiteral("Unbekannte Zeitskala \"%1\"").arg(shown(text)));
    return std::pow(10.0L, static_cast<long double>(*exponent));
}

// The digits of a time, saturated at 2^64 - 1; nothing for a malformed one.
std::optional<std::uint64_t> time_value(QByteArrayView digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    std::uint64_t time = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Larger times than 2^64 all lie far beyond the last sample.
        time = time > (std::numeric_limits<std::uint64_t>::max() - digit) / 10
                   ? std::numeric_limits<std::uint64_t>::max()
                   : time * 10 + digit;
    }
    return time;
}

// One sample per step of this many time units keeps every change apart.
double rate_of_step(std::uint64_t step, long double unit_seconds)
{
    return static_cast<double>(1.0L / (static_cast<long double>(std::max<std::uint64_t>(step, 1)) * unit_seconds));
}

struct Variable {
    // Its bits that go on lanes: the bit's place in the variable (0: the
    // lowest) and its lane.
    struct Taken {
        int bit;
        int lane;
    };
    std::array<Taken, 8> taken{};
    int count = 0;
    bool logic = true;    // false: real, event, string: its changes are skipped
};

// The bits of one variable looked at for a chosen channel; beyond, a wider
// one (a memory dumped whole) has none to give.
constexpr int max_bits_looked_at = 1 << 16;

// A declared bit range "[7:0]", "[4:1]" or "[3]": the index of the lowest
// bit and the step to the next one; nothing for another word.
struct BitRange {
    int lsb = 0;
    int step = 1;
};

std::optional<BitRange> bit_range(const QByteArray& word)
{
    if (word.size() < 3 || !word.startsWith('[') || !word.endsWith(']'))
        return std::nullopt;
    const QList<QByteArray> parts = word.mid(1, word.size() - 2).split(':');
    bool ok_msb = false;
    bool ok_lsb = false;
    const int msb = parts.first().trimmed().toInt(&ok_msb);
    const int lsb = parts.last().trimmed().toInt(&ok_lsb);
    if (parts.size() > 2 || !ok_msb || !ok_lsb)
        return std::nullopt;
    return BitRange{lsb, msb >= lsb ? 1 : -1};
}

class VcdReader {
public:
    VcdReader(LineReader& in, double rate_hz, QStringList* notes, const SampleConsumer* consumer,
              ReadDetails* details, const QStringList& channels, const ReadTracking* tracking)
        : choice_(channels)
        , tokens_(in)
        , rate_hz_(rate_hz)
        , notes_(notes)
        , details_(details)
        , samples_(burst_, consumer)
        , tracking_(tracking)
        , marks_(tracking)
    {
        if (tracking && tracking->hand_on_every > 0)
            samples_.go_on_after(0, tracking->hand_on_every);
        burst_.rate_hz = rate_hz;
        burst_.names = default_channel_names();
    }

    Burst read()
    {
        read_definitions();
        if (tracking_ && tracking_->resume)
            go_on_at(*tracking_->resume);
        read_changes();
        samples_.finish();
        return std::move(burst_);
    }

private:
    void read_definitions()
    {
        QByteArrayView token;
        bool timescale_given = false;
        while (tokens_.next(token)) {
            if (token == "$enddefinitions") {
                words_to_end(tokens_, QStringLiteral("$enddefinitions"), 0);
                choice_.check_all_found(tokens_.shown_name());
                if (rate_hz_ == rate_from_file)
                    choose_rate();
                if (!timescale_given)
                    note(notes_, QStringLiteral("Die Datei nennt keine Zeitskala; angenommen wird 1 ns"));
                if (!dropped_.isEmpty())
                    note(notes_, dropped_channels_note(dropped_));
                if (!analog_.isEmpty())
                    note(notes_, skipped_analog_note(QStringLiteral("Variablen"), analog_));
                return;
            }
            if (token == "$timescale") {
                unit_seconds_ = unit_of_timescale(tokens_);
                timescale_given = true;
            } else if (token == "$comment") {
                if (const auto rate = rate_named_in_comment(tokens_))
                    named_rate_ = rate;
            } else if (token == "$var") {
                declare(words_to_end(tokens_, QStringLiteral("$var"), max_var_words));
            } else if (token.startsWith('$')) {
                words_to_end(tokens_, shown(token), 0);  // $comment, $date, $version, $scope, $upscope ...
            } else {
                tokens_.fail(QStringLiteral("Unerwartete Angabe \"%1\" vor $enddefinitions").arg(shown(token)));
            }
        }
        tokens_.fail(QStringLiteral("$enddefinitions fehlt"));
    }

    // The state at a timestamp that began its line: the samples before it
    // were given, the values set since hold from there on.
    void go_on_at(const ReadMark& mark)
    {
        tokens_.restart_at(mark.offset, mark.line);
        samples_.go_on_after(mark.sample, tracking_->hand_on_every);
        current_ = mark.levels;
        last_written_ = mark.levels;
        values_seen_ = true;
    }

    void place_mark()
    {
        marks_.place(ReadMark{.sample = samples_.size(), .levels = current_, .offset = tokens_.line_offset(),
                              .line = tokens_.line() - 1});
    }

    // Read at the rate the file gives: the one its comment names, else (on
    // standard input, where no first pass found the change times' rate) one
    // sample per time unit.
    void choose_rate()
    {
        rate_hz_ = named_rate_ ? *named_rate_ : rate_of_step(1, unit_seconds_);
        burst_.rate_hz = rate_hz_;
        if (details_) {
            details_->rate_named = named_rate_.has_value();
            details_->rate_from_times = !named_rate_;
        }
    }

    void declare(const QList<QByteArray>& words)
    {
        if (words.size() < 4)
            tokens_.fail(QStringLiteral("Unvollständige Variablendefinition"));
        bool ok = false;
        const int width = words[1].toInt(&ok);
        if (!ok || width < 1)
            tokens_.fail(QStringLiteral("Ungültige Breite \"%1\"").arg(shown(words[1])));
        const QByteArray& id = words[2];
        if (variables_.contains(id))
            return;  // the same signal once more, in another scope
        const QByteArray type = words[0].toLower();
        Variable variable;
        variable.logic = type != "real" && type != "realtime" && type != "event" && type != "string"
                         && type != "shortreal";
        // The reference is every word up to $end; a last word "[m:l]" is the
        // declared bit range (for one bit, part of its name).
        QList<QByteArray> reference = words.mid(3);
        std::optional<BitRange> range;
        if (reference.size() > 1)
            range = bit_range(reference.last());
        if (range && width > 1)
            reference.removeLast();
        else if (range) {
            const QByteArray last = reference.takeLast();
            reference.last() += last;
        }
        const QString name = QString::fromUtf8(reference.join(' '));
        if (!variable.logic) {
            if (type != "event")
                analog_.append(name);
            variables_.insert(id, variable);
            return;
        }
        const BitRange bits = range.value_or(BitRange{});
        // Every bit is a logic channel of the file, numbered in the order
        // declared.
        for (int bit = 0; bit < width && bit < max_bits_looked_at; ++bit) {
            // Without a choice, past the eighth lane only the dropped list's
            // first names matter.
            if (!choice_.chosen() && lanes_taken_ == 8 && dropped_.size() > 20)
                break;
            ++logic_channels_;
            const QString bit_name =
                width == 1 ? name : QStringLiteral("%1[%2]").arg(name).arg(bits.lsb + bit * bits.step);
            const int lane = choice_.lane_of(logic_channels_, bit_name);
            if (lane >= 0 && variable.count < 8) {
                variable.taken[std::size_t(variable.count++)] = {bit, lane};
                burst_.names[lane] = bit_name;
                ++lanes_taken_;
            } else if (dropped_.size() < 20)
                dropped_.append(bit_name);
            else if (dropped_.size() == 20)
                dropped_.append(QStringLiteral("…"));
        }
        variables_.insert(id, variable);
        if (id.size() == 1)
            single_[static_cast<unsigned char>(id[0])] = variables_.constFind(id).value();
    }

    const Variable& variable(QByteArrayView id)
    {
        if (id.isEmpty())
            tokens_.fail(QStringLiteral("Wertänderung ohne Bezeichner"));
        if (id.size() == 1) {
            if (const auto& known = single_[static_cast<unsigned char>(id[0])])
                return *known;
        }
        const auto found = variables_.constFind(QByteArray::fromRawData(id.data(), id.size()));
        if (found == variables_.cend())
            tokens_.fail(QStringLiteral("Unbekannter Bezeichner \"%1\"").arg(shown(id)));
        return *found;
    }

    void set_bit(int channel, char value)
    {
        const auto mask = static_cast<std::uint8_t>(1u << channel);
        current_ = value == '1' ? std::uint8_t(current_ | mask) : std::uint8_t(current_ & ~mask);
    }

    static bool is_level(char c) { return c == '0' || c == '1' || c == 'x' || c == 'X' || c == 'z' || c == 'Z'; }

    // The sample nearest to `time` (a time halfway between two samples
    // belongs to the later one), or more than the most samples when it lies
    // beyond them.
    std::int64_t first_sample_at(std::uint64_t time) const
    {
        const long double x = static_cast<long double>(time) * unit_seconds_ * rate_hz_;
        if (!(x < 1e12L))
            return samples_.limit() + 1;
        return std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(x + 0.5L)));
    }

    void fill_to(std::int64_t end)
    {
        end = std::min<std::int64_t>(end, samples_.limit());
        if (end > samples_.size()) {
            samples_.append_repeated(end - samples_.size(), char(current_));
            last_written_ = current_;
        }
    }

    // Values set at the last time that no sample shows, as the next change
    // falls on the same sample: a pulse shorter than a sample.
    void count_merged(std::int64_t next_sample)
    {
        if (next_sample <= samples_.size() && current_ != last_written_ && values_seen_)
            ++merged_;
    }

    void read_changes()
    {
        QByteArrayView token;
        bool timed = false;
        bool values_since_time = false;
        std::uint64_t last_time = 0;
        while (tokens_.next(token)) {
            const char first = token[0];
            if (first != '#' && first != '$') {
                // A time counts for the rate only when a change comes at it
                // (the end mark does not).
                if (!values_since_time)
                    time_step_ = std::gcd(time_step_, last_time);
                values_since_time = true;
                values_seen_ = true;
            }
            if (first == '#') {
                if (tokens_.first_of_line() && marks_.due(samples_.size()))
                    place_mark();
                values_since_time = false;
                const std::uint64_t time = parse_time(token.sliced(1));
                if (timed && time < last_time)
                    tokens_.fail(QStringLiteral("Die Zeit %1 liegt vor der vorigen Zeit %2").arg(time).arg(last_time));
                timed = true;
                last_time = time;
                // A time at the end of the last sample that can be kept may
                // still be the end mark; only one beyond it cuts the burst.
                const std::int64_t sample = first_sample_at(time);
                if (sample > samples_.limit()) {
                    cut(time);
                    return;
                }
                count_merged(sample);
                fill_to(sample);
            } else if (first == '$') {
                if (token == "$comment")
                    words_to_end(tokens_, QStringLiteral("$comment"), 0);
                else if (token != "$dumpvars" && token != "$dumpall" && token != "$dumpon" && token != "$dumpoff"
                         && token != "$end")
                    tokens_.fail(QStringLiteral("Unerwartetes Schlüsselwort \"%1\"").arg(shown(token)));
            } else if (is_level(first)) {
                // A scalar value on a vector: its lowest bit, the others 0.
                const Variable& v = variable(token.sliced(1));
                for (int i = 0; i < v.count; ++i)
                    set_bit(v.taken[std::size_t(i)].lane, v.taken[std::size_t(i)].bit == 0 ? first : '0');
            } else if (first == 'b' || first == 'B') {
                const QByteArrayView value = token.sliced(1);
                for (const char c : value) {
                    if (!is_level(c))
                        tokens_.fail(QStringLiteral("Ungültiger Vektorwert \"%1\"").arg(shown(token)));
                }
                QByteArrayView id;
                if (!tokens_.next(id))
                    tokens_.fail(QStringLiteral("Vektorwert ohne Bezeichner"));
                const Variable& v = variable(id);
                for (int i = 0; i < v.count; ++i) {
                    const int bit = v.taken[std::size_t(i)].bit;
                    set_bit(v.taken[std::size_t(i)].lane, bit < value.size() ? value[value.size() - 1 - bit] : '0');
                }
            } else if (first == 'r' || first == 'R' || first == 's' || first == 'S') {
                QByteArrayView id;
                if (!tokens_.next(id))
                    tokens_.fail(QStringLiteral("Wert ohne Bezeichner"));
                variable(id);
            } else if (token.endsWith(':')) {
                // "A0: -10.00 V DC": an analog value as sigrok-cli writes
                // it into a VCD among the logic changes.
                const QString name = shown(token.chopped(1));
                if (!analog_values_.contains(name) && analog_values_.size() < 20)
                    analog_values_.append(name);
                tokens_.skip_line();
            } else {
                tokens_.fail(QStringLiteral("Unerwartete Angabe \"%1\"").arg(shown(token)));
            }
        }
        if (!analog_values_.isEmpty())
            note(notes_, skipped_analog_note(QStringLiteral("Werte"), analog_values_));
        // A last time with values is a sample of its own; a bare one ends the
        // dump there (the usual end mark). A dump shorter than half a sample
        // still keeps its final values, as one sample.
        std::int64_t count = 0;
        if (timed) {
            const long double x = static_cast<long double>(last_time) * unit_seconds_ * rate_hz_;
            count = x >= 1e12L            ? samples_.limit() + 1
                    : values_since_time ? first_sample_at(last_time) + 1
                                        : first_sample_at(last_time);
            if (count > samples_.limit())
                return cut(last_time);
        }
        if (values_seen_)
            count = std::max<std::int64_t>(count, 1);
        fill_to(count);
        if (merged_ > 0)
            note(notes_, QStringLiteral("%1 Änderungen, kürzer als ein Sample bei %2, gingen verloren; "
                                        "bei %3 bliebe jede erhalten")
                             .arg(merged_)
                             .arg(rate_text(rate_hz_), rate_text(rate_of_step(time_step_, unit_seconds_))));
    }

    // The time lies beyond the most samples a read takes: a burst keeps its
    // first ones; a file of any length read at this rate would give more
    // than anyone can wait for.
    void cut(std::uint64_t time)
    {
        if (samples_.limit() > interchange_max_samples)
            tokens_.fail(QStringLiteral("Die Zeit #%1 liegt bei %2 mehr als 10^12 Samples nach dem Anfang; "
                                        "eine kleinere Abtastrate liest die Datei")
                             .arg(time)
                             .arg(rate_text(rate_hz_)));
        fill_to(samples_.limit());
        note(notes_, dropped_samples_note(interchange_max_samples));
    }

    std::uint64_t parse_time(QByteArrayView digits) const
    {
        if (digits.isEmpty())
            tokens_.fail(QStringLiteral("Zeitangabe ohne Zahl"));
        const auto time = time_value(digits);
        if (!time)
            tokens_.fail(QStringLiteral("Ungültige Zeitangabe \"#%1\"").arg(shown(digits)));
        return *time;
    }

    ChannelChoice choice_;
    Tokens tokens_;
    double rate_hz_;
    QStringList* notes_;
    ReadDetails* details_;
    std::optional<double> named_rate_;
    std::uint64_t time_step_ = 0;  // the greatest common divisor of the times so far
    std::int64_t merged_ = 0;
    bool values_seen_ = false;
    std::uint8_t last_written_ = 0;
    Burst burst_;
    SampleCollector samples_;
    long double unit_seconds_ = 1e-9L;
    QHash<QByteArray, Variable> variables_;
    std::array<std::optional<Variable>, 256> single_{};  // one-character identifiers, the common case
    QStringList dropped_;
    QStringList analog_;
    QStringList analog_values_;
    int logic_channels_ = 0;  // declared so far
    int lanes_taken_ = 0;
    std::uint8_t current_ = 0;
    const ReadTracking* tracking_;
    MarkPlacer marks_;
};

}  // namespace

Burst read_vcd(LineReader& in, double rate_hz, QStringList* notes, const SampleConsumer* consumer,
               ReadDetails* details, const QStringList& channels, const ReadTracking* tracking)
{
    return VcdReader(in, rate_hz, notes, consumer, details, channels, tracking).read();
}

std::optional<double> vcd_change_time_rate(LineReader& in)
{
    Tokens tokens(in);
    QByteArrayView token;
    long double unit_seconds = 1e-9L;
    while (tokens.next(token) && token != "$enddefinitions") {
        if (token == "$timescale")
            unit_seconds = unit_of_timescale(tokens);
        else if (token == "$comment") {
            if (rate_named_in_comment(tokens))
                return std::nullopt;
        } else if (token.startsWith('$'))
            words_to_end(tokens, shown(token), 0);
    }
    // Malformed parts are left to the read that follows, which names them.
    // Only times at which a change comes count: the end mark is none.
    std::uint64_t step = 0;
    std::uint64_t time = 0;
    bool counted = true;
    while (tokens.next(token)) {
        const char first = token[0];
        if (first == '#') {
            time = time_value(token.sliced(1)).value_or(0);
            counted = false;
            continue;
        }
        if (token == "$comment") {
            rate_named_in_comment(tokens);
            continue;
        }
        if (first == '$')
            continue;
        if (!counted) {
            step = std::gcd(step, time);
            counted = true;
        }
        if (first == 'b' || first == 'B' || first == 'r' || first == 'R' || first == 's' || first == 'S')
            tokens.next(token);  // its identifier, which may begin with "#"
    }
    return rate_of_step(step, unit_seconds);
}

namespace {

std::unique_ptr<SampleWriter> open_vcd_writer(BlockWriter& out, const QStringList& names, double rate_hz,
                                              const ExportOptions&, const QString&)
{
    return std::make_unique<VcdStream>(out, names, rate_hz);
}

Burst read_vcd_input(const ReadInput& in, double rate_hz, QStringList* notes, ReadDetails* details,
                     const SampleConsumer* consumer, const QStringList& channels)
{
    if (rate_hz == rate_from_file && !in.standard_input) {
        // A first pass finds the rate that keeps every change apart; standard
        // input cannot be read twice.
        LineReader scan(in.fd, in.shown_name, in.tracking);
        if (const auto rate = vcd_change_time_rate(scan)) {
            rate_hz = *rate;
            if (details)
                details->rate_from_times = true;
        }
        if (::lseek(in.fd, 0, SEEK_SET) != 0)
            fail_in_file(in.shown_name, system_error_text(errno));
    }
    LineReader lines(in.fd, in.shown_name, in.tracking);
    return read_vcd(lines, rate_hz, notes, consumer, details, channels, in.tracking);
}

}  // namespace

const FormatRow vcd_format_row{
    InterchangeFormat::Vcd, "vcd", {.rate = true, .name_blanks = false, .outer_blanks = false}, 0.0, &open_vcd_writer, &read_vcd_input};

}  // namespace interchange
