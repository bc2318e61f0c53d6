#pragma once
// The info command's report: every channel's figures as text or as JSON.
#include "files/interchange.h"

#include <QByteArray>
#include <QString>

QString info_text(const QString& shown_name, const Burst& burst);
QByteArray info_json(const QString& shown_name, const Burst& burst);
