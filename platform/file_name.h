#pragma once
// File names are bytes on Linux, texts in the program. A name is taken into
// a text as UTF-8, each byte that is no part of valid UTF-8 kept as the lone
// surrogate U+DC80..U+DCFF, so that the text gives back exactly the bytes it
// came from (QFile::decodeName would put U+FFFD in their place and lose them).
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

QString file_name_from_bytes(QByteArrayView bytes);
// The bytes of a name: those kept from file_name_from_bytes as they were,
// the rest as UTF-8 (for every valid text the same as QFile::encodeName).
QByteArray file_name_bytes(const QString& name);
// The name as the user is shown it: kept bytes appear as U+FFFD.
QString shown_file_name(const QString& name);
