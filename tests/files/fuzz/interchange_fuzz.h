#pragma once
// Shared by the interchange readers' fuzz targets: the input as an ordinary
// file (a memory file under /proc/self/fd), read with each rate given; any
// input must end in a burst or a Failure, within the samples' bounds.
#include "files/interchange.h"
#include "platform/failure.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <sys/mman.h>
#include <unistd.h>

inline void read_as_file(InterchangeFormat format, const std::uint8_t* bytes, std::size_t size,
                         std::initializer_list<double> rates)
{
    static const int memory_file = ::memfd_create("interchange", MFD_CLOEXEC);
    static const QString name = QStringLiteral("/proc/self/fd/%1").arg(memory_file);
    if (::ftruncate(memory_file, 0) != 0 || ::pwrite(memory_file, bytes, size, 0) != static_cast<ssize_t>(size))
        __builtin_trap();
    for (const double rate : rates) {
        try {
            QStringList notes;
            const Burst burst = read_burst(name, format, rate, &notes);
            if (burst.samples.size() > interchange_max_samples || burst.names.size() != 8 || !(burst.rate_hz > 0))
                __builtin_trap();
        } catch (const Failure&) {
        }
    }
}
