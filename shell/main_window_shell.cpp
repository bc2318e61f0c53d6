// The shell's part of the main window: creation, first show, the start-up
// timer and the two menu commands of its own.
#include "shell/main_window.h"

#include "device/capture.h"
#include "display/sample_buffer.h"
#include "display/view.h"
#include "platform/analyser_burst.h"
#include "shell/command_line.h"
#include "toolkit/controls.h"
#include "toolkit/scroll_bar.h"
#include "toolkit/timer.h"

#include <QCoreApplication>

void TForm1::FormCreate()
{
    // Qt widgets paint through a back buffer already; lanes never flicker.
    setAttribute(Qt::WA_PaintOnScreen, false);
}

void TForm1::FormShow()
{
    VersionText = GetVersion(QCoreApplication::applicationFilePath());
    Label17->set_caption(QStringLiteral("Version: ") + VersionText);
    switch_device_error_report_off();
    SampleCount = 400000;
    ScrollBar2->set_position(100);
    ViewStart = 0;
    ScrollBar2Change();
    ChunkSize = capture_chunk_bytes;
    redraw_sequence();
}

void TForm1::update_checkTimer()
{
    update_check->set_enabled(false);
    const QString argument = first_argument(command_line());
    if (file_extension(argument).toLower() == QLatin1String(".sgf")) {
        LoadFromFile(SampleBuffer, argument);
        redraw_sequence();
    } else if (is_interchange_file(argument)) {
        const QStringList notes = load_interchange_file(argument);
        redraw_sequence();
        show_load_notes(notes);
    }
    if (argument == QLatin1String("update"))
        post_update_step();
}

void TForm1::NeuZeichnen1Click()
{
    redraw_sequence();
}

void TForm1::Beenden1Click()
{
    close_device_for_exit();
    close();
}
