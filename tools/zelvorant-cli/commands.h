#pragma once
// The program's commands, one file each: its options as data (CommandDefinition)
// and what it does with them. Each gives its exit status or throws
// UsageError or Failure.
#include "burst_files.h"
#include "command_line.h"

struct Command {
    const CommandDefinition& definition;
    int (*run)(const ParsedArguments& arguments);
};

extern const Command export_command;
extern const Command import_command;
extern const Command capture_command;
extern const Command info_command;
extern const Command decode_command;
extern const Command devices_command;

// Export and import: any format to any; `in` and `out` from the positional
// arguments.
int convert(const ParsedArguments& arguments, BurstFormat in, BurstFormat out);
