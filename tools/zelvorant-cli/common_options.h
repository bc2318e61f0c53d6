#pragma once
// What the commands share: exit statuses, messages on standard error, and
// the options several of them take (rate, format, names, CSV rows).
#include "burst_files.h"
#include "command_line.h"
#include "platform/analyser_burst.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

inline constexpr int exit_failure = 1;
inline constexpr int exit_usage = 2;
inline constexpr int exit_interrupted = 130;  // as a shell reports a program ended by Ctrl-C
inline constexpr int exit_terminated = 143;   // ... and one ended by SIGTERM

// The analyser's rate: 3,000,000 baud, 11 bits per sample.
inline constexpr double default_rate = analyser_rate_hz;

// The option rows several commands list.
namespace option_rows {
extern const OptionDefinition rate;
extern const OptionDefinition names;
extern const OptionDefinition csv_rows;
extern const OptionDefinition channels;
}  // namespace option_rows

void print_err(const QString& text);
// Each as "Hinweis: ..." on standard error.
void print_notes(const QStringList& notes);

// --rate with an SI suffix; rate_from_file when not given (a VCD then gives
// its own, the other formats the analyser's where they name none).
double rate_option(const ParsedArguments& arguments);
// --samples N (SI suffix) in 1..most.
std::optional<std::int64_t> samples_option(const ParsedArguments& arguments, std::int64_t most);
std::optional<QString> format_option(const ParsedArguments& arguments);
// The 8 names: the defaults with those --names gives.
QStringList names_option(const ParsedArguments& arguments);
// --channels "9,10,MOSI": at most 8, by number in the file or by name.
QStringList channels_option(const ParsedArguments& arguments);
ExportOptions export_options(const ParsedArguments& arguments);
// As choose_burst_format, a failure as a usage error.
BurstFormat chosen_format(const QString& path, const std::optional<QString>& named);

// The note for a --rate that a file naming its own rate overrides.
void note_rate(const ParsedArguments& arguments, const ReadDetails& details, double file_rate, QStringList& notes);

// Reads the input of export, import or info and adds to notes what the
// command makes of its rate and length (use: "übernommen", "gemessen").
Burst load_input(const ParsedArguments& arguments, const QString& path, BurstFormat format, const QString& use,
                 QStringList& notes);
