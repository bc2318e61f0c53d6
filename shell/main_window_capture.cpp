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
#include "toolkit/style.h"

#include <QColor>
#include <algorithm>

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
    forget_capture_outcome();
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
    show_capture_outcome(outcome);
    redraw_sequence();
    if (outcome.end == CaptureOutcome::End::Failed)
        throw Failure(outcome.failure);
}

void TForm1::show_capture_outcome(const CaptureOutcome& outcome)
{
    QString text;
    QString details;
    bool warning = true;
    if (outcome.end != CaptureOutcome::End::EndedWithInner)
        burst_samples_ = static_cast<std::int32_t>(FillPosition);  // 1..FillPosition, all after 0
    switch (outcome.end) {
    case CaptureOutcome::End::EndedWithInner:
        return;  // the capture nested in this one has said how it ended
    case CaptureOutcome::End::Cancelled:
    case CaptureOutcome::End::Failed:
        text = cancel_line(FillPosition);
        details = outcome.failure;
        break;
    case CaptureOutcome::End::Complete:
        lead_samples_ = static_cast<std::int32_t>(std::min<std::uint32_t>(outcome.lead_bound, FillPosition));
        if (lead_samples_ > 0) {
            text = QStringLiteral("Hinweis: Bis zu %1 Samples am Anfang können vor der Flanke liegen").arg(lead_samples_);
            details = lead_note(outcome.lead_bound);
        } else {
            text = timing_line(SampleCount, outcome.elapsed_ms);
            warning = false;
        }
        break;
    }
    tk::set_text_color(capture_status_line, warning ? QColor(192, 0, 0) : tk::grey_text);
    capture_status_line->set_caption(text);
    capture_status_line->setToolTip(details);
}

void TForm1::forget_capture_outcome()
{
    lead_samples_ = 0;
    capture_status_line->set_caption(QString());
    capture_status_line->setToolTip(QString());
}
