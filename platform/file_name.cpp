/*
 * Converts between file name bytes and texts: file_name_from_bytes copies runs of valid UTF-8 in
 * one piece and maps each byte that starts no valid sequence to U+DC00 plus that byte.
 * file_name_bytes reverses the mapping, and shown_file_name puts U+FFFD in place of the same
 * units. is_kept_byte decides, for both, which units count as kept bytes.
 */
#include "platform/file_name.h"

#include "platform/utf8.h"

namespace {

constexpr char16_t kept_byte_first = 0xDC80;
constexpr char16_t kept_byte_last = 0xDCFF;


// A unit in U+DC80..U+DCFF right after a high surrogate is the second half of a real pair, so it
// is not a kept byte.
bool is_kept_byte(const QString& text, qsizetype i)
{
    const char16_t unit = text[i].unicode();
    return unit >= kept_byte_first && unit <= kept_byte_last && (i == 0 || !text[i - 1].isHighSurrogate());
}

}  // namespace

QString file_name_from_bytes(QByteArrayView bytes)
{
    QString name;
    name.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* end = p + bytes.size();
    const unsigned char* run = p;  // start of valid UTF-8 not yet added
    while (p < end) {
        const int length = utf8_sequence_length(p, end);
        if (length > 0) {
            p += length;
            continue;
        }
        // Flushes the valid run before the bad byte, then stores the byte itself: 0xFF becomes
        // U+DCFF, and the next run starts after it.
        name += QString::fromUtf8(reinterpret_cast<const char*>(run), p - run);
        name += QChar(char16_t(0xDC00 + *p));
        run = ++p;
    }
    name += QString::fromUtf8(reinterpret_cast<const char*>(run), end - run);
    return name;
}

QByteArray file_name_bytes(const QString& name)
{
    QByteArray bytes;
    qsizetype run = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (!is_kept_byte(name, i))
            continue;
        bytes += QStringView(name).mid(run, i - run).toUtf8();
        // Undoes that mapping: U+DCFF gives the byte 0xFF.
        bytes += static_cast<char>(name[i].unicode() - 0xDC00);
        run = i + 1;
    }
    bytes += QStringView(name).mid(run).toUtf8();
    return bytes;
}

QString shown_file_name(const QString& name)
{
    QString shown = name;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (is_kept_byte(shown, i))
            shown[i] = QChar::ReplacementCharacter;
    }
    return shown;
}
