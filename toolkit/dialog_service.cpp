/*
 * Holds the global dialog service and the helpers built on it. A file-local Qt implementation is
 * installed by default, and set_dialogs swaps in another and returns the old one. show_message and
 * show_error build the title and text before passing a request to whichever service is current.
 */
#include "toolkit/dialog_service.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <vector>

namespace tk {
namespace {

// The normal service: real, application-modal Qt dialogs.
class QtDialogService final : public DialogService {
public:
    void message_box(const MessageBoxRequest& request) override
    {
        // Only the Stop icon maps to a Qt icon; the other value shows none.
        QMessageBox box(request.icon == BoxIcon::Stop ? QMessageBox::Critical : QMessageBox::NoIcon,
                        request.caption, request.text, QMessageBox::NoButton,
                        QApplication::activeWindow());
        box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
    }

    std::optional<int> choice_box(const ChoiceBoxRequest& request) override
    {
        QMessageBox box(QMessageBox::Question, request.caption, request.text, QMessageBox::NoButton,
                        QApplication::activeWindow());
        std::vector<QAbstractButton*> buttons;
        for (const QString& text : request.buttons)
            buttons.push_back(box.addButton(text, QMessageBox::AcceptRole));
        // Cancel is added outside the buttons list, so pressing it, like closing the box, finds no
        // index and gives nothing.
        box.addButton(QMessageBox::Cancel);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
        const auto chosen = std::find(buttons.begin(), buttons.end(), box.clickedButton());
        if (chosen == buttons.end())
            return std::nullopt;
        // The index follows request order: with the buttons "Yes" and "No", pressing "No" gives 1.
        return int(chosen - buttons.begin());
    }

    std::optional<QString> file_dialog(const FileDialogRequest& request) override
    {
        QFileDialog dialog(QApplication::activeWindow());
        dialog.setNameFilter(request.filter);
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        if (request.kind == FileDialogRequest::Kind::Save) {
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirm_overwrite);
        } else {
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            // The chosen file need not exist: opening it reports the failure.
            dialog.setFileMode(QFileDialog::AnyFile);
        }
        // A cancelled dialog, or one accepted with nothing selected, gives nothing; otherwise the
        // result is the first selected file.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().constFirst();
    }
};

QtDialogService qt_dialog_service;
DialogService* current_service = &qt_dialog_service;

}  // namespace

DialogService& dialogs()
{
    return *current_service;
}

DialogService* set_dialogs(DialogService* service)
{
    DialogService* previous = current_service;
    // A null service restores the built-in Qt one, so current_service is never null.
    current_service = service ? service : &qt_dialog_service;
    return previous;
}

QString application_title_for(const QString& program_path)
{
    QString name = QFileInfo(program_path).fileName();
    // The name is cut at the first dot, not the last: "MyTool.app.bin" becomes "MyTool", then
    // "Mytool"; the first character keeps its case.
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString application_title()
{
    return application_title_for(QCoreApplication::applicationFilePath());
}

QString error_box_text(const QString& text)
{
    // '!' and ')' have codes below '.', so "Stop!" is unchanged, while "Read failed" and even
    // "Why?" get a full stop.
    if (text.isEmpty() || text.back().unicode() <= u'.')
        return text;
    return text + QLatin1Char('.');
}

void show_message(const QString& text)
{
    dialogs().message_box({application_title(), text, BoxIcon::None});
}

void show_error(const QString& text)
{
    dialogs().message_box({application_title(), error_box_text(text), BoxIcon::Stop});
}

}  // namespace tk
