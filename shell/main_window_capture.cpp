// The main window's capture commands: record at once or after a trigger edge.
// The chunk loop and its rules are the capture core's (device/capture.h);
// these handlers read the controls, show progress and the outcome.
#include "shell/main_window.h"

#include "device/capture.h"
#include "display/sample_buffer.h"
#include "platform/failure.h"
#include "shell/capture_host.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"
#include "toolkit/progress_bar.h"

#include <utility>

void TForm1::Button3Click()
{
    get_data();
}

void TForm1::Button4Click()
{
    const std::uint8_t edge = CheckBox1->isChecked() ? 1 : 0;
    // kept on purpose: with no channel chosen the command names channel 0,
    // which the analyser takes as "no trigger" and streams at once.
    const auto channel = static_cast<std::uint8_t>(ComboBox3->item_index() + 1);
    Wait_for_Trigger(edge, channel);
}

void TForm1::Wait_for_Trigger(std::uint8_t edge, std::uint8_t channel)
{
    Label15->set_caption(QStringLiteral("Kanal: ") + QString::number(channel));
    Label16->set_caption(QStringLiteral("Flanke: ") + QString::number(edge));
    send_trigger_command(edge, channel);
    Panel1->show();
    tk::ProcessMessages();
    trigger_armed_ = true;
    get_data();
}

void TForm1::get_data()
{
    const bool armed = std::exchange(trigger_armed_, false);
    ProgressBar1->set_max(SampleCount);
    ProgressBar1->set_position(0);
    clear_all();
    burst_rate_hz_ = analyser_rate_hz;
    CaptureOutcome outcome;
    {
        WindowCaptureHost host(*this);
        outcome = run_capture({SampleBuffer, sample_buffer_size, &SampleCount, armed}, host);
    }
    if (outcome.end == CaptureOutcome::End::Complete) {
        Memo1->add_line(timing_line(SampleCount, outcome.elapsed_ms));
        if (outcome.lead_bound > 0)
            Memo1->add_line(lead_note(outcome.lead_bound));
    }
    else if (outcome.end == CaptureOutcome::End::Cancelled)
        Memo1->add_line(cancel_line(FillPosition));
    redraw_sequence();
    if (outcome.end == CaptureOutcome::End::Failed)
        throw Failure(outcome.failure);
}
