/*
 * Keeps the program's argument list in a file-level QStringList and picks this program's own
 * options out of such a list: --demo, and --decoder with its value either as the next argument or
 * joined by "=". The option queries skip index 0, the program name.
 */
#include "shell/command_line.h"

#include "platform/file_name.h"

namespace {
QStringList program_command_line;
}

QStringList command_line_from(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << file_name_from_bytes(argv[i]);
    return arguments;
}

void set_command_line(const QStringList& arguments)
{
    program_command_line = arguments;
}

const QStringList& command_line()
{
    return program_command_line;
}

bool has_demo_option(const QStringList& arguments)
{
    // Only exact "--demo" matches; "--demo=x" does not count.
    return arguments.mid(1).contains(demo_option);
}

QString first_argument(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == decoder_option)
            ++i;  // and its value
        else if (arguments[i] != demo_option && !arguments[i].startsWith(decoder_option + QLatin1Char('=')))
            return arguments[i];
    }
    return QString();
}

QStringList decoder_options(const QStringList& arguments)
{
    QStringList values;
    const QString joined = decoder_option + QLatin1Char('=');
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        // A lone --decoder as the last argument adds no value.
        if (arguments[i] == decoder_option && i + 1 < arguments.size())
            values << arguments[++i];
        else if (arguments[i].startsWith(joined))
            values << arguments[i].mid(joined.size());
    }
    return values;
}

QString file_extension(const QString& path)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        const QChar c = path[i];
        if (c == QLatin1Char('.'))
            return path.mid(i);
        // Example: "dir.d/file" returns empty because "/" is met before the dot; "a.tar.gz"
        // returns ".gz".
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':'))
            break;
    }
    return QString();
}
