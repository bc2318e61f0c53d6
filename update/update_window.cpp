/*
 * Builds the update window and wires it to an Updater. The constructor lays out the three
 * controls, turns the Updater's callbacks into calls on those controls and on the main window
 * link, clears stale update files from the program folder, and then creates the Updater that
 * Button1Click drives. Transfer events reach the progress bar through IdHTTP1WorkBegin and
 * IdHTTP1Work.
 */
#include "update/update_window.h"

#include "platform/publisher_settings.h"
#include "toolkit/dialog_service.h"
#include "toolkit/style.h"
#include "update/installer.h"

#include <QCoreApplication>

// Takes the folder of the running executable and the server address and key from the publisher
// settings; the other fields stay as UpdateSettings initializes them.
UpdateSettings program_update_settings()
{
    UpdateSettings settings;
    settings.program_folder = QCoreApplication::applicationDirPath();
    settings.base_address = update_base_address();
    settings.public_key = update_public_key();
    return settings;
}

// Delegates, so the running program and tests share one construction path.
TForm3::TForm3(MainWindowLink main_window) : TForm3(program_update_settings(), std::move(main_window)) {}

TForm3::TForm3(UpdateSettings settings, MainWindowLink main_window)
    : tk::Form(QStringLiteral("Zelvorant - Update"), 217, 68), main_window_(std::move(main_window))
{
    setObjectName(QStringLiteral("Form3"));
    // A tool window: small caption bar with only a close box.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(tk::font(QStringLiteral("Tahoma"), 11));

    // Created in tab order. A single "&" would mark an accelerator; "&&" shows one.
    QWidget* c = client();
    ProgressBar1 = new tk::ProgressBar(c, 8, 47, 201, 17);
    Button1 = new tk::Button(c, 8, 8, 201, 33, QStringLiteral("Überprüfen && Installieren"));
    Memo1 = new tk::Memo(c, 8, 70, 89, 57);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    Button1->setObjectName(QStringLiteral("Button1"));
    Memo1->setObjectName(QStringLiteral("Memo1"));

    UpdateCallbacks callbacks;
    callbacks.show_message = [](const QString& text) { tk::show_message(text); };
    callbacks.version_file_received = [this](const QByteArray& text) { Memo1->set_text(QString::fromLatin1(text)); };
    callbacks.work_begin = [this](std::int32_t max) { IdHTTP1WorkBegin(max); };
    callbacks.work = [this](std::int32_t count) { IdHTTP1Work(count); };
    callbacks.start_program = [](const QString& program, const QStringList& arguments) {
        start_detached(program, arguments);  // its outcome is ignored
    };
    callbacks.close_main_window = [this] { main_window_.close(); };
    // Made at every start: what updates killed on the way left goes now.
    remove_stale_update_files(settings.program_folder);
    // settings is moved only after remove_stale_update_files has used its folder; swapping these
    // two lines would hand it an emptied path.
    updater_ = std::make_unique<Updater>(std::move(settings), std::move(callbacks));

    Button1->on_click = [this] { Button1Click(); };
}

TForm3::~TForm3() = default;

void TForm3::Button1Click()
{
    // A Failure thrown by the update is not caught here and leaves this handler.
    updater_->check_and_install(main_window_.version_text());
}

void TForm3::IdHTTP1WorkBegin(std::int32_t WorkCountMax)
{
    ProgressBar1->set_max(WorkCountMax);
}

void TForm3::IdHTTP1Work(std::int32_t WorkCount)
{
    ProgressBar1->set_position(WorkCount);
}
