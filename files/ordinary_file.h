#pragma once
// Opening a file to read it whole: only an ordinary file, and never in a way
// that waits (a pipe or a device could keep the caller waiting for ever).
#include "files/unique_fd.h"

#include <QString>

// Throws Failure with the open text ("Datei ... kann nicht geöffnet werden.")
// and the system's or our own German reason. The descriptor reads blocking.
UniqueFd open_ordinary_file(const QString& path);
