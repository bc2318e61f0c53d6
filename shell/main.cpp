// Program entry: the application, its three windows, the message loop.
#include "shell/command_line.h"
#include "shell/long_capture_reading.h"
#include "shell/main_window.h"
#include "shell/program.h"
#include "shell/state_report.h"
#include "toolkit/translations.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

namespace {

bool display_available()
{
    const auto set = [](const char* name) { const char* v = std::getenv(name); return v && *v; };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char* argv[])
{
    if (!display_available()) {
        std::fprintf(stderr, "Zelvorant: keine grafische Anzeige gefunden (DISPLAY ist nicht gesetzt).\n");
        return 1;
    }
    // Before the application object, which takes Qt's options out of argv.
    set_command_line(command_line_from(argc, argv));
    // A long file opens in a window of its own; its reading need not wait
    // for the application and the windows to come up.
    if (const QString file = first_argument(command_line()); TForm1::is_interchange_file(file))
        start_read_ahead(file);
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    if (!tk::install_qt_translations(QLocale(QLocale::German, QLocale::Germany)))
        std::fprintf(stderr, "Zelvorant: Qts deutsche Texte fehlen (Paket qt6-translations-l10n); "
                             "Standarddialoge bleiben englisch.\n");
    enable_program_devices(has_demo_option(command_line()));

    const auto windows = create_windows();
    install_state_report(&application);
    windows->main->show();
    const int code = application.exec();
    drop_read_ahead();  // a read no window took ends with the application, not after it
    return code;
}
