/*
 * Turns a command's option table into a QCommandLineParser and parses the arguments after the
 * command's name. Faults the parser would word in English are checked beforehand, so they are told
 * in German. After parsing, repeated non-repeatable options and the number of positional arguments
 * are checked. help_text formats the same table into the command's help, with every help text
 * starting at one column.
 */
#include "command_line.h"

#include "platform/file_name.h"

namespace {

// Help text starts at this column; option names of 28 characters or more get a line of their own.
constexpr int option_column = 28;

QStringList names_of(const OptionDefinition& option)
{
    QStringList names;
    if (option.short_name)
        names << QString::fromLatin1(option.short_name);
    names << QString::fromLatin1(option.name);
    return names;
}

QString dashed(const QString& name)
{
    // A one-letter name gets one dash, any longer name two.
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

const OptionDefinition* find_option(const CommandDefinition& definition, const QString& name)
{
    for (const OptionDefinition& option : definition.options) {
        if (names_of(option).contains(name))
            return &option;
    }
    return nullptr;
}

// The faults QCommandLineParser words in English, found before it runs so
// that they are told in German.
void check_values(const CommandDefinition& definition, const QStringList& arguments)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Everything after "--" is positional and left unchecked.
        if (argument == QStringLiteral("--"))
            return;
        // Positional arguments and a lone "-" are skipped.
        if (!argument.startsWith(QLatin1Char('-')) || argument == QStringLiteral("-"))
            continue;
        const bool is_long = argument.startsWith(QStringLiteral("--"));
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        // For "--rate=1M" equals is 6 and the name is "rate"; a short argument takes the rest
        // after its dash, so "-r" gives "r".
        const QString name = argument.mid(is_long ? 2 : 1, equals > 0 && is_long ? equals - 2 : -1);
        const OptionDefinition* option = find_option(definition, name);
        // Unknown names are left to the parser, which reports them.
        if (!option)
            continue;
        // Only the "--name=value" form can give a flag a value.
        if (!option->value_name && is_long && equals > 0)
            throw UsageError(QStringLiteral("Die Option %1 nimmt keinen Wert").arg(dashed(name)));
        // A value option without "=" takes the next argument, which is then skipped so that a
        // value starting with "-" is not read as an option.
        if (option->value_name && equals < 0) {
            if (i + 1 >= arguments.size())
                throw UsageError(QStringLiteral("Der Option %1 fehlt ihr Wert").arg(dashed(option->name)));
            ++i;
        }
    }
}

}  // namespace

ParsedArguments::ParsedArguments(const CommandDefinition& definition, const QStringList& arguments)
{
    // "-rate" is read as "--rate", not as four one-letter options.
    parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Help is added apart from the table, so every command knows -h and --help.
    parser_.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    for (const OptionDefinition& option : definition.options) {
        QCommandLineOption parsed(names_of(option));
        if (option.value_name)
            parsed.setValueName(QString::fromLatin1(option.value_name));
        parser_.addOption(parsed);
    }
    // Runs first so that a missing or unexpected value is reported in German before the parser
    // reports it in English.
    check_values(definition, arguments);
    // The parser skips its first argument, the program's name.
    if (!parser_.parse(QStringList{QStringLiteral("zelvorant-cli")} + arguments)) {
        const QStringList unknown = parser_.unknownOptionNames();
        // Only the first unknown option is named.
        if (!unknown.isEmpty())
            throw UsageError(QStringLiteral("Unbekannte Option \"%1\"").arg(dashed(unknown.front())));
        throw UsageError(QStringLiteral("Falscher Aufruf: %1").arg(parser_.errorText()));
    }
    help_asked_ = parser_.isSet(QStringLiteral("help"));
    for (const OptionDefinition& option : definition.options) {
        // A non-repeatable value option given twice is refused, even with --help.
        if (option.value_name && !option.repeatable && parser_.values(QString::fromLatin1(option.name)).size() > 1)
            throw UsageError(QStringLiteral("Die Option --%1 ist doppelt angegeben").arg(QString::fromLatin1(option.name)));
    }
    positional_ = parser_.positionalArguments();
    // With --help the positional count is not checked.
    if (help_asked_)
        return;
    if (positional_.size() < definition.positional_count)
        throw UsageError(QStringLiteral("Es fehlt %1").arg(QString::fromUtf8(definition.positional_what)));
    // Only the first surplus argument is named.
    if (positional_.size() > definition.positional_count)
        throw UsageError(QStringLiteral("Überzähliges Argument \"%1\"")
                             .arg(shown_file_name(positional_[definition.positional_count])));
}

bool ParsedArguments::flag(const char* name) const
{
    return parser_.isSet(QString::fromLatin1(name));
}

std::optional<QString> ParsedArguments::value(const char* name) const
{
    const QString key = QString::fromLatin1(name);
    // Nothing when the option is absent, so an empty value stays distinct from none.
    if (!parser_.isSet(key))
        return std::nullopt;
    return parser_.value(key);
}

QStringList ParsedArguments::values(const char* name) const
{
    return parser_.values(QString::fromLatin1(name));
}

QString help_text(const CommandDefinition& definition)
{
    QString text = QStringLiteral("Aufruf: zelvorant-cli %1 %2\n\n%3")
                       .arg(QString::fromLatin1(definition.name), QString::fromUtf8(definition.synopsis),
                            QString::fromUtf8(definition.description));
    // A blank line separates the description from the options.
    if (!definition.options.empty())
        text += QLatin1Char('\n');
    for (const OptionDefinition& option : definition.options) {
        QString left = QStringLiteral("  ");
        left += option.short_name ? QStringLiteral("-%1, ").arg(QString::fromLatin1(option.short_name)) : QString();
        left += QStringLiteral("--") + QString::fromLatin1(option.name);
        if (option.value_name)
            left += QLatin1Char(' ') + QString::fromUtf8(option.value_name);
        const QStringList lines = QString::fromUtf8(option.help).split(QLatin1Char('\n'));
        // A name too long for the column ends its line, and the help starts below it.
        if (left.size() + 1 > option_column) {
            text += left + QLatin1Char('\n');
            left.clear();
        }
        for (const QString& line : lines) {
            // Only the first help line carries the names; continuation lines are padded to the
            // column.
            text += left.leftJustified(option_column) + line + QLatin1Char('\n');
            left.clear();
        }
    }
    // The epilogue follows the options after a blank line.
    if (definition.epilogue)
        text += QLatin1Char('\n') + QString::fromUtf8(definition.epilogue);
    return text;
}
