#include "platform/file_name.h"

namespace {

constexpr char16_t kept_byte_first = 0xDC80;
constexpr char16_t kept_byte_last = 0xDCFF;

// The length of the valid UTF-8 sequence at p (end excluded), or 0: no
// overlong forms, no surrogates, nothing above U+10FFFF.
int utf8_sequence_length(const unsigned char* p, const unsigned char* end)
{
    const unsigned char lead = *p;
    if (lead < 0x80)
        return 1;
    int length = 0;
    unsigned char second_min = 0x80, second_max = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            second_min = 0xA0;
        if (lead == 0xED)
            second_max = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            second_min = 0x90;
        if (lead == 0xF4)
            second_max = 0x8F;
    }
    if (length == 0 || end - p < length || p[1] < second_min || p[1] > second_max)
        return 0;
    for (int i = 2; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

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
