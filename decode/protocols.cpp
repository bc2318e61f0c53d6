/*
 * Turns a decoder description into a DecoderChoice and then into a running decoder. The protocol
 * row comes first, and its option defaults are filled in. Each later NAME=VALUE part is then taken
 * as a role's channel or as an option value, checked against the row. Required roles are checked
 * last. Every failure, including one thrown by the protocol's make(), is rethrown with the
 * description as given in front.
 */
#include "decode/protocols.h"

#include "platform/failure.h"

#include <algorithm>
#include <optional>

namespace decode {

namespace {

// Prefixes the whole description as given, so with several decoders the text shows which one is
// wrong.
[[noreturn]] void refuse(const QString& choice, const QString& reason)
{
    throw Failure(QStringLiteral("Dekoder \"%1\": %2").arg(choice, reason));
}

// Compares the name exactly; parse_decoder_choice lowercases it before calling. Returns nullptr
// when no row matches.
const ProtocolRow* protocol_named(const QString& name)
{
    for (const ProtocolRow* row : protocol_rows()) {
        if (name == QLatin1String(row->name))
            return row;
    }
    return nullptr;
}

QStringList names_of(const ProtocolRow& row)
{
    QStringList names;
    for (const RoleRow& role : row.roles)
        names << QString::fromLatin1(role.name);
    return names;
}

// A lane number 1..8, else a channel name of the file (which may be a
// number too: sigrok's files name their channels "0".."7").
std::optional<int> lane_of(const QString& channel, const QStringList& lane_names)
{
    bool number = false;
    // A number 1..8 wins over a name: with sigrok's names "0".."7", "3" is lane 2 although a
    // channel is named "3", while "0" is outside 1..8 and so is found by name, as lane 0.
    const int n = channel.toInt(&number);
    if (number && n >= 1 && n <= 8)
        return n - 1;
    // Only the first eight names count, since a decoder reads its levels from one byte.
    const qsizetype at = lane_names.indexOf(channel);
    return at >= 0 && at < 8 ? std::optional<int>(int(at)) : std::nullopt;
}

const OptionRow* option_named(const ProtocolRow& row, const QString& name)
{
    for (const OptionRow& option : row.options) {
        if (name == QLatin1String(option.name))
            return &option;
    }
    return nullptr;
}

}  // namespace

double DecoderSetup::number(const char* name) const
{
    bool ok = false;
    const double value = option(name).toDouble(&ok);
    if (!ok)
        throw Failure(QStringLiteral("Die Option %1 braucht eine Zahl, nicht \"%2\"")
                          .arg(QString::fromLatin1(name), option(name)));
    return value;
}

std::span<const ProtocolRow* const> protocol_rows()
{
    static const ProtocolRow* const rows[] = {&uart_protocol, &spi_protocol, &i2c_protocol, &onewire_protocol};
    return rows;
}

DecoderChoice parse_decoder_choice(const QString& text, const QStringList& lane_names, double rate_hz)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    DecoderChoice choice;
    choice.text = text;
    // Only the protocol name is lowercased; role and option names are matched exactly as given.
    choice.protocol = protocol_named(parts.value(0).toLower());
    if (!choice.protocol) {
        QStringList known;
        for (const ProtocolRow* row : protocol_rows())
            known << QString::fromLatin1(row->name);
        refuse(text, QStringLiteral("unbekanntes Protokoll \"%1\" (bekannt: %2)")
                         .arg(parts.value(0), known.join(QStringLiteral(", "))));
    }
    const ProtocolRow& row = *choice.protocol;
    choice.setup.rate_hz = rate_hz;
    // Filling every default first lets DecoderSetup::option's at() find every option; a value
    // given later overwrites its default.
    for (const OptionRow& option : row.options)
        choice.setup.options[QString::fromLatin1(option.name)] = QString::fromLatin1(option.default_value);
    const QStringList roles = names_of(row);
    for (qsizetype i = 1; i < parts.size(); ++i) {
        // -1 (no '=') and 0 (empty name) are both refused; the value is everything after the first
        // '=', so "a=b=c" gives "b=c", and it may be empty.
        const qsizetype equals = parts[i].indexOf(QLatin1Char('='));
        if (equals <= 0)
            refuse(text, QStringLiteral("\"%1\" ist keine Angabe NAME=WERT").arg(parts[i]));
        const QString name = parts[i].left(equals);
        const QString value = parts[i].mid(equals + 1);
        // Roles are tried before options; a role given twice keeps its last lane.
        if (roles.contains(name)) {
            const std::optional<int> lane = lane_of(value, lane_names);
            if (!lane)
                refuse(text, QStringLiteral("Kanal \"%1\" für %2 gibt es nicht (1 bis 8 oder ein Kanalname der Datei)")
                                 .arg(value, name));
            choice.setup.lanes[name] = *lane;
            continue;
        }
        const OptionRow* option = option_named(row, name);
        if (!option) {
            QStringList known = roles;
            for (const OptionRow& o : row.options)
                known << QString::fromLatin1(o.name);
            refuse(text, QStringLiteral("%1 kennt \"%2\" nicht (bekannt: %3)")
                             .arg(QString::fromLatin1(row.name), name, known.join(QStringLiteral(", "))));
        }
        // An option whose choices are nullptr (a number) passes unchecked here; the protocol's
        // make() judges it.
        if (option->choices && !QString::fromLatin1(option->choices).split(QLatin1Char('|')).contains(value))
            refuse(text, QStringLiteral("%1=%2 geht nicht (möglich: %3)")
                             .arg(name, value, QString::fromLatin1(option->choices).replace(QLatin1Char('|'),
                                                                                          QStringLiteral(", "))));
        choice.setup.options[name] = value;
    }
    for (const RoleRow& role : row.roles) {
        if (role.required && !choice.setup.has_lane(role.name))
            refuse(text, QStringLiteral("%1 braucht einen Kanal für %2")
                             .arg(QString::fromLatin1(row.name), QString::fromLatin1(role.name)));
    }
    // Here any one lane is enough, whichever role it belongs to.
    if (row.needs_a_role && choice.setup.lanes.empty())
        refuse(text, QStringLiteral("%1 braucht einen Kanal für %2")
                         .arg(QString::fromLatin1(row.name), roles.join(QStringLiteral(" oder "))));
    return choice;
}

std::unique_ptr<Decoder> make_decoder(const DecoderChoice& choice, FrameSink& sink)
{
    try {
        // refuse never returns, so no return is needed after the catch.
        return choice.protocol->make(choice.setup, sink);
    } catch (const Failure& failure) {
        refuse(choice.text, failure.text());
    }
}

}  // namespace decode
