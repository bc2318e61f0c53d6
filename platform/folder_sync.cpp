/*
 * Opens the folder read-only and fsyncs it; when the folder cannot be opened, nothing is done.
 */
#include "platform/folder_sync.h"

#include <fcntl.h>
#include <unistd.h>

void sync_folder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}
