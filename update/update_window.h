#pragma once
// The update window: one button that checks the update server and installs a
// newer release, a progress bar the transfers move, and a memo, below the
// client area, that holds the last version file fetched.
#include "toolkit/controls.h"
#include "toolkit/form.h"
#include "toolkit/progress_bar.h"
#include "update/updater.h"

#include <cstdint>
#include <functional>
#include <memory>

// The settings of the running program file: its folder, the update server and
// the publisher's key.
UpdateSettings program_update_settings();

// What the update window needs of the main window.
struct MainWindowLink {
    std::function<QString()> version_text;  // the running program's version
    std::function<void()> close;            // ends the program once the new one is started
};

class TForm3 : public tk::Form {
    Q_OBJECT
public:
    explicit TForm3(MainWindowLink main_window);
    // Tests point the window at their own server and program folder.
    TForm3(UpdateSettings settings, MainWindowLink main_window);
    ~TForm3() override;

    void Button1Click();
    // Transfer events of the HTTP client, for both directions alike.
    void IdHTTP1WorkBegin(std::int32_t WorkCountMax);
    void IdHTTP1Work(std::int32_t WorkCount);

    tk::ProgressBar* ProgressBar1;  // transfer progress, moved by IdHTTP1WorkBegin/IdHTTP1Work
    tk::Button* Button1;            // "Überprüfen & Installieren": the whole update, Button1Click
    tk::Memo* Memo1;                // the last version file fetched (below the client area)

private:
    // Kept for the whole run: its HTTP client keeps the run's cookies.
    std::unique_ptr<Updater> updater_;
    MainWindowLink main_window_;
};
