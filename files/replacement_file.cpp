#include "files/replacement_file.h"

#include "platform/failure.h"
#include "platform/file_io.h"
#include "platform/file_name.h"
#include "platform/folder_sync.h"
#include "platform/messages.h"
#include "platform/system_error.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray folder_of(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// A fresh name in the target's folder; short, so that a long target name
// cannot make it too long.
UniqueFd create_temporary(const QByteArray& folder, QByteArray& name)
{
    return UniqueFd(create_temporary_file(folder, ".zv-save-", ".tmp", 0666, name));
}

[[noreturn]] void fail_write()
{
    throw Failure(QString::fromUtf8(messages::stream_write_error));
}

}  // namespace

QString create_failure_text(const QString& shown_name, int errnum)
{
    return QString::fromUtf8(messages::cannot_create_file).arg(shown_name, system_error_text(errnum));
}

ReplacementFile::ReplacementFile(const QByteArray& target, const QString& shown_name)
    : target_(target)
    , shown_name_(shown_name)
{
    file_ = create_temporary(folder_of(target_), temporary_);
    if (!file_) {
        error_ = errno;
        temporary_.clear();
    }
}

ReplacementFile::~ReplacementFile()
{
    if (!temporary_.isEmpty()) {
        file_.reset();
        ::unlink(temporary_.constData());
    }
}

bool ReplacementFile::take_over(const struct stat& replaced)
{
    struct stat own {};
    if (::fstat(file_.get(), &own) != 0)
        return false;
    if (own.st_gid != replaced.st_gid && ::fchown(file_.get(), static_cast<uid_t>(-1), replaced.st_gid) != 0)
        return false;
    // After the group: changing it may clear the set-group-ID bit.
    ::fchmod(file_.get(), replaced.st_mode & 07777);
    return true;
}

void ReplacementFile::commit()
{
    if (::fsync(file_.get()) != 0)
        fail_write();
    if (file_.close() != 0)
        fail_write();
    if (::rename(temporary_.constData(), target_.constData()) != 0)
        throw Failure(create_failure_text(shown_name_, errno));
    temporary_.clear();
    sync_folder(folder_of(target_));
}

// A relative link target counts from the link's folder, as the system reads it.
// Only links to regular files (or to nothing yet) are followed by hand: a
// device, pipe or socket is written in place through its name, and the
// system's own links such as /dev/stdout -> /proc/self/fd/1 -> "pipe:[..]"
// name no path that could be followed.
QByteArray replacement_target(const QString& file_name)
{
    QByteArray path = file_name_bytes(absolute_file_name(file_name));
    struct stat followed {};
    if (::stat(path.constData(), &followed) == 0 && !S_ISREG(followed.st_mode))
        return path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat status {};
        if (::lstat(path.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
            break;
        char link[PATH_MAX];
        const ssize_t length = ::readlink(path.constData(), link, sizeof link);
        if (length <= 0 || length == ssize_t(sizeof link))
            break;
        const QByteArray target(link, length);
        path = target.startsWith('/') ? target : path.left(path.lastIndexOf('/') + 1) + target;
    }
    return path;
}
