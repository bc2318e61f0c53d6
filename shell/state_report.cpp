/*
 * Writes a JSON report of the widgets' state on SIGUSR1. install_state_report opens a socket pair
 * and puts a notifier on its read end. The signal handler only writes one byte to the other end,
 * and the notifier's slot, running on the Qt event loop, reads that byte and calls write_report.
 * write_report walks every titled top-level window, describes each named child through describe(),
 * lists visible message boxes apart, and adds the open popup's class and the focused widget's
 * name. It writes to a .part file that is then renamed onto the target.
 */
#include "shell/state_report.h"

#include "toolkit/combo_box.h"
#include "toolkit/controls.h"
#include "toolkit/progress_bar.h"
#include "toolkit/scroll_bar.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QWidget>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Shared by the handler and the notifier: [1] is written in the signal handler and [0] is read on
// the event loop. It stays -1 until installed, which also marks a second install as already done.
int signal_pipe[2] = {-1, -1};

// Runs inside the signal, so it touches no Qt object and leaves all the work to the event loop;
// the write's result is ignored.
void on_signal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto ignored = ::write(signal_pipe[1], &byte, 1);
}

// Builds one JSON object per control. It always holds enabled and visible, then the fields of the
// first matching kind, tried in this order; a widget of none of these kinds keeps just the two
// flags.
QJsonObject describe(const QWidget* widget)
{
    QJsonObject entry{{"enabled", widget->isEnabled()}, {"visible", widget->isVisible()}};
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        entry["text"] = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        entry["text"] = button->text();
        if (button->isCheckable())
            entry["checked"] = button->isChecked();
    }
    else if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
        entry["text"] = edit->text();
    else if (const auto* combo = qobject_cast<const tk::ComboBox*>(widget)) {
        entry["text"] = combo->text();
        entry["item_index"] = combo->item_index();
        QJsonArray items;
        // Every item's text is listed, so a reader can see the list without opening it.
        for (int i = 0; i < combo->item_count(); ++i)
            items.append(combo->item_text(i));
        entry["items"] = items;
    } else if (const auto* bar = qobject_cast<const tk::ScrollBar*>(widget)) {
        entry["position"] = bar->position();
        entry["max"] = bar->max();
    } else if (const auto* progress = qobject_cast<const tk::ProgressBar*>(widget)) {
        entry["position"] = progress->position();
        entry["max"] = progress->max();
    } else if (const auto* memo = qobject_cast<const tk::Memo*>(widget)) {
        entry["lines"] = QJsonArray::fromStringList(memo->lines());
    } else if (const auto* panel = qobject_cast<const tk::Panel*>(widget)) {
        entry["text"] = panel->caption();
    }
    return entry;
}

void write_report()
{
    const QString path = qEnvironmentVariable("ZELVORANT_STATE_FILE");
    QJsonObject windows;
    // Message boxes carry the application title, as the main window does:
    // they are listed on their own, never in place of a window.
    QJsonArray boxes;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (const auto* box = qobject_cast<const QMessageBox*>(top)) {
            if (box->isVisible())
                boxes.append(QJsonObject{{"title", box->windowTitle()}, {"text", box->text()}});
            continue;
        }
        // Untitled top-level widgets are left out. The title is the key, so of two windows with
        // one title, the later one listed replaces the earlier.
        if (top->windowTitle().isEmpty())
            continue;
        QJsonObject controls{{"visible", top->isVisible()}};
        for (const QWidget* child : top->findChildren<QWidget*>()) {
            // Only controls with an object name are listed, keyed by that name. Children whose
            // names start with qt_ are skipped.
            if (!child->objectName().isEmpty() && !child->objectName().startsWith(QLatin1String("qt_")))
                controls[child->objectName()] = describe(child);
        }
        windows[top->windowTitle()] = controls;
    }
    windows["message boxes"] = boxes;
    // An open menu or drop-down list: journeys wait for it before they key.
    const QWidget* popup = QApplication::activePopupWidget();
    // Empty when no popup is open, else the popup's class name.
    windows["popup"] = popup ? QString::fromLatin1(popup->metaObject()->className()) : QString();
    const QWidget* focus = QApplication::focusWidget();
    windows["focus"] = focus ? focus->objectName() : QString();
    // Written to path.part first and renamed over path only after a complete write, so a reader
    // never finds a half-written report; if opening or writing fails, the previous report stays.
    QFile file(path + QStringLiteral(".part"));
    if (file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(windows).toJson()) >= 0) {
        file.close();
        ::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData());
    }
}

}  // namespace

void install_state_report(QObject* parent)
{
    // Does nothing when the variable is unset or empty, or when a pair already exists.
    if (qEnvironmentVariableIsEmpty("ZELVORANT_STATE_FILE") || signal_pipe[0] >= 0)
        return;
    // If the socket pair cannot be made, no handler is installed and SIGUSR1 keeps its default
    // action.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signal_pipe) != 0)
        return;
    // Owned by parent; it fires on the event loop whenever the handler has written a byte.
    auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [] {
        char byte;
        // Reads one byte per activation, so each byte the handler got through yields one report.
        [[maybe_unused]] const auto ignored = ::read(signal_pipe[0], &byte, 1);
        write_report();
    });
    // Installed last, so the handler never runs before the pair exists.
    std::signal(SIGUSR1, on_signal);
}
