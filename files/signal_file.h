#pragma once
// Signal files: one burst of samples, positions 1..512000 of the sample
// buffer, each value stored as its decimal text in a value stream after the
// signature and the identifier "Zelvorant Signal File".
#include "platform/analyser_burst.h"

#include <QString>

#include <cstdint>
#include <span>

inline constexpr int signal_file_values = burst_positions;

// Writes data[1..512000] (data holds positions 0..512000) as the signal file
// file_name. The new file replaces an earlier one of that name only once it
// is completely on disk; where replacing is impossible or would change what
// the user owns (other hard links, another owner or group), and for devices
// and pipes, the earlier file is written in place. buffer_size: bytes per
// write. Throws Failure.
void save_signal_file(std::span<const std::uint8_t> data, const QString& file_name, int buffer_size);

// Reads the signal file file_name, an ordinary file (pipes and devices are
// refused without waiting), into data[1..512000], each value as soon as
// it is read: a failure at value k leaves 1..k-1 loaded and the rest as they
// were. buffer_size: bytes asked for per read. Throws Failure.
void load_signal_file(std::span<std::uint8_t> data, const QString& file_name, int buffer_size);
