/*
 * Puts every global of the program back to its start value and builds and tears down the
 * in-process program around one test. Teardown order matters: the windows go before the error box,
 * backends and tick clock they might still use. The recording dialogs are dropped last, which puts
 * the previous dialog service back.
 */
#include "tests/support/program_fixture.h"

#include "tests/support/device_link_reset.h"

#include "device/capture.h"
#include "device/d2xx_unit.h"
#include "display/sample_buffer.h"
#include "display/view.h"
#include "platform/tick_clock.h"
#include "shell/command_line.h"
#include "shell/main_window.h"

#include <algorithm>
#include <iterator>

namespace test_support {

void reset_program_state(ftd2xx::BackendList backends)
{
    std::fill(std::begin(SampleBuffer), std::end(SampleBuffer), 0);
    SampleCount = 0;
    ViewStart = 0;
    WindowWidth = 0;
    SamplesPerPixel = 0.0;
    ViewEnd = 0;
    FillPosition = 0;
    ChunkSize = 0;
    SelectedSerial.clear();

    // Runs after the display and capture globals are zeroed, and before the command line and tick
    // clock are cleared.
    reset_device_link(std::move(backends));

    set_command_line({});
    set_tick_clock(nullptr);
}

ProgramFixture::ProgramFixture(ftd2xx::BackendList backends)
{
    reset_program_state(std::move(backends));
    // Installed before the windows exist, so any box shown while they are created is recorded.
    dialogs_ = std::make_unique<RecordingDialogs>();
    windows_ = create_windows();
}

ProgramFixture::~ProgramFixture()
{
    // Windows go first, while the backends, dialogs and clock they may touch on closing are still
    // in place.
    windows_.reset();
    device_error_box() = {};
    ft_set_backends({});
    set_tick_clock(nullptr);
    // Last, so boxes raised during the rest of teardown are still recorded, and the previous
    // dialog service comes back only after that.
    dialogs_.reset();
}

TForm1& ProgramFixture::main()
{
    return *windows_->main;
}

void ProgramFixture::show_main()
{
    windows_->main->show();
}

}  // namespace test_support
