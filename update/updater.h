#pragma once
// The update check and installation behind the update window's button, and
// the post-update step of the newly started program. Free of widgets: the
// window supplies what is shown through UpdateCallbacks.
#include "platform/publisher_settings.h"
#include "update/http_fetch.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

struct UpdateSettings {
    QString program_folder;  // the folder of the running program file
    QByteArray base_address;  // update_base_address()
    std::optional<PublicKey> public_key;  // update_public_key()
    int transfer_timeout_ms = default_transfer_timeout_ms;  // idle limit of each request
    int version_file_deadline_ms = 60 * 1000;  // each request as a whole
    int release_deadline_ms = 10 * 60 * 1000;
};

struct UpdateCallbacks {
    std::function<void(const QString&)> show_message;       // modal, returns when closed
    std::function<void(const QByteArray&)> version_file_received;  // the memo's text
    std::function<void(std::int32_t)> work_begin;            // the progress bar's maximum
    std::function<void(std::int32_t)> work;                  // the progress bar's position
    std::function<void(const QString& program, const QStringList& arguments)> start_program;
    std::function<void()> close_main_window;
};

// Kept for the whole run (its HTTP client keeps the run's cookies).
class Updater {
public:
    Updater(UpdateSettings settings, UpdateCallbacks callbacks);

    // Fetches the version file, compares its second line with version_text
    // and, for a newer release, installs and starts it and closes the main
    // window. Failures are thrown as Failure after the earlier program is
    // back in place.
    void check_and_install(const QString& version_text);

private:
    void install(const QByteArray& version_line);
    bool refuse_installation(const QString& shown_line, const QString& program_folder);

    UpdateSettings settings_;
    UpdateCallbacks callbacks_;
    HttpFetch fetch_;
};

// The first start after an update: removes "old" from the program folder
// (ignoring a failure) and congratulates the user.
void run_post_update_step(const QString& program_folder, const QString& version_text,
                          const std::function<void(const QString&)>& show_message);
