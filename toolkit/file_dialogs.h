#pragma once
// Open and save dialogs with a filter in the classic "Name|pattern" form.
#include "toolkit/dialog_service.h"

namespace tk {

// "Signal File (*.sgf)|*.sgf" -> "Signal File (*.sgf)"; several pairs become
// Qt's ";;"-separated list.
QString qt_filter(const QString& pairs);

class OpenDialog {
public:
    explicit OpenDialog(const QString& filter) : filter_(filter) {}
    std::optional<QString> Execute() const;

private:
    QString filter_;
};

class SaveDialog {
public:
    SaveDialog(const QString& filter, bool confirm_overwrite)
        : filter_(filter), confirm_overwrite_(confirm_overwrite) {}
    std::optional<QString> Execute() const;

private:
    QString filter_;
    bool confirm_overwrite_;
};

}  // namespace tk
