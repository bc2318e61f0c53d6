#include "files/signal_file.h"

#include "files/ordinary_file.h"
#include "files/output_file.h"
#include "files/unique_fd.h"
#include "files/value_stream_reader.h"
#include "files/value_stream_writer.h"
#include "platform/failure.h"
#include "platform/file_name.h"
#include "platform/int_conversion.h"
#include "platform/messages.h"
#include "platform/system_error.h"


#include <array>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr QByteArrayView file_identifier = "Zelvorant Signal File";
constexpr const char* not_a_signal_file = " ist keine gültige Zelvorant Signaldatei";

void require_positions(std::size_t size)
{
    if (size <= static_cast<std::size_t>(signal_file_values))
        throw std::length_error("signal file data needs positions 0..512000");
}

// The decimal texts of all byte values, made once.
struct DecimalTexts {
    std::array<std::array<char, 3>, 256> digits{};
    std::array<std::uint8_t, 256> length{};

    constexpr DecimalTexts()
    {
        for (int v = 0; v < 256; ++v) {
            char text[3];
            int n = 0;
            if (v >= 100)
                text[n++] = static_cast<char>('0' + v / 100);
            if (v >= 10)
                text[n++] = static_cast<char>('0' + v / 10 % 10);
            text[n++] = static_cast<char>('0' + v % 10);
            for (int i = 0; i < n; ++i)
                digits[v][i] = text[i];
            length[v] = static_cast<std::uint8_t>(n);
        }
    }
    QByteArrayView of(std::uint8_t v) const { return QByteArrayView(digits[v].data(), length[v]); }
};
constexpr DecimalTexts decimal_texts;

void write_signal_stream(int fd, std::span<const std::uint8_t> data, int buffer_size)
{
    ValueStreamWriter writer(fd, buffer_size);
    writer.write_signature();
    writer.write_identifier(file_identifier);
    for (int s = 1; s <= signal_file_values; ++s)
        writer.write_string(decimal_texts.of(data[s]));
    writer.close();
}

// The value of a text by the integer rule; texts of one to three plain
// digits, as saved files hold them, are read without the general parser.
std::optional<std::int32_t> value_of(QByteArrayView text)
{
    const qsizetype length = text.size();
    if (length >= 1 && length <= 3) {
        std::int32_t value = 0;
        qsizetype i = 0;
        for (; i < length; ++i) {
            const unsigned digit = static_cast<unsigned char>(text[i]) - unsigned('0');
            if (digit > 9)
                break;
            value = value * 10 + static_cast<std::int32_t>(digit);
        }
        if (i == length)
            return value;
    }
    return try_str_to_int(text);
}

}  // namespace

// The file goes out by the one output policy (files/output_file.h): a
// failed save leaves the earlier file whole where it is replaced.
void save_signal_file(std::span<const std::uint8_t> data, const QString& file_name, int buffer_size)
{
    require_positions(data.size());
    OutputFile file(file_name);
    write_signal_stream(file.fd(), data, buffer_size);
    file.commit();
}

void load_signal_file(std::span<std::uint8_t> data, const QString& file_name, int buffer_size)
{
    require_positions(data.size());
    // Only an ordinary file is read: a pipe or a device could keep the
    // window waiting for data, or never end.
    UniqueFd file = open_ordinary_file(file_name);

    ValueStreamReader reader(file.get(), buffer_size);
    reader.read_signature();
    if (reader.read_identifier() != file_identifier)
        throw Failure(shown_file_name(file_name) + QString::fromUtf8(not_a_signal_file));
    for (int s = 1; s <= signal_file_values; ++s) {
        const QByteArrayView text = reader.read_string();
        const auto value = reader.string_well_formed() ? value_of(text) : std::nullopt;
        if (!value)
            throw Failure(QString::fromUtf8(messages::not_an_integer).arg(reader.string_text()));
        data[s] = static_cast<std::uint8_t>(*value);
    }
    reader.close();
}
