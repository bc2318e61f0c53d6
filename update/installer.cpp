#include "update/installer.h"

#include "platform/failure.h"
#include "platform/file_io.h"
#include "platform/folder_sync.h"
#include "platform/messages.h"
#include "platform/system_error.h"

#include <QDir>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr char temporary_prefix[] = ".Zelvorant-update-";

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// A new file in the folder for the update's own use: O_EXCL, mode 0600, so
// nobody else can have prepared it or run it. Its descriptor and its name, or
// -1 and errno.
// Its name carries the process id, so that a later start can tell whether the
// update that made it still runs.
int create_temporary(const QString& folder, QByteArray& name)
{
    return create_temporary_file(native(folder), temporary_prefix + QByteArray::number(::getpid()) + '-', {}, 0600,
                                 name);
}

// The process named by a temporary file's name, or 0 when the name is not
// one of ours: prefix, a decimal id without leading zero, "-", six letters or
// digits as create_temporary_file makes them.
pid_t temporary_owner(QByteArrayView name)
{
    if (!name.startsWith(temporary_prefix))
        return 0;
    name = name.sliced(sizeof temporary_prefix - 1);
    const qsizetype dash = name.indexOf('-');
    if (dash < 1 || dash > 9 || name[0] == '0' || name.size() - dash - 1 != 6)
        return 0;
    pid_t pid = 0;
    for (const char c : name.first(dash)) {
        if (c < '0' || c > '9')
            return 0;
        pid = pid * 10 + (c - '0');
    }
    for (const char c : name.sliced(dash + 1)) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return 0;
    }
    return pid;
}

// Where the file system or its rules refuse a second name (no hard links at
// all, protected_hardlinks and a program file of another user, too many links).
bool second_name_refused(int error)
{
    return error == EPERM || error == EXDEV || error == EOPNOTSUPP /* also ENOTSUP */ || error == EMLINK;
}

bool copy_contents(int from, int to)
{
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t got = read_some(from, buffer.data(), buffer.size());
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!write_all(to, buffer.data(), static_cast<std::size_t>(got)))
            return false;
    }
}

// "old" as a full copy of the program file, with its permission bits. It is
// written under a temporary name, synced, and renamed to "old" without
// replacing anything, so "old" appears complete or not at all. 0 or errno.
int copy_to_new_name(const QByteArray& from, const QByteArray& to, const QString& folder)
{
    const int source = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return errno;
    QByteArray temporary;
    const int target = create_temporary(folder, temporary);
    if (target < 0) {
        const int error = errno;
        ::close(source);
        return error;
    }
    struct stat status {};
    int error = 0;
    if (::fstat(source, &status) != 0 || !copy_contents(source, target) ||
        ::fchmod(target, status.st_mode & 0777) != 0 || ::fsync(target) != 0)
        error = errno != 0 ? errno : EIO;
    ::close(source);
    if (::close(target) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0)
        error = errno;
    if (error != 0)
        ::unlink(temporary.constData());
    return error;
}

}  // namespace

Installation::Installation(const QString& program_folder) : folder_(QDir::cleanPath(program_folder)) {}

Installation::~Installation()
{
    abandon();
}

QString Installation::program_path() const
{
    return folder_ + u'/' + QLatin1String(program_file_name);
}

QString Installation::old_path() const
{
    return folder_ + u'/' + QLatin1String(old_program_file_name);
}

bool Installation::folder_writable() const
{
    return ::faccessat(AT_FDCWD, native(folder_).constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

void Installation::begin()
{
    const auto cannot_create = [this](int error) {
        return Failure(QString(messages::cannot_create_file).arg(program_path(), system_error_text(error)));
    };
    const QByteArray program = native(program_path());
    const QByteArray old = native(old_path());
    if (::link(program.constData(), old.constData()) != 0) {
        const int error = errno;
        if (!second_name_refused(error))
            throw cannot_create(error);
        if (const int copy_error = copy_to_new_name(program, old, folder_); copy_error != 0)
            throw cannot_create(copy_error);
        sync_folder(native(folder_));
    }
    made_old_ = true;

    QByteArray name;
    const int fd = create_temporary(folder_, name);
    if (fd < 0) {
        const int error = errno;
        abandon();
        throw cannot_create(error);
    }
    download_path_ = QFile::decodeName(name);
    if (!download_.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        abandon();
        throw cannot_create(EIO);
    }
}

void Installation::finish_download()
{
    if (!download_.flush() || ::fsync(download_.handle()) != 0 || download_.error() != QFileDevice::NoError)
        throw Failure(messages::stream_write_error);
}

void Installation::put_in_place()
{
    const auto refuse = [this](const QString& reason) {
        abandon();
        return Failure(QString(messages::cannot_create_file).arg(program_path(), reason));
    };
    const QByteArray temporary = native(download_path_);
    struct stat written {};
    struct stat named {};
    const int fd = download_.isOpen() ? download_.handle() : -1;
    if (::fchmod(fd, 0755) != 0 || ::fstat(fd, &written) != 0 || ::lstat(temporary.constData(), &named) != 0)
        throw refuse(system_error_text(errno));
    // The name is all a rename can take: it must still lead to the file that
    // was written and checked.
    if (named.st_dev != written.st_dev || named.st_ino != written.st_ino)
        throw refuse(QStringLiteral("Die heruntergeladene Datei wurde während der Installation ersetzt"));
    if (::rename(temporary.constData(), native(program_path()).constData()) != 0)
        throw refuse(system_error_text(errno));
    download_.close();
    placed_ = true;
    sync_folder(native(folder_));
}

void Installation::abandon()
{
    if (placed_)
        return;
    if (download_.isOpen())
        download_.close();
    if (!download_path_.isEmpty()) {
        ::unlink(native(download_path_).constData());
        download_path_.clear();
    }
    if (made_old_) {
        ::unlink(native(old_path()).constData());
        made_old_ = false;
    }
}

pid_t start_detached(const QString& program, const QStringList& arguments)
{
    std::vector<QByteArray> texts{native(program)};
    for (const QString& argument : arguments)
        texts.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0)
        return -1;
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int result = posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    return result == 0 ? pid : -1;
}

void remove_old_program(const QString& program_folder)
{
    ::unlink(native(QDir::cleanPath(program_folder) + u'/' + QLatin1String(old_program_file_name)).constData());
}

void remove_stale_update_files(const QString& program_folder)
{
    DIR* folder = ::opendir(native(QDir::cleanPath(program_folder)).constData());
    if (folder == nullptr)
        return;
    const int folder_fd = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        const pid_t owner = temporary_owner(entry->d_name);
        if (owner <= 0)
            continue;
        struct stat status {};
        if (::fstatat(folder_fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
            status.st_uid != ::geteuid())
            continue;
        // EPERM: the process runs, under another user.
        if (::kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        ::unlinkat(folder_fd, entry->d_name, 0);
    }
    ::closedir(folder);
}
