/*
 * Builds the three windows in order. The About and update windows reach the main window only
 * through lambdas over its pointer, and the main window keeps plain pointers to both of them.
 */
#include "shell/program.h"

#include "shell/main_window.h"
#include "update/about_window.h"
#include "update/update_window.h"

ProgramWindows::ProgramWindows() = default;
ProgramWindows::~ProgramWindows() = default;

std::unique_ptr<ProgramWindows> create_windows()
{
    auto windows = std::make_unique<ProgramWindows>();
    windows->main = std::make_unique<TForm1>();
    TForm1* main = windows->main.get();
    // ProgramWindows destroys its members in reverse order, update and about before main, so the
    // windows holding these lambdas go before the main window does.
    const auto version_text = [main] { return main->VersionText; };
    windows->about = std::make_unique<TForm2>(version_text);
    windows->update = std::make_unique<TForm3>(MainWindowLink{version_text, [main] { main->close(); }});
    windows->main->Form2 = windows->about.get();
    windows->main->Form3 = windows->update.get();
    return windows;
}
