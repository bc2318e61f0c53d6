#pragma once
// The info command's report: every channel's figures as text or as JSON.
#include "files/interchange.h"

#include <QByteArray>
#include <QString>

#include "measurements.h"

#include <array>
#include <cstdint>

// What the report tells: the file's names and rate, the samples measured
// and each channel's figures.
struct InfoFigures {
    QStringList names;
    double rate_hz = 0;
    std::int64_t samples = 0;
    std::int64_t first = 0;  // the first sample measured (--from)
    std::int64_t file_samples = 0;  // all of the file's; -1: not read to its end
    std::array<ChannelFigures, 8> channels;
};

InfoFigures figures_of(const Burst& burst);

QString info_text(const QString& shown_name, const InfoFigures& figures);
QByteArray info_json(const QString& shown_name, const InfoFigures& figures);
QString info_text(const QString& shown_name, const Burst& burst);
QByteArray info_json(const QString& shown_name, const Burst& burst);
