#pragma once
// A command's options as data: QCommandLineParser parses them, and the
// German help is made from the same table, so the two never disagree.
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>

struct OptionDefinition {
    const char* name;        // long name without dashes: "rate"
    const char* short_name;  // one letter, or nullptr
    const char* value_name;  // "HZ"; nullptr for a flag
    const char* help;        // German; '\n' starts a continuation line
    bool repeatable = false; // may be given more than once (values())
};

struct CommandDefinition {
    const char* name;         // "export"
    const char* synopsis;     // "EINGABE AUSGABE [OPTIONEN]"
    const char* description;  // German paragraphs, each line ending in '\n'
    int positional_count;
    const char* positional_what;  // "die Eingabe und die Ausgabe", for the error
    std::span<const OptionDefinition> options;
    const char* epilogue = nullptr;  // after the options, or nullptr
};

// Wrong arguments: the text, then a hint to the help; exit status 2.
class UsageError {
public:
    explicit UsageError(QString message) : text(std::move(message)) {}
    QString text;
};

class ParsedArguments {
public:
    // arguments: those after the command's name. Throws UsageError (German)
    // for unknown options, missing or unexpected values, an option given
    // twice and the wrong number of positional arguments (not with --help).
    ParsedArguments(const CommandDefinition& definition, const QStringList& arguments);

    bool help_asked() const { return help_asked_; }
    bool flag(const char* name) const;
    std::optional<QString> value(const char* name) const;
    // Every value of a repeatable option, in the order given.
    QStringList values(const char* name) const;
    const QStringList& positional() const { return positional_; }

private:
    QCommandLineParser parser_;
    QStringList positional_;
    bool help_asked_ = false;
};

// The command's help: synopsis, description, one block per option.
QString help_text(const CommandDefinition& definition);
