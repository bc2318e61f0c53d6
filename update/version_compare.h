#pragma once
// Reading the version file and deciding whether it names a newer release.
#include <QByteArray>
#include <QByteArrayView>

// The line at `index` (from 0) of a text whose lines end at CR LF, a lone CR
// or a lone LF; the line exactly as it stands, without its end. A missing
// line is empty.
QByteArray text_line(QByteArrayView text, int index);

// Whether new_version names a newer release than current_version. Both are
// read as four parts split at "."; a missing part is empty text. The first
// three parts are compared in order, the new one converted before the
// current one: a smaller new part means "not newer". Then the fourth part
// must be strictly greater. Parts after a deciding comparison are never
// converted. Throws Failure("'<part>' ist kein gültiger Integerwert").
bool is_newer_release(QByteArrayView current_version, QByteArrayView new_version);
