#pragma once
// The program as a test starts it, in-process: every piece of program state
// put back to what it is at program start, a recording dialog service, and
// the three windows created. Every test that touches the window or the
// capture builds one in init() and drops it in cleanup(), so no test sees
// what an earlier one left behind.
#include "device/ftd2xx/backend.h"
#include "shell/program.h"
#include "tests/support/recording_dialogs.h"

#include <memory>

class TForm1;

namespace test_support {

// Program state as at start: the sample buffer and count, the view, the
// capture's fill position and chunk size, the picker's serial number, every
// global of the device link (reset_device_link: error report switched on
// again, no error box, no read-wait hook), the command line, the monotonic tick clock, and `backends` as the devices
// listed (none by default; the window's "--demo" is never implied).
void reset_program_state(ftd2xx::BackendList backends = {});

class ProgramFixture {
public:
    // Resets the state, installs the dialogs, creates the windows; the main
    // window is not shown yet (show_main runs its first show).
    explicit ProgramFixture(ftd2xx::BackendList backends = {});
    // Closes the windows, then lets go of the backends (which closes what is
    // still open), the dialogs and any tick clock a test set.
    ~ProgramFixture();
    ProgramFixture(const ProgramFixture&) = delete;
    ProgramFixture& operator=(const ProgramFixture&) = delete;

    ProgramWindows& windows() { return *windows_; }
    TForm1& main();
    RecordingDialogs& dialogs() { return *dialogs_; }
    // Shows the main window, which runs its first show.
    void show_main();

private:
    std::unique_ptr<RecordingDialogs> dialogs_;
    std::unique_ptr<ProgramWindows> windows_;
};

}  // namespace test_support
