#pragma once
// The protocols, one row each (in the protocol's own file): its roles, its
// options with the names and defaults users know from sigrok's decoders, and
// how a decoder is made. A decoder description as the command line takes
// it ("uart:rx=1:baudrate=9600:parity=odd") becomes a DecoderSetup here.
#include "decode/decoder.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <span>

namespace decode {

struct RoleRow {
    const char* name;  // "rx", "clk"
    bool required;
};

struct OptionRow {
    const char* name;           // "baudrate"
    const char* default_value;  // "115200"
    // The values it takes, separated by "|"; nullptr for a number, which
    // the protocol's make() checks.
    const char* choices;
};

// One decoder as chosen: a lane (0..7) for each role given, every option's
// text (defaults filled in), the capture's rate.
struct DecoderSetup {
    std::map<QString, int> lanes;
    std::map<QString, QString> options;
    double rate_hz = 0;

    bool has_lane(const char* role) const { return lanes.count(QString::fromLatin1(role)) != 0; }
    int lane(const char* role) const { return lanes.at(QString::fromLatin1(role)); }
    QString option(const char* name) const { return options.at(QString::fromLatin1(name)); }
    // The option as a number; throws Failure naming it when it is none.
    double number(const char* name) const;
};

struct ProtocolRow {
    const char* name;  // "uart"
    std::span<const RoleRow> roles;
    std::span<const OptionRow> options;
    // At least one of the roles must be given (UART: rx or tx).
    bool needs_a_role;
    // Throws Failure (German) for an option value the protocol cannot use.
    std::unique_ptr<Decoder> (*make)(const DecoderSetup& setup, FrameSink& sink);
};

extern const ProtocolRow uart_protocol;
extern const ProtocolRow spi_protocol;
extern const ProtocolRow i2c_protocol;
extern const ProtocolRow onewire_protocol;

std::span<const ProtocolRow* const> protocol_rows();

struct DecoderChoice {
    QString text;  // as given, for failure texts
    const ProtocolRow* protocol = nullptr;
    DecoderSetup setup;
};

// "protocol:role=CHANNEL:option=value:..."; CHANNEL is a lane number 1..8 or
// one of lane_names (the file's channel names, lane 1 first). Throws Failure
// with a German text naming what is wrong (protocol, role, option, value,
// channel).
DecoderChoice parse_decoder_choice(const QString& text, const QStringList& lane_names, double rate_hz);

// The decoder a description describes, its frames to sink. Throws Failure.
std::unique_ptr<Decoder> make_decoder(const DecoderChoice& choice, FrameSink& sink);

}  // namespace decode
