/*
 * Wraps read(2), write(2) and open(2) so that EINTR restarts the call, partial writes continue
 * until done, and temporary names are tried until one can be created exclusively.
 */
#include "platform/file_io.h"

#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

ssize_t read_some(int fd, void* buffer, std::size_t size)
{
    ssize_t got;
    do {
        got = ::read(fd, buffer, size);
    } while (got < 0 && errno == EINTR);
    return got;
}

bool write_all(int fd, const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A zero-byte write would loop forever, so it ends the loop and is reported as ENOSPC.
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

int create_temporary_file(const QByteArray& folder, const QByteArray& prefix, const QByteArray& suffix,
                          mode_t mode, QByteArray& name)
{
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Each try draws six characters from the 62 in letters; a name that already exists only leads
    // to another try, at most 100.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray random(6, '\0');
        for (char& c : random)
            c = letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
        name = folder + '/' + prefix + random + suffix;
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        // Any error other than EEXIST, such as a missing folder, is returned at once with errno
        // set.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;  // errno is EEXIST
}
