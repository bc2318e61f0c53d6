// Fuzz target for the signal file reader: any input must end in a loaded
// burst or a Failure, without crash, undefined behaviour or unbounded memory.
// Each input is loaded as a file through a tiny, an odd and a large buffer,
// and read once more from a pipe, whose size the reader cannot know.
#include "files/signal_file.h"
#include "files/unique_fd.h"
#include "files/value_stream_reader.h"
#include "platform/failure.h"
#include "platform/int_conversion.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

void load_as_file(const std::uint8_t* bytes, std::size_t size)
{
    static const int memory_file = ::memfd_create("signal-file", MFD_CLOEXEC);
    static const QString name = QStringLiteral("/proc/self/fd/%1").arg(memory_file);
    static std::vector<std::uint8_t> data(signal_file_values + 1);
    if (::ftruncate(memory_file, 0) != 0 || ::pwrite(memory_file, bytes, size, 0) != static_cast<ssize_t>(size))
        __builtin_trap();
    for (const int buffer_size : {1, 7, 10000}) {
        try {
            load_signal_file(data, name, buffer_size);
        } catch (const Failure&) {
        }
    }
}

void read_from_pipe(const std::uint8_t* bytes, std::size_t size)
{
    int ends[2];
    if (size > 65536 || ::pipe2(ends, O_CLOEXEC) != 0)
        return;
    UniqueFd reading(ends[0]), writing(ends[1]);
    if (::write(writing.get(), bytes, size) != static_cast<ssize_t>(size))
        return;
    writing.reset();
    try {
        ValueStreamReader reader(reading.get(), 5);
        reader.read_signature();
        reader.read_identifier();
        for (;;) {
            const QByteArrayView text = reader.read_string();
            if (!reader.string_well_formed() || !try_str_to_int(text))
                (void)reader.string_text();
        }
    } catch (const Failure&) {
    }
}

}  // namespace

// The entry point libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    load_as_file(bytes, size);
    read_from_pipe(bytes, size);
    return 0;
}
