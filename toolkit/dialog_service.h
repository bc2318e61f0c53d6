#pragma once
// Every message box, error box and file dialog of the program goes through one
// replaceable service. The normal build shows real Qt dialogs; tests install
// their own service to read and answer them without a display.
#include <QString>
#include <QStringList>
#include <optional>

namespace tk {

enum class BoxIcon { None, Stop };

struct MessageBoxRequest {
    QString caption;
    QString text;
    BoxIcon icon = BoxIcon::None;
};

struct FileDialogRequest {
    enum class Kind { Open, Save };
    Kind kind = Kind::Open;
    QString filter;                   // Qt form: "Signal File (*.sgf)"
    bool confirm_overwrite = false;   // save: ask before returning an existing name
};

// A question answered by one of its buttons, each with its caption.
struct ChoiceBoxRequest {
    QString caption;
    QString text;
    QStringList buttons;
};

class DialogService {
public:
    virtual ~DialogService() = default;
    // Modal; returns when the user pressed the one OK button.
    virtual void message_box(const MessageBoxRequest& request) = 0;
    // The chosen file name, or nothing when cancelled.
    virtual std::optional<QString> file_dialog(const FileDialogRequest& request) = 0;
    // Modal; the index of the button pressed, nothing when the box was
    // closed without one.
    virtual std::optional<int> choice_box(const ChoiceBoxRequest& request) = 0;
};

// The service in use. Replacing it returns the previous one (not owned).
DialogService& dialogs();
DialogService* set_dialogs(DialogService* service);

// The application title: the program file's name without folder, cut at the
// first ".", every character after the first lower-cased.
QString application_title();
QString application_title_for(const QString& program_path);

// The plain message box: application title, no icon, text unchanged, one OK.
void show_message(const QString& text);
// The standard error box: application title, stop icon, one OK, the text with
// a full stop appended by error_box_text().
void show_error(const QString& text);
// A full stop is appended unless the text is empty or its last character's
// code is not above that of ".".
QString error_box_text(const QString& text);

}  // namespace tk
