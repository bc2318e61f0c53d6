/*
 * Opens a path for reading without waiting, accepts only a regular file per fstat, and then makes
 * reads block again.
 */
#include "files/ordinary_file.h"

#include "files/replacement_file.h"
#include "platform/failure.h"
#include "platform/file_name.h"
#include "platform/messages.h"
#include "platform/system_error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

UniqueFd open_ordinary_file(const QString& path)
{
    UniqueFd file(::open(file_name_bytes(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    QString reason;
    struct stat status {};
    // errno comes from the open or, when that worked, from fstat.
    if (!file || ::fstat(file.get(), &status) != 0)
        reason = system_error_text(errno);
    else if (S_ISDIR(status.st_mode))
        reason = system_error_text(EISDIR);
    else if (!S_ISREG(status.st_mode))
        reason = QStringLiteral("Der angegebene Name bezeichnet keine gewöhnliche Datei");
    if (!reason.isEmpty())
        throw Failure(QString::fromUtf8(messages::cannot_open_file).arg(shown_file_name(absolute_file_name(path)), reason));
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    return file;
}
