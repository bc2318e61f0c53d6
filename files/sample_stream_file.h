#pragma once
// A VCD, sigrok session or CSV written while its samples arrive, for
// captures of any length in constant memory.
//
// The file goes out by the one output policy (files/output_file.h): a new
// file or one of ours is written under a temporary name and renamed by
// finish(); until then (a cancel, a failing write, a full disk) nothing is
// left under the target's name. A file written in place, devices, FIFOs and
// "-" (standard output) keep what was written. What has come reaches the file at least every second or so
// (a session: each chunk as it fills).
#include "files/interchange.h"

#include <cstdint>
#include <memory>

class SampleStreamFile {
public:
    // Creates the file and writes the header. Throws Failure (German).
    SampleStreamFile(const QString& path, InterchangeFormat format, const QStringList& names, double rate_hz,
                     const ExportOptions& options = {});
    ~SampleStreamFile();
    SampleStreamFile(const SampleStreamFile&) = delete;
    SampleStreamFile& operator=(const SampleStreamFile&) = delete;

    // Throws Failure naming the file when a write fails.
    void append(const std::uint8_t* samples, std::int64_t count);
    // Completes the file (the end mark, the archive's directory) and gives
    // it its name. Throws Failure.
    void finish();

    std::int64_t samples() const;
    // Whether an unfinished file leaves nothing behind (see above).
    bool removed_unless_finished() const;
    // Bytes of the file so far (some may still wait in a buffer).
    std::int64_t bytes() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};
