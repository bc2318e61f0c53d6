#pragma once
// Points QDir::tempPath() at a folder of its own for the object's lifetime,
// and counts the files this process holds open there, those without a name
// (O_TMPFILE, unlinked) included.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <dirent.h>
#include <unistd.h>

class OwnTempPath {
public:
    OwnTempPath() : previous_(qgetenv("TMPDIR")), had_previous_(qEnvironmentVariableIsSet("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(folder_.path()));
    }
    ~OwnTempPath()
    {
        if (had_previous_)
            qputenv("TMPDIR", previous_);
        else
            qunsetenv("TMPDIR");
    }
    OwnTempPath(const OwnTempPath&) = delete;
    OwnTempPath& operator=(const OwnTempPath&) = delete;

    QString path() const { return QDir(folder_.path()).canonicalPath(); }

    int files_open() const
    {
        const QByteArray inside = QFile::encodeName(path()) + '/';
        int count = 0;
        DIR* fds = ::opendir("/proc/self/fd");
        if (!fds)
            return -1;
        while (const dirent* entry = ::readdir(fds)) {
            char target[4096];
            const QByteArray link = QByteArray("/proc/self/fd/") + entry->d_name;
            const ssize_t length = ::readlink(link.constData(), target, sizeof target);
            if (length > 0 && QByteArray(target, length).startsWith(inside))
                ++count;
        }
        ::closedir(fds);
        return count;
    }

private:
    QTemporaryDir folder_;
    QByteArray previous_;
    bool had_previous_;
};
