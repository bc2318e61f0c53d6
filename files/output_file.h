#pragma once
// Where every file the program writes goes (a signal file's save, a burst in
// another tool's format, a capture streamed to disk), by one policy:
//
// - "-" is standard output, written as it is.
// - A new file, or a regular file of ours with no other name, is written
//   under a temporary name beside it and renamed over it by commit(): until
//   then the earlier file stays whole, and an uncommitted one is removed.
// - A regular file with other names (hard links), of another owner or of a
//   group the new file cannot have, or in a folder where no file can be made,
//   is written in place (cut to length 0 first): replacing it would change
//   what the user owns.
// - Devices, FIFOs and sockets are written as they are; a FIFO is opened
//   without waiting, so one without a reader fails at once.
// - Symbolic links are written through to the file they name.
//
// A target that cannot be written (a folder, no permission, a missing
// folder) fails with the create text ("Datei "X" kann nicht erstellt
// werden. ...") before anything is written.
#include "files/replacement_file.h"
#include "files/unique_fd.h"

#include <QString>

#include <optional>

class OutputFile {
public:
    // Throws Failure.
    explicit OutputFile(const QString& path);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes a replacement that was not committed.
    ~OutputFile();

    int fd() const { return fd_; }
    // How failure texts name the target: its absolute name, or "Standardausgabe".
    const QString& shown_name() const { return shown_name_; }
    // Whether an unfinished write leaves nothing behind (a replacement).
    bool removed_unless_committed() const { return replacement_.has_value(); }

    // Ends the file: a regular file reaches the disk, is closed and, as a
    // replacement, takes the target's name. Throws Failure ("Stream-
    // Schreibfehler" when the data cannot reach the disk).
    void commit();

private:
    void open_target(const QByteArray& target);

    QString shown_name_;
    std::optional<ReplacementFile> replacement_;
    UniqueFd direct_;
    bool direct_is_regular_ = false;
    int fd_ = -1;
};
