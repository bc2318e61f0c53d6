#pragma once
// A new file written beside the file it is to replace, under a temporary
// name, and renamed over it only when complete; removed if never committed.
#include "files/unique_fd.h"

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

class ReplacementFile {
public:
    // target: the path to replace in the end (links already followed).
    // shown_name: the name that failure texts give. Makes the temporary file
    // beside the target; created() tells whether that worked, error() why not.
    ReplacementFile(const QByteArray& target, const QString& shown_name);
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();

    bool created() const { return bool(file_); }
    int error() const { return error_; }
    // Gives the new file the permissions and the group of the file it is to
    // replace; false when it cannot have that group (the user is no member).
    bool take_over(const struct stat& replaced);

    int fd() const { return file_.get(); }
    // Flushes to disk, closes and renames over the target. Throws Failure.
    void commit();

private:
    QByteArray target_;
    QByteArray temporary_;
    QString shown_name_;
    UniqueFd file_;
    int error_ = 0;
};

// The create failure text for shown_name and errno value errnum.
QString create_failure_text(const QString& shown_name, int errnum);

// Where a save of file_name finally lands: symbolic links are followed, so
// that saving through a link replaces the file it points to, not the link.
QByteArray replacement_target(const QString& file_name);
