// The version and update part of the main window: the program version, the
// "Hilfe" menu's two commands and the first start after an update.
#include "shell/main_window.h"

#include "platform/version_resource.h"
#include "toolkit/dialog_service.h"
#include "update/about_window.h"
#include "update/update_window.h"
#include "update/updater.h"

#include <QCoreApplication>

QString TForm1::GetVersion(const QString& FileName)
{
    return get_version(FileName);
}

void TForm1::About2Click()
{
    Form2->show_modal();
}

void TForm1::KeineAktualisierungverfgbar1Click()
{
    Form3->show_modal();
}

void TForm1::post_update_step()
{
    run_post_update_step(QCoreApplication::applicationDirPath(), VersionText,
                         [](const QString& text) { tk::show_message(text); });
}
