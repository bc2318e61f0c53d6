#pragma once
// A file of any length being read into its long-capture store, and the
// read of the file named on the command line, started at the program's
// first moment: it goes on while the application and its windows come up,
// and the long-capture window that opens the file takes it on.
#include <QString>

#include <memory>
#include <optional>

class LongCaptureBuild;
class LongCaptureStore;

class WholeSampleSource;

struct LongCaptureReading {
    std::unique_ptr<LongCaptureStore> store;
    WholeSampleSource* source = nullptr;      // the file, owned by the store
    std::unique_ptr<LongCaptureBuild> build;  // reading source into store
};

// Starts reading a VCD, sigrok session or CSV; throws Failure (German) for a
// file that cannot be opened or has none of these formats.
LongCaptureReading start_long_capture_reading(const QString& path);

// Starts reading `path` ahead; nothing when it cannot be opened (the
// window's own read then says why).
void start_read_ahead(const QString& path);
// The read started ahead for `path`, once; nothing for another path.
std::optional<LongCaptureReading> take_read_ahead(const QString& path);
// Ends a read ahead that no window takes on (the file fits the burst).
void drop_read_ahead();
