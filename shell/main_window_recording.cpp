// The main window's long recording: "Signale" > "Daueraufzeichnung..." asks
// for a file and a length, then records from the connected analyser through
// the command line's streaming core while its own window shows how far it
// got and a long-capture window shows the recording growing (its last
// seconds scrolling by); once the file is complete, that window shows the
// file. The burst, its handlers and controls are not touched.
#include "shell/main_window.h"

#include "platform/failure.h"
#include "platform/file_name.h"
#include "platform/system_error.h"
#include "shell/continuous_recording.h"
#include "shell/long_capture_window.h"
#include "shell/recording_dialog.h"
#include "toolkit/controls.h"
#include "toolkit/menu.h"

#include <QFileInfo>
#include <QPointer>

void TForm1::create_recording_menu(QMenu* signals_menu)
{
    MainMenu1->add_separator(signals_menu);
    recording_command = MainMenu1->add_item(signals_menu, QStringLiteral("Daueraufzeichnung..."));
    recording_command->setObjectName(QStringLiteral("Daueraufzeichnung"));
}

void TForm1::continuous_recording()
{
    // Connected is when recording is offered at all.
    if (!Button3->isEnabled())
        throw Failure(QStringLiteral("Daueraufzeichnung: Es ist kein Gerät verbunden"));
    RecordingDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted || !dialog.choice())
        return;
    const RecordingChoice choice = *dialog.choice();
    const QStringList names = lane_names();
    const QString shown = shown_file_name(absolute_file_name(choice.path));
    close_long_captures_of(choice.path);  // it is written anew
    // A window of its own, as the files' are: the recording window is modal
    // to the main window and its children, never to this one.
    QPointer<LongCaptureWindow> view = new LongCaptureWindow(LongCaptureWindow::Live{}, choice.path, names, analyser_rate_hz);
    long_captures_.emplace_back(view);
    view->show();
    QPointer<RecordingWindow> window = new RecordingWindow(this, shown);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    const auto live = [&view](const std::uint8_t* samples, std::int64_t count) {
        if (view)
            view->append_live(samples, count);
    };
    try {
        const RecordingResult result = record_continuously(choice, names, *window, live);
        if (window)
            window->show_end(QStringLiteral("%1: %2 in %3")
                                 .arg(result.stopped ? QStringLiteral("Gestoppt") : QStringLiteral("Fertig"),
                                      recorded_text(result.samples), shown),
                             false);
    } catch (const Failure& failure) {
        if (window)
            window->show_end(failure.text(), true);
        show_recorded_file(view, choice.path);
        throw;  // and in the error box
    }
    show_recorded_file(view, choice.path);
}

// The view of the recording gives way to the file's own window, which reads
// it again (bounded memory, decoders); a file a failed write removed stays
// shown as it was recorded.
void TForm1::show_recorded_file(QPointer<LongCaptureWindow>& view, const QString& path)
{
    if (view)
        view->end_live();
    if (!QFileInfo::exists(path))
        return;
    std::erase(long_captures_, view);
    std::vector<decode::DecoderChoice> chosen;  // while recording, for the file
    if (view) {
        chosen = view->decoders();
        view->close();
        // Now rather than later: its store goes before the file's own is built.
        delete view.data();
    }
    if (LongCaptureWindow* file = open_long_capture(path)) {
        for (const decode::DecoderChoice& choice : chosen)
            file->add_decoder(choice);
    }
}

void TForm1::close_long_captures_of(const QString& path)
{
    const QString identity = QFileInfo(path).canonicalFilePath();
    for (const QPointer<LongCaptureWindow>& window : long_captures_) {
        if (window && !identity.isEmpty() && QFileInfo(window->path()).canonicalFilePath() == identity)
            window->close();
    }
}
