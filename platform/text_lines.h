#pragma once
// Lines of a text whose lines end at CR LF, a lone CR or a lone LF, each
// without its end. A final line end starts no further line.
#include <QList>

template <typename Text>
auto text_lines(const Text& text) -> QList<decltype(text.sliced(0, 0))>
{
    QList<decltype(text.sliced(0, 0))> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        lines.append(text.sliced(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.sliced(start));
    return lines;
}
