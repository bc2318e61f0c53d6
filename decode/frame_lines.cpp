#include "decode/frame_lines.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace decode {

namespace {

// Seconds to the nanosecond, without trailing zeros: "0.000304", "12".
QByteArray seconds(std::int64_t samples, double rate_hz)
{
    QByteArray text = QByteArray::number(double(samples) / rate_hz, 'f', 9);
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    return text;
}

// A number up to 64 bits, hex text ("0x...") past them.
QByteArray number_text(const FrameValue& value)
{
    if (!value.present())
        return {};
    if (value.bits > 64)
        return "0x" + value.hex().toLatin1();
    return QByteArray::number(quint64(value.number));
}

QJsonValue json_value(const FrameValue& value)
{
    if (value.bits > 64)
        return QStringLiteral("0x") + value.hex();
    // Exact in a double up to 2^53; beyond, the hex text keeps every bit.
    if (value.number >= (std::uint64_t(1) << 53))
        return QStringLiteral("0x") + value.hex();
    return double(value.number);
}

QByteArray csv_field(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')))
        return text.toUtf8();
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return '"' + quoted.toUtf8() + '"';
}

// "48 'H'", "MOSI 9F MISO 00", "33 Read ROM".
QString shown_value(const Frame& frame)
{
    QString text;
    if (frame.mosi.present())
        text += QStringLiteral("MOSI ") + frame.mosi.hex();
    if (frame.miso.present())
        text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + QStringLiteral("MISO ") + frame.miso.hex();
    if (frame.value.present()) {
        text += frame.value.hex();
        if (frame.value.bits <= 8 && frame.value.number >= 0x20 && frame.value.number < 0x7f)
            text += QStringLiteral(" '%1'").arg(QChar(char16_t(frame.value.number)));
    }
    if (!frame.text.isEmpty())
        text += QLatin1Char(' ') + frame.text;
    return text;
}

}  // namespace

QByteArray frame_lines_header(FrameLines kind)
{
    switch (kind) {
    case FrameLines::Csv:
        return "decoder,role,type,start_sample,end_sample,start_time,duration,value,mosi,miso,error\n";
    case FrameLines::Text:
        return QStringLiteral("%1 %2  %3 %4 %5 %6\n")
            .arg(QStringLiteral("Zeit [s]"), -14)
            .arg(QStringLiteral("Sample"), 12)
            .arg(QStringLiteral("Dekoder"), -8)
            .arg(QStringLiteral("Rolle"), -5)
            .arg(QStringLiteral("Art"), -14)
            .arg(QStringLiteral("Wert"))
            .toUtf8();
    case FrameLines::Jsonl:
        return {};
    }
    return {};
}

QByteArray frame_line(FrameLines kind, const Frame& frame, double rate_hz)
{
    switch (kind) {
    case FrameLines::Csv:
        return QByteArray(frame.decoder) + ',' + frame.role + ',' + frame_type_name(frame.type) + ','
               + QByteArray::number(qint64(frame.start)) + ',' + QByteArray::number(qint64(frame.end)) + ','
               + seconds(frame.start, rate_hz) + ',' + seconds(frame.end - frame.start, rate_hz) + ','
               + number_text(frame.value) + ',' + number_text(frame.mosi) + ',' + number_text(frame.miso) + ','
               + csv_field(frame.error) + '\n';
    case FrameLines::Jsonl: {
        QJsonObject object{{QStringLiteral("decoder"), QString::fromLatin1(frame.decoder)},
                           {QStringLiteral("type"), QString::fromLatin1(frame_type_name(frame.type))},
                           {QStringLiteral("start"), double(frame.start)},
                           {QStringLiteral("end"), double(frame.end)}};
        if (*frame.role)
            object.insert(QStringLiteral("role"), QString::fromLatin1(frame.role));
        if (frame.value.present())
            object.insert(QStringLiteral("value"), json_value(frame.value));
        if (frame.mosi.present())
            object.insert(QStringLiteral("mosi"), json_value(frame.mosi));
        if (frame.miso.present())
            object.insert(QStringLiteral("miso"), json_value(frame.miso));
        if (!frame.text.isEmpty())
            object.insert(QStringLiteral("name"), frame.text);
        if (!frame.error.isEmpty())
            object.insert(QStringLiteral("error"), frame.error);
        return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    }
    case FrameLines::Text: {
        QString line = QStringLiteral("%1 %2  %3 %4 %5 %6")
                           .arg(QString::fromLatin1(seconds(frame.start, rate_hz)), -14)
                           .arg(frame.start, 12)
                           .arg(QString::fromLatin1(frame.decoder), -8)
                           .arg(QString::fromLatin1(frame.role), -5)
                           .arg(QString::fromLatin1(frame_type_name(frame.type)), -14)
                           .arg(shown_value(frame));
        if (!frame.error.isEmpty())
            line += QStringLiteral("  Fehler: ") + frame.error;
        return line.trimmed().toUtf8() + '\n';
    }
    }
    return {};
}

}  // namespace decode
