/*
 * Helpers that give widgets fonts by pixel height and colours through their palette, plus a
 * one-time setup of the application's fonts and font substitutions.
 */
#include "toolkit/style.h"

#include <QFile>
#include <QFontDatabase>
#include <QPalette>
#include <QWidget>

namespace tk {

void load_application_fonts()
{
    // Later calls return at once, so the fonts are registered and the substitutions set only once.
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    for (const char* path : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"}) {
        // A missing font file is skipped quietly; the substitutions below still apply.
        if (QFile::exists(QString::fromLatin1(path)))
            QFontDatabase::addApplicationFont(QString::fromLatin1(path));
    }
    QFont::insertSubstitution(QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans"));
    QFont::insertSubstitution(QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"));
}

QFont font(const QString& family, int pixel_height, bool bold)
{
    QFont result(family);
    result.setPixelSize(pixel_height);
    result.setBold(bold);
    return result;
}

void set_text_color(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    // Three roles are set so that labels, text fields and buttons all take the colour.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

void set_background(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    // The Window colour is painted only when auto-fill is on, so without this the background would
    // not change.
    widget->setAutoFillBackground(true);
}

}  // namespace tk
