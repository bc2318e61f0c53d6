#pragma once
// Qt's own texts (standard dialogs, their buttons and questions, context
// menus) in the program's language, from the translations installed with Qt.
#include <QLocale>

namespace tk {

// Installs Qt's translation for the locale's language and makes the locale
// the default one; returns whether the translation was found.
bool install_qt_translations(const QLocale& locale);

}  // namespace tk
