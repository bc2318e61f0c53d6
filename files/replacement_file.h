#pragma once
// A new file written beside the file it is to replace, under a temporary
// name, and renamed over it only when complete; removed if never committed.
#include "files/unique_fd.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

class ReplacementFile {
public:
    // target: the path to replace in the end (links already followed).
    // shown_name: the name that failure texts give. mode: the permissions of
    // the file being replaced, or -1 for a new file.
    ReplacementFile(const QString& target, const QString& shown_name, int mode);
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();

    int fd() const { return file_.get(); }
    // Flushes to disk, closes and renames over the target. Throws Failure.
    void commit();

private:
    QByteArray target_;
    QByteArray temporary_;
    QString shown_name_;
    UniqueFd file_;
};

// The create failure text for shown_name and errno value errnum.
QString create_failure_text(const QString& shown_name, int errnum);
