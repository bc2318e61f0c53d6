/*
 * Cuts a byte text at a delimiter by scanning forward with indexOf; once the limit's last piece is
 * reached or no delimiter remains, the rest becomes one final piece.
 */
#include "update/split.h"

TSTringdynarray Split(QByteArrayView delimiter, QByteArrayView text, int limit)
{
    TSTringdynarray pieces;
    if (text.isEmpty() || limit < 0)
        return pieces;
    if (delimiter.isEmpty()) {
        pieces.append(text.toByteArray());
        return pieces;
    }
    qsizetype position = 0;
    while (position < text.size()) {
        const qsizetype found = text.indexOf(delimiter, position);
        const bool last = found < 0 || (limit > 0 && pieces.size() == limit - 1);
        const qsizetype end = last ? text.size() : found;
        pieces.append(text.sliced(position, end - position).toByteArray());
        position = last ? text.size() : found + delimiter.size();
    }
    return pieces;
}
