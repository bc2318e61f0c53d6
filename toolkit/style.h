#pragma once
// Fonts and colours in the units the layout is given in: pixel heights and RGB.
#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

namespace tk {

// The grey of the windows' secondary texts.
inline const QColor grey_text{158, 158, 158};

// Loads the free Tahoma of fonts-wine when present; Verdana falls back to
// DejaVu Sans, whose design is close.
void load_application_fonts();

QFont font(const QString& family, int pixel_height, bool bold = false);
void set_text_color(QWidget* widget, const QColor& color);
void set_background(QWidget* widget, const QColor& color);

}  // namespace tk
