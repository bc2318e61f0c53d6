/*
 * Resolves where a write goes. "-" selects standard output. Any other path is resolved by
 * replacement_target(); open_target() then chooses a ReplacementFile renamed over the target by
 * commit(), or the existing descriptor written in place. fd_ names whichever was chosen.
 */
#include "files/output_file.h"

#include "platform/failure.h"
#include "platform/file_name.h"
#include "platform/messages.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens without waiting: a FIFO with nobody at its other end fails at once
// instead of blocking. The flag is cleared again, so that writes wait as usual.
UniqueFd open_without_waiting(const QByteArray& path)
{
    UniqueFd file(::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file)
        ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    return file;
}

bool replaceable(const struct stat& status)
{
    // Replaced only when regular, with a single link, and owned by the effective user.
    return S_ISREG(status.st_mode) && status.st_nlink == 1 && status.st_uid == ::geteuid();
}

}  // namespace

OutputFile::OutputFile(const QString& path)
{
    if (path == QLatin1String("-")) {
        shown_name_ = QStringLiteral("Standardausgabe");
        // Standard output sets neither replacement_ nor direct_, so commit() does nothing for it.
        fd_ = STDOUT_FILENO;
        return;
    }
    shown_name_ = shown_file_name(absolute_file_name(path));
    open_target(replacement_target(path));
}

OutputFile::~OutputFile() = default;

void OutputFile::open_target(const QByteArray& target)
{
    // A file that cannot be written in place is not replaced either.
    UniqueFd earlier = open_without_waiting(target);
    if (!earlier) {
        // Only a missing file leads to a new one; a folder, missing permission or missing folder
        // fails before anything is written.
        if (errno != ENOENT)
            throw Failure(create_failure_text(shown_name_, errno));
        replacement_.emplace(target, shown_name_);
        if (!replacement_->created()) {
            // The error is saved before reset(), which destroys the replacement holding it.
            const int error = replacement_->error();
            replacement_.reset();
            throw Failure(create_failure_text(shown_name_, error));
        }
        fd_ = replacement_->fd();
        return;
    }
    struct stat status {};
    if (::fstat(earlier.get(), &status) != 0)
        throw Failure(create_failure_text(shown_name_, errno));
    if (replaceable(status)) {
        replacement_.emplace(target, shown_name_);
        // If the new file cannot take the old one's group, the target is written in place instead;
        // the reset removes the unused temporary file.
        if (replacement_->created() && replacement_->take_over(status)) {
            fd_ = replacement_->fd();
            return;
        }
        replacement_.reset();
    }
    direct_is_regular_ = S_ISREG(status.st_mode);
    // Only a regular file is cut to length 0; devices and FIFOs are written as they are.
    if (direct_is_regular_ && ::ftruncate(earlier.get(), 0) != 0)
        throw Failure(create_failure_text(shown_name_, errno));
    direct_ = std::move(earlier);
    fd_ = direct_.get();
}

void OutputFile::commit()
{
    if (replacement_) {
        replacement_->commit();
        return;
    }
    // Only a regular file is synced; a failed close counts as a write error too.
    if (direct_ && ((direct_is_regular_ && ::fsync(direct_.get()) != 0) || direct_.close() != 0))
        throw Failure(QString::fromUtf8(messages::stream_write_error));
}
