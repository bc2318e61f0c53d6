#pragma once
// Cutting a text into pieces at a delimiter, as the version texts are read.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>

using TSTringdynarray = QList<QByteArray>;

// Pieces of text between occurrences of delimiter. An empty text or a
// negative limit gives no pieces; an empty delimiter gives the whole text as
// one piece. A positive limit caps the number of pieces, the last one taking
// the rest of the text, delimiters included; 0 means no limit. A delimiter at
// the very end makes no trailing empty piece.
TSTringdynarray Split(QByteArrayView delimiter, QByteArrayView text, int limit);
