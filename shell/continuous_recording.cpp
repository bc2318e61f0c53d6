/*
 * Records from the analyser into a file by joining the streaming capture core to the recording
 * window. record_continuously builds the sample file and its OutputFileSink. A RecordingSink
 * passes each stretch the file took on to the live view. The function then runs run_capture with a
 * RecordingHost, checks for a write failure and completes the file. The window's running_ flag
 * decides whether Stopp, Esc and closing cancel the captures or close the window; show_end clears
 * the flag and renames the button.
 */
#include "shell/continuous_recording.h"

#include "device/capture.h"
#include "device/recording_file.h"
#include "files/sample_stream_file.h"
#include "platform/analyser_burst.h"
#include "platform/clock_text.h"
#include "toolkit/handler.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The file's sink, and after it the live view with what the file took.
class RecordingSink final : public ChunkSink {
public:
    RecordingSink(OutputFileSink& file_sink, const SampleStreamFile& file,
                  const std::function<void(const std::uint8_t*, std::int64_t)>& live)
        : file_sink_(file_sink), file_(file), live_(live)
    {
    }
    bool take(const std::uint8_t* bytes, std::int32_t count) override
    {
        // The live view gets only what the file took during this call, measured by the file's
        // sample total; a chunk that added no samples is not passed on.
        const std::int64_t before = file_.samples();
        const bool more = file_sink_.take(bytes, count);
        if (live_ && file_.samples() > before)
            live_(bytes, file_.samples() - before);
        // The file sink's answer is returned unchanged, so whether the capture goes on is decided
        // by the file sink.
        return more;
    }

private:
    OutputFileSink& file_sink_;
    const SampleStreamFile& file_;
    // A reference is kept, so the function passed to record_continuously must outlive the capture;
    // it does, since the sink lives only inside that call.
    const std::function<void(const std::uint8_t*, std::int64_t)>& live_;
};

// Between chunks and while a read waits, pending input is handled: the
// recording window's "Stopp", the view of the recording; the main window
// waits, being blocked by it.
class RecordingHost final : public CaptureHost {
public:
    RecordingHost(RecordingWindow& window, const SampleStreamFile& file) : window_(window), file_(file)
    {
        shown_.start();
    }
    void chunk_stored() override
    {
        // The label is refreshed at most every 200 ms, so at most five times a second, however
        // fast chunks arrive.
        if (shown_.elapsed() >= 200) {
            window_.show_progress(file_.samples());
            shown_.restart();
        }
    }
    // Running the event loop here keeps Stopp, Esc and the live view responsive between chunks and
    // during waits.
    void handle_pending_input() override { tk::ProcessMessages(); }
    void while_waiting() override { tk::ProcessMessages(); }

private:
    RecordingWindow& window_;
    const SampleStreamFile& file_;
    QElapsedTimer shown_;
};

}  // namespace

QString recorded_text(std::int64_t samples)
{
    // The count uses German digit grouping; the time is the samples divided by analyser_rate_hz,
    // formatted by clock_text.
    return QStringLiteral("%1 Samples (%2)")
        .arg(QLocale(QLocale::German).toString(qlonglong(samples)), clock_text(double(samples) / analyser_rate_hz));
}

RecordingWindow::RecordingWindow(QWidget* parent, const QString& shown_name) : QDialog(parent)
{
    setObjectName(QStringLiteral("Recording"));
    setWindowTitle(QStringLiteral("Daueraufzeichnung: ") + shown_name);
    // WindowModal blocks only the parent window, so other windows showing the recording stay
    // usable.
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(360);
    auto* layout = new QVBoxLayout(this);
    auto* file = new QLabel(QStringLiteral("Datei: ") + shown_name, this);
    progress_ = new QLabel(QStringLiteral("Aufgezeichnet: ") + recorded_text(0), this);
    progress_->setObjectName(QStringLiteral("Progress"));
    button_ = new QPushButton(QStringLiteral("&Stopp"), this);
    button_->setObjectName(QStringLiteral("Stop"));
    button_->setDefault(true);
    layout->addWidget(file);
    layout->addWidget(progress_);
    layout->addWidget(button_);
    connect(button_, &QPushButton::clicked, this, &RecordingWindow::stop_or_close);
}

void RecordingWindow::show_progress(std::int64_t samples)
{
    progress_->setText(QStringLiteral("Aufgezeichnet: ") + recorded_text(samples));
}

void RecordingWindow::show_end(const QString& text, bool failed)
{
    running_ = false;
    progress_->setText(text);
    // A failure is shown in red; otherwise any earlier colour is cleared.
    progress_->setStyleSheet(failed ? QStringLiteral("color: rgb(192, 0, 0)") : QString());
    // Wrapping lets a long reason fit the minimum 360-pixel width.
    progress_->setWordWrap(true);
    // From here on running_ is false, so the button closes the window instead of stopping.
    button_->setText(QStringLiteral("&Schließen"));
}

void RecordingWindow::stop_or_close()
{
    if (running_)
        cancel_captures();  // the recording ends at its next chunk
    else
        close();
}

void RecordingWindow::closeEvent(QCloseEvent* event)
{
    if (running_) {
        cancel_captures();  // closed once the file is complete
        // While running, the close is refused; cancelling only ends the recording at its next
        // chunk, and the window stays until show_end has run.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void RecordingWindow::keyPressEvent(QKeyEvent* event)
{
    // Esc while running cancels instead of QDialog's default, which would reject and close the
    // dialog.
    if (event->key() == Qt::Key_Escape && running_) {
        cancel_captures();
        return;
    }
    QDialog::keyPressEvent(event);
}

RecordingResult record_continuously(const RecordingChoice& choice, const QStringList& names, RecordingWindow& window,
                                    const std::function<void(const std::uint8_t*, std::int64_t)>& live)
{
    SampleStreamFile file(choice.path, choice.format, names, analyser_rate_hz);
    OutputFileSink file_sink(file, choice.samples);
    RecordingSink sink(file_sink, file, live);
    RecordingHost host(window, file);
    CaptureRequest request;
    request.sink = &sink;
    const CaptureOutcome outcome = run_capture(request, host);
    // Write failures are checked before the outcome is used, so a failed write throws ahead of
    // completing the file.
    throw_if_write_failed(file_sink, file);
    // Only a Cancelled outcome counts as stopped; reaching the chosen length does not.
    const bool stopped = outcome.end == CaptureOutcome::End::Cancelled;
    complete_output(file, outcome, choice.path);
    // The sample count is taken after complete_output, from what the file holds.
    return {file.samples(), stopped};
}
