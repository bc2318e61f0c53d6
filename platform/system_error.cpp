/*
 * Turns an errno value into a German text for failure messages: a fixed table covers common codes,
 * and any other code falls back to the system's strerror_r text in the local encoding. Both kinds
 * lose trailing spaces, line breaks and periods. absolute_file_name resolves a name against the
 * current folder.
 */
#include "platform/system_error.h"

#include <QDir>

#include <cerrno>
#include <cstring>

namespace {

// Returns nullptr for codes not listed, which sends system_error_text to strerror_r.
const char* german_text(int errnum)
{
    switch (errnum) {
    case ENOENT: return "Die angegebene Datei oder ein Ordner im Pfad ist nicht vorhanden";
    case EACCES: return "Keine Zugriffsberechtigung für die Datei oder den Ordner";
    case EPERM: return "Der Vorgang ist nicht zulässig";
    case ENOSPC: return "Auf dem Datenträger ist nicht genügend Speicherplatz frei";
    case EDQUOT: return "Das Speicherkontingent auf dem Datenträger ist erschöpft";
    case EFBIG: return "Die Datei ist zu groß";
    case EISDIR: return "Der angegebene Name bezeichnet einen Ordner";
    case ENOTDIR: return "Ein Teil des Pfades ist kein Ordner";
    case EROFS: return "Der Datenträger ist schreibgeschützt";
    case EEXIST: return "Die Datei ist bereits vorhanden";
    case ENOTEMPTY: return "Der Ordner ist nicht leer";
    case EBUSY: return "Die Datei oder das Gerät ist gerade belegt";
    case ETXTBSY: return "Die Programmdatei wird gerade ausgeführt";
    case EIO: return "Beim Lesen oder Schreiben des Geräts ist ein Fehler aufgetreten";
    case ENAMETOOLONG: return "Der Dateiname oder Pfad ist zu lang";
    case EMFILE: return "Das Programm hat zu viele Dateien geöffnet";
    case ENFILE: return "Im System sind zu viele Dateien geöffnet";
    case ELOOP: return "Der Pfad enthält zu viele symbolische Verknüpfungen";
    case EXDEV: return "Die Datei kann nicht auf einen anderen Datenträger verschoben werden";
    case ENXIO: return "Das Gerät ist nicht bereit";
    case ENODEV: return "Das Gerät ist nicht vorhanden";
    case ENOMEM: return "Nicht genügend Arbeitsspeicher verfügbar";
    case EINVAL: return "Der Parameter ist ungültig";
    case EAGAIN: return "Die Ressource ist vorübergehend nicht verfügbar";
    case ESTALE: return "Die Datei auf dem Netzlaufwerk ist nicht mehr erreichbar";
    case EFAULT: return "Ungültige Speicheradresse";
    default: return nullptr;
    }
}

// Trims only at the end: "abc. \n" becomes "abc", while periods inside the text stay.
QString without_trailing_marks(QString text)
{
    qsizetype end = text.size();
    while (end > 0) {
        const QChar c = text.at(end - 1);
        if (c != u' ' && c != u'\n' && c != u'\r' && c != u'.')
            break;
        --end;
    }
    text.truncate(end);
    return text;
}

}  // namespace

QString system_error_text(int errnum)
{
    if (const char* text = german_text(errnum))
        return without_trailing_marks(QString::fromUtf8(text));
    char buffer[256];
    // The GNU form returns the text, not always in the buffer.
    const char* text = strerror_r(errnum, buffer, sizeof buffer);
    return without_trailing_marks(QString::fromLocal8Bit(text));
}

QString absolute_file_name(const QString& name)
{
    // absoluteFilePath keeps absolute names and joins relative ones to the current folder;
    // cleanPath then drops "." and ".." segments and doubled slashes, so "a/../b" in /home gives
    // /home/b.
    return QDir::cleanPath(QDir::current().absoluteFilePath(name));
}
