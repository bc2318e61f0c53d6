#include "files/signal_file.h"

#include "files/ordinary_file.h"
#include "files/replacement_file.h"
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

// Opens without waiting: a pipe with nobody at its other end fails at once
// (or, read, is refused below) instead of blocking the window. The flag is
// cleared again, so that reads and writes wait as usual.
UniqueFd open_without_waiting(const QByteArray& path, int flags)
{
    UniqueFd file(::open(path.constData(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file)
        ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    return file;
}

// Writes into the open file itself, cutting a regular file to length 0 first.
void save_in_place(std::span<const std::uint8_t> data, UniqueFd file, const struct stat& status,
                   const QString& shown_name, int buffer_size)
{
    const bool regular = S_ISREG(status.st_mode);
    if (regular && ::ftruncate(file.get(), 0) != 0)
        throw Failure(create_failure_text(shown_name, errno));
    write_signal_stream(file.get(), data, buffer_size);
    if ((regular && ::fsync(file.get()) != 0) || file.close() != 0)
        throw Failure(QString::fromUtf8(messages::stream_write_error));
}

}  // namespace

// A save replaces the earlier file by a complete new one where it can, so
// that a failed save leaves the earlier file whole. It writes into the
// earlier file instead where replacing is impossible (no new file can be
// made in its folder) or would change what the user owns: devices and
// pipes, a file with other names (hard links), a file of another owner or of
// a group the new file cannot have.
void save_signal_file(std::span<const std::uint8_t> data, const QString& file_name, int buffer_size)
{
    require_positions(data.size());
    const QString shown_name = shown_file_name(absolute_file_name(file_name));
    const QByteArray path = replacement_target(file_name);

    // A file that cannot be written in place is not replaced either.
    UniqueFd earlier = open_without_waiting(path, O_WRONLY);
    if (!earlier) {
        if (errno != ENOENT)
            throw Failure(create_failure_text(shown_name, errno));
        ReplacementFile file(path, shown_name);
        if (!file.created())
            throw Failure(create_failure_text(shown_name, file.error()));
        write_signal_stream(file.fd(), data, buffer_size);
        return file.commit();
    }

    struct stat status {};
    if (::fstat(earlier.get(), &status) != 0)
        throw Failure(create_failure_text(shown_name, errno));
    if (S_ISREG(status.st_mode) && status.st_nlink == 1 && status.st_uid == ::geteuid()) {
        ReplacementFile file(path, shown_name);
        if (file.created() && file.take_over(status)) {
            earlier.reset();
            write_signal_stream(file.fd(), data, buffer_size);
            return file.commit();
        }
    }
    save_in_place(data, std::move(earlier), status, shown_name, buffer_size);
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
