#pragma once
// The start-up command line: options of our own are taken out, then the first
// remaining argument is the one the start-up timer looks at.
#include <QString>
#include <QStringList>

inline const QString demo_option = QStringLiteral("--demo");
// "--decoder DEKODER" (or "--decoder=DEKODER"), as often as wanted: the window
// opens the file decoded.
inline const QString decoder_option = QStringLiteral("--decoder");

// The arguments as the user typed them, program name first, each name's
// bytes kept (platform/file_name.h). Taken from argv before the application
// object exists: that takes Qt's own options (-style X, -reverse, ...) out.
QStringList command_line_from(int argc, char** argv);
// The program's command line, set once by the program entry; empty when
// the windows run without it (in tests).
void set_command_line(const QStringList& arguments);
const QStringList& command_line();

bool has_demo_option(const QStringList& arguments);
// The first argument after the program name that is not an option of ours
// (nor the value of one); empty when there is none.
QString first_argument(const QStringList& arguments);
// The values of every --decoder, in order.
QStringList decoder_options(const QStringList& arguments);
// The text from the last "." to the end, provided no path or drive delimiter
// follows it; otherwise empty.
QString file_extension(const QString& path);
