#include "toolkit/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace tk {

bool install_qt_translations(const QLocale& locale)
{
    QLocale::setDefault(locale);
    auto* translator = new QTranslator(QCoreApplication::instance());
    // qtbase holds the texts of the widgets, dialogs and message boxes.
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

}  // namespace tk
