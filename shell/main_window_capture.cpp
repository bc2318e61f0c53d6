// The capture part of the main window: record at once or after a trigger
// edge, chunk by chunk, with progress, and show the burst.
#include "shell/main_window.h"

#include "device/capture_wait.h"
#include "device/d2xx_unit.h"
#include "display/sample_buffer.h"
#include "platform/failure.h"
#include "platform/tick_clock.h"

#include <algorithm>
#include <cstring>
#include <optional>

std::int32_t FillPosition = 0;

namespace {

// A chunk is copied as the whole receive buffer, so a burst of N ends in
// 22768 zero bytes; the copy never reaches past the sample buffer's end.
void store_chunk()
{
    const std::int32_t room = SampleBufferSize - FillPosition;
    std::memcpy(SampleBuffer + FillPosition, ReceiveBuffer,
                static_cast<std::size_t>(std::clamp<std::int32_t>(room, 0, device_buffer_size)));
}

QString timing_line(std::uint32_t elapsed_ms)
{
    // A capture that ends within the same millisecond counts as 1 ms.
    const std::int64_t ms = std::max<std::uint32_t>(elapsed_ms, 1);
    const std::int64_t rate = SampleCount / ms;
    return QStringLiteral("Geschwindigkeit: %1 kSamples - %2ms").arg(rate).arg(ms);
}

}  // namespace

void TForm1::Button3Click()
{
    get_data();
}

void TForm1::Button4Click()
{
    const std::uint8_t edge = CheckBox1->isChecked() ? 1 : 0;
    const auto channel = static_cast<std::uint8_t>(ComboBox3->item_index() + 1);
    Wait_for_Trigger(edge, channel);
}

void TForm1::Wait_for_Trigger(std::uint8_t edge, std::uint8_t channel)
{
    Label15->set_caption(QStringLiteral("Kanal: ") + QString::number(channel));
    Label16->set_caption(QStringLiteral("Flanke: ") + QString::number(edge));
    // Purged before the command, not after: the analyser may meet its edge at
    // once, and a later purge would drop the first samples after it (and
    // could drop the command itself while it waits in the transmit queue).
    PurgeFTDeviceTx();
    PurgeFTDeviceRx();
    SendBuffer[0] = 0x41;
    SendBuffer[1] = edge;
    SendBuffer[2] = channel;
    WriteFTDeviceBuffer(3);
    Panel1->show();
    tk::ProcessMessages();
    trigger_armed_ = true;
    get_data();
}

void TForm1::get_data()
{
    const bool triggered = std::exchange(trigger_armed_, false);
    ProgressBar1->set_max(SampleCount);
    ProgressBar1->set_position(0);
    clear_all();
    if (!triggered) {
        PurgeFTDeviceTx();
        PurgeFTDeviceRx();
    }
    FillPosition = 0;
    const std::uint32_t start = tick_clock().tick_count();

    CaptureWait wait(this, Panel1, triggered);
    CaptureWait* const outer = std::exchange(running_capture_, &wait);
    std::optional<QString> failure;
    do {
        wait.read_starting();
        const std::uint32_t received = ReadFTDeviceBuffer(ChunkSize);
        Panel1->hide();
        if (wait.cancelled())
            break;
        if (LastIoStatus != FT_OK || received < static_cast<std::uint32_t>(ChunkSize)) {
            failure = wait.fell_silent() ? capture_silence_text() : capture_read_failure_text(LastIoStatus);
            break;
        }
        wait.chunk_arrived();
        store_chunk();
        FillPosition += ChunkSize;
        ProgressBar1->set_position(ProgressBar1->position() + ChunkSize);
        Label14->set_caption(QStringLiteral("Saved: ") + QString::number(ProgressBar1->position()));
        wait.release_held_input();
        tk::ProcessMessages();
    } while (FillPosition < SampleCount && !wait.cancelled());
    running_capture_ = outer;
    wait.release_held_input();

    const std::uint32_t elapsed = tick_clock().tick_count() - start;
    if (wait.cancelled())
        Memo1->add_line(QStringLiteral("Aufzeichnung abgebrochen nach %1 Samples").arg(FillPosition));
    else if (!failure)
        Memo1->add_line(timing_line(elapsed));
    redraw_sequence();
    if (failure)
        throw Failure(*failure);
}

void TForm1::cancel_running_capture()
{
    if (running_capture_)
        running_capture_->request_cancel();
}
