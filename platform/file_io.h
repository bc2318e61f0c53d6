#pragma once
// Reads and writes on a descriptor that a signal cannot cut short, and new
// files under a temporary name: the one way every folder does them.
#include <QByteArray>

#include <cstddef>
#include <sys/types.h>

// One read(2), repeated while a signal interrupts it: the bytes read, 0 at
// the end, -1 with errno set.
ssize_t read_some(int fd, void* buffer, std::size_t size);

// Writes all `size` bytes, as many write(2)s as it takes. False with errno
// set when one fails; a write that takes nothing (a full device) is ENOSPC.
bool write_all(int fd, const void* data, std::size_t size);

// A new file `folder`/`prefix` + six random letters or digits + `suffix`,
// created with O_EXCL (nobody can have prepared it) and close-on-exec, with
// permission bits `mode` (less the umask). The descriptor, `name` set to the
// path; -1 with errno when the folder refuses.
int create_temporary_file(const QByteArray& folder, const QByteArray& prefix, const QByteArray& suffix,
                          mode_t mode, QByteArray& name);
