// Files of any length in the main window's reach: "Signale" > "Aufzeichnung
// öffnen..." opens one in a long-capture window of its own (one window per
// file: opening it again brings its window up), "Signale importieren" asks
// for a file longer than the burst whether to open it there or take its
// start into the burst, and such a file on the command line opens there
// in place of the start-up timer's load. The burst's handlers stay as they are.
#include "shell/main_window.h"

#include "files/interchange.h"
#include "platform/failure.h"
#include "shell/command_line.h"
#include "shell/long_capture_reading.h"
#include "shell/long_capture_window.h"
#include "toolkit/dialog_service.h"
#include "toolkit/handler.h"
#include "toolkit/menu.h"

#include <QFileInfo>

namespace {

struct LongerThanBurst {};

}  // namespace

void TForm1::create_long_capture_menu(QMenu* signals_menu)
{
    MainMenu1->add_separator(signals_menu);
    open_long_capture_command = MainMenu1->add_item(signals_menu, QStringLiteral("Aufzeichnung öffnen..."));
    open_long_capture_command->setObjectName(QStringLiteral("AufzeichnungOeffnen"));
    open_long_capture_command->on_click = [this] { choose_long_capture(); };
}

void TForm1::choose_long_capture()
{
    if (const std::optional<QString> name = long_capture_dialog_.Execute())
        open_long_capture(*name);
}

LongCaptureWindow* TForm1::open_long_capture(const QString& FileName)
{
    const QString identity = QFileInfo(FileName).canonicalFilePath();
    std::erase_if(long_captures_, [](const QPointer<LongCaptureWindow>& window) { return window.isNull(); });
    for (const QPointer<LongCaptureWindow>& window : long_captures_) {
        if (!identity.isEmpty() && QFileInfo(window->path()).canonicalFilePath() == identity) {
            window->show();
            window->raise();
            window->activateWindow();
            return window;
        }
    }
    LongCaptureWindow* opened = nullptr;
    // A window of its own (its controls are not the main window's); the
    // main window deletes those still open when it goes.
    tk::run_handler([&] { opened = new LongCaptureWindow(FileName); });
    if (!opened)
        return nullptr;
    long_captures_.emplace_back(opened);
    opened->show();
    return opened;
}

// Reads no further than one sample past the burst's positions.
bool TForm1::is_longer_than_burst(const QString& FileName)
{
    const std::optional<InterchangeFormat> format = format_for_path(FileName);
    if (!format)
        return false;
    qsizetype seen = 0;
    try {
        stream_burst(FileName, *format, rate_from_file, [&seen](const Burst&, const std::uint8_t*, qsizetype count) {
            seen += count;
            if (seen > interchange_max_samples)
                throw LongerThanBurst{};
        });
    } catch (const LongerThanBurst&) {
        return true;
    } catch (const Failure&) {
        // The burst's own read says what is wrong with it.
    }
    return false;
}

std::optional<bool> TForm1::ask_open_whole(const QString& FileName)
{
    const QString text =
        QStringLiteral("%1 ist länger als die %2 Samples des Bursts.\n\nGanz im Fenster \"Aufzeichnung\" öffnen "
                       "oder die ersten %2 Samples in den Burst übernehmen?")
            .arg(QFileInfo(FileName).fileName(), QLocale(QLocale::German, QLocale::Germany).toString(interchange_max_samples));
    const std::optional<int> answer = tk::dialogs().choice_box(
        {tk::application_title(), text, {QStringLiteral("&Aufzeichnung öffnen"), QStringLiteral("In den &Burst übernehmen")}});
    if (!answer)
        return std::nullopt;
    return *answer == 0;
}

bool TForm1::take_command_line_long_capture()
{
    const QString argument = first_argument(command_line());
    if (!is_interchange_file(argument) || !is_longer_than_burst(argument)) {
        drop_read_ahead();
        return false;
    }
    // The decoders are the file's, not the (empty) burst's.
    command_line_decoders_taken_ = true;
    if (LongCaptureWindow* window = open_long_capture(argument))
        window->add_decoder_descriptions(decoder_options(command_line()));
    return true;
}
