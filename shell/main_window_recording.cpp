// The main window's long recording: "Signale" > "Daueraufzeichnung..." asks
// for a file and a length, then records from the connected analyser through
// the command line's streaming core while its own window shows how far it
// got. The burst, its handlers and controls are not touched.
#include "shell/main_window.h"

#include "platform/failure.h"
#include "platform/file_name.h"
#include "platform/system_error.h"
#include "shell/continuous_recording.h"
#include "shell/recording_dialog.h"
#include "toolkit/controls.h"
#include "toolkit/menu.h"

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
    QPointer<RecordingWindow> window = new RecordingWindow(this, shown);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    try {
        const RecordingResult result = record_continuously(choice, names, *window);
        if (window)
            window->show_end(QStringLiteral("%1: %2 in %3")
                                 .arg(result.stopped ? QStringLiteral("Gestoppt") : QStringLiteral("Fertig"),
                                      recorded_text(result.samples), shown),
                             false);
    } catch (const Failure& failure) {
        if (window)
            window->show_end(failure.text(), true);
        throw;  // and in the error box
    }
}
