/*
 * Converts classic filters to Qt's form and builds file dialog requests from them for the current
 * dialog service.
 */
#include "toolkit/file_dialogs.h"

namespace tk {

QString qt_filter(const QString& pairs)
{
    const QStringList parts = pairs.split(QLatin1Char('|'));
    QStringList names;
    // "Text|*.txt|All (*.*)|*.*" gives "Text (*.txt);;All (*.*)"; an unpaired last part is
    // dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& name = parts[i];
        // Qt reads the pattern from the parentheses of the name.
        names.append(name.contains(QLatin1Char('(')) ? name
                                                     : name + QLatin1String(" (") + parts[i + 1] + QLatin1Char(')'));
    }
    return names.join(QLatin1String(";;"));
}

std::optional<QString> OpenDialog::Execute() const
{
    return dialogs().file_dialog({FileDialogRequest::Kind::Open, qt_filter(filter_), false});
}

std::optional<QString> SaveDialog::Execute() const
{
    // Save passes its confirm flag through, while Open always passes false.
    return dialogs().file_dialog({FileDialogRequest::Kind::Save, qt_filter(filter_), confirm_overwrite_});
}

}  // namespace tk
