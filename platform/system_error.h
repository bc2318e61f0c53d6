#pragma once
// The operating system's side of file failures, as the user is shown them.
#include <QString>

// The description of an errno value: German for the common file errors, the
// C library's text otherwise; never ends in a blank, line break or full stop.
QString system_error_text(int errnum);

// The name resolved against the current folder, with "." and ".." folded
// away; symbolic links stay as they are.
QString absolute_file_name(const QString& name);
