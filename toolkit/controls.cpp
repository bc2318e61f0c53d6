/*
 * Implements the absolute-position controls. Each constructor places its widget, and the clickable
 * ones route Qt's click signal or the mouse press into on_click through run_handler. Label refits
 * to its text, Memo keeps its line list in step with what it shows, and Panel and Shape paint
 * themselves.
 */
#include "toolkit/controls.h"

#include "platform/text_lines.h"
#include "toolkit/style.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace tk {

Label::Label(QWidget* parent, int left, int top, const QString& caption) : QLabel(caption, parent)
{
    move(left, top);
    adjustSize();
}

Label* styled_label(QWidget* parent, int left, int top, const QString& caption, const QFont& font,
                    const QColor& color)
{
    // The caption is set only after the font and colour, so adjustSize measures it in the final
    // font.
    auto* label = new Label(parent, left, top, QString());
    label->setFont(font);
    set_text_color(label, color);
    label->set_caption(caption);
    return label;
}

void Label::set_caption(const QString& caption)
{
    setText(caption);
    adjustSize();
}

Button::Button(QWidget* parent, int left, int top, int width, int height, const QString& caption)
    : QPushButton(caption, parent)
{
    setGeometry(left, top, width, height);
    // Without this, a focused button in a dialog can become the default one that Enter presses.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { run_handler(on_click); });
}

Edit::Edit(QWidget* parent, int left, int top, int width, int height, const QString& text)
    : QLineEdit(text, parent)
{
    setGeometry(left, top, width, height);
}

CheckBox::CheckBox(QWidget* parent, int left, int top, int width, int height, const QString& caption)
    : QCheckBox(caption, parent)
{
    setGeometry(left, top, width, height);
    // clicked comes from the user's clicks, not from setChecked, so code that sets the state runs
    // no handler.
    connect(this, &QCheckBox::clicked, this, [this] { run_handler(on_click); });
}

ListBox::ListBox(QWidget* parent, int left, int top, int width, int height) : QListWidget(parent)
{
    setGeometry(left, top, width, height);
}

void ListBox::add_item(const QString& text)
{
    addItem(text);
}

QString ListBox::item_text(int index) const
{
    const QListWidgetItem* entry = (index >= 0 && index < count()) ? item(index) : nullptr;
    return entry ? entry->text() : QString();
}

GroupBox::GroupBox(QWidget* parent, int left, int top, int width, int height, const QString& caption)
    : QGroupBox(caption, parent)
{
    setGeometry(left, top, width, height);
}

Panel::Panel(QWidget* parent, int left, int top, int width, int height, const QString& caption)
    : QFrame(parent), caption_(caption)
{
    setGeometry(left, top, width, height);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
}

void Panel::set_caption(const QString& caption)
{
    caption_ = caption;
    update();
}

void Panel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    // The caption is centred over the whole widget and drawn after the frame, so it sits on top.
    painter.drawText(rect(), Qt::AlignCenter, caption_);
}

void Panel::mousePressEvent(QMouseEvent* event)
{
    QFrame::mousePressEvent(event);
    // on_click fires on the press itself, not on the release.
    run_handler(on_click);
}

Memo::Memo(QWidget* parent, int left, int top, int width, int height) : QPlainTextEdit(parent)
{
    setGeometry(left, top, width, height);
    setReadOnly(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void Memo::add_line(const QString& line)
{
    lines_.append(line);
    appendPlainText(line);
}

void Memo::set_text(const QString& text)
{
    // For example "a\r\nb\n" gives the lines "a" and "b", shown joined by plain LF.
    lines_ = text_lines(text);
    setPlainText(lines_.join(u'\n'));
}

Shape::Shape(QWidget* parent, int left, int top, int width, int height, const QColor& brush,
             const QColor& pen)
    : QWidget(parent), brush_(brush), pen_(pen)
{
    setGeometry(left, top, width, height);
}

void Shape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A pen with any alpha above 0 fills the whole area in its colour, then the brush fills the
    // inside inset by one pixel, so a 10 by 6 shape gets an 8 by 4 brush area. Alpha 0 gives the
    // brush alone.
    painter.fillRect(rect(), pen_.alpha() ? pen_ : brush_);
    if (pen_.alpha())
        painter.fillRect(rect().adjusted(1, 1, -1, -1), brush_);
}

}  // namespace tk
