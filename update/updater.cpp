/*
 * Runs one update. check_and_install fetches the version file, takes its first line, allows only
 * digits and dots, and compares it with the running version. install refuses early without a key
 * or a writable folder, prepares an Installation, downloads the release into its temporary file,
 * and verifies signature and version record through that same open file. Only then does it put the
 * file in place, start the new program with the argument "update" and close the main window.
 * run_post_update_step removes "old" and shows the version it greets with.
 */
#include "update/updater.h"

#include "platform/failure.h"
#include "update/installer.h"
#include "update/release_signature.h"
#include "update/version_compare.h"

#include <chrono>
#include <thread>

namespace {

constexpr char version_file_path[] = "/services/updates/zelvorant/ver.txt";
// The release address is this folder plus the checked version line plus ".exe", so the
// digits-and-dots rule keeps the line from adding path segments or query parts.
constexpr char release_folder_path[] = "/services/updates/zelvorant/";

// The version line names a file on the server and is shown to the user, so
// nothing but digits and dots may pass (an empty line fails as a number).
void check_version_line(QByteArrayView line)
{
    for (const char c : line) {
        if ((c < '0' || c > '9') && c != '.')
            throw Failure(QStringLiteral("Die Versionsangabe des Update-Servers ist ungültig: Sie darf nur aus "
                                         "Ziffern und Punkten bestehen"));
    }
}

}  // namespace

Updater::Updater(UpdateSettings settings, UpdateCallbacks callbacks)
    : settings_(std::move(settings)), callbacks_(std::move(callbacks)), fetch_(settings_.transfer_timeout_ms)
{
    // An empty std::function would throw when called, so each forwarding lambda skips a callback
    // left unset.
    fetch_.on_work_begin = [this](std::int32_t max) {
        if (callbacks_.work_begin)
            callbacks_.work_begin(max);
    };
    fetch_.on_work = [this](std::int32_t count) {
        if (callbacks_.work)
            callbacks_.work(count);
    };
}

void Updater::check_and_install(const QString& version_text)
{
    const QByteArray version_file = fetch_.get(settings_.base_address + version_file_path, version_file_limit,
                                               settings_.version_file_deadline_ms);
    if (callbacks_.version_file_received)
        callbacks_.version_file_received(version_file);
    // Sets the transfer progress back to 0 once the version file is in, before any download moves
    // it.
    if (callbacks_.work)
        callbacks_.work(0);
    const QByteArray version_line = text_line(version_file, 1);
    check_version_line(version_line);
    // When is_newer_release says no, the user is told and nothing in the program folder is
    // touched.
    if (!is_newer_release(version_text.toLatin1(), version_line)) {
        callbacks_.show_message(QStringLiteral("Ihre Version (") + version_text +
                                QStringLiteral(") ist bereits die derzeit aktuellste oder eine neuere."));
        return;
    }
    install(version_line);
}

// Reasons to install nothing at all, told before anything is changed.
bool Updater::refuse_installation(const QString& shown_line, const QString& program_folder)
{
    if (!settings_.public_key) {
        callbacks_.show_message(
            QStringLiteral("Version %1 ist verfügbar, wird aber nicht installiert: In diesem Programm ist kein "
                           "Schlüssel des Herausgebers hinterlegt, mit dem sich die Echtheit eines Updates "
                           "prüfen ließe.")
                .arg(shown_line));
        return true;
    }
    // A throwaway Installation only answers the question; it creates nothing, so its destructor's
    // abandon finds nothing to remove.
    if (!Installation(program_folder).folder_writable()) {
        callbacks_.show_message(
            QStringLiteral("Version %1 ist verfügbar, kann aber nicht installiert werden: Sie dürfen im "
                           "Programmordner \"%2\" nichts ändern. Bitte aktualisieren Sie Zelvorant über die "
                           "Paketverwaltung Ihres Systems.")
                .arg(shown_line, program_folder));
        return true;
    }
    return false;
}

void Updater::install(const QByteArray& version_line)
{
    const QString shown_line = QString::fromLatin1(version_line);
    if (refuse_installation(shown_line, settings_.program_folder))
        return;

    // From begin on, any throw unwinds through the destructor, whose abandon removes "old" and the
    // temporary file unless put_in_place succeeded.
    Installation installation(settings_.program_folder);
    installation.begin();
    callbacks_.show_message(QStringLiteral("Update: ") + shown_line + QStringLiteral(" wird installiert"));
    fetch_.download(settings_.base_address + release_folder_path + version_line + ".exe",
                    installation.download_file(), release_limit, settings_.release_deadline_ms);
    installation.finish_download();

    // Both checks read the still-open download rather than its name, and check_version_record runs
    // only after a genuine signature.
    ReleaseVerdict verdict = verify_release(installation.download_file(), version_line, settings_.public_key);
    if (verdict.genuine)
        verdict = check_version_record(installation.download_file(), version_line);
    if (!verdict.genuine) {
        // Abandoned before the message is shown, so the folder is already back as it was.
        installation.abandon();
        callbacks_.show_message(QStringLiteral("Die heruntergeladene Datei hat die Echtheitsprüfung nicht "
                                               "bestanden: %1 Das Update wurde nicht installiert.")
                                    .arg(verdict.reason));
        return;
    }
    installation.put_in_place();

    // start_program returns nothing, so the main window closes after the pause even if the new
    // program did not start.
    callbacks_.start_program(installation.program_path(), {QStringLiteral("update")});
    // The new program deletes "old" only after its start-up delay; this pause
    // lets the old process end first. Messages are not handled meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    callbacks_.close_main_window();
}

void run_post_update_step(const QString& program_folder, const QString& version_text,
                          const std::function<void(const QString&)>& show_message)
{
    // The failure of this unlink is ignored, so a missing "old" does not stop the greeting.
    remove_old_program(program_folder);
    show_message(QStringLiteral("Herzlichen Glückwunsch... Update erfolgreich! Version: ") + version_text);
}
