#pragma once
// Simple controls placed at absolute positions: label, button, edit, check box,
// list box, group box, panel, memo and shape. Handlers run through run_handler.
#include "toolkit/handler.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>

namespace tk {

// Sizes itself to its text; the top-left corner stays in place.
class Label : public QLabel {
    Q_OBJECT
public:
    Label(QWidget* parent, int left, int top, const QString& caption);
    void set_caption(const QString& caption);
    QString caption() const { return text(); }
};

// A label in its own font and text colour, sized to its caption.
Label* styled_label(QWidget* parent, int left, int top, const QString& caption, const QFont& font,
                    const QColor& color);

class Button : public QPushButton {
    Q_OBJECT
public:
    Button(QWidget* parent, int left, int top, int width, int height, const QString& caption);
    Handler on_click;
};

class Edit : public QLineEdit {
    Q_OBJECT
public:
    Edit(QWidget* parent, int left, int top, int width, int height, const QString& text);
};

class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    CheckBox(QWidget* parent, int left, int top, int width, int height, const QString& caption);
    Handler on_click;
};

// A list of texts; reading a missing index gives the empty text.
class ListBox : public QListWidget {
    Q_OBJECT
public:
    ListBox(QWidget* parent, int left, int top, int width, int height);
    void add_item(const QString& text);
    QString item_text(int index) const;
};

class GroupBox : public QGroupBox {
    Q_OBJECT
public:
    GroupBox(QWidget* parent, int left, int top, int width, int height, const QString& caption);
};

// A raised panel with a centred caption, able to hold other controls.
class Panel : public QFrame {
    Q_OBJECT
public:
    Panel(QWidget* parent, int left, int top, int width, int height, const QString& caption);
    void set_caption(const QString& caption);
    QString caption() const { return caption_; }
    Handler on_click;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString caption_;
};

// Multi-line text, kept as lines.
class Memo : public QPlainTextEdit {
    Q_OBJECT
public:
    Memo(QWidget* parent, int left, int top, int width, int height);
    void add_line(const QString& line);
    // Replaces every line; lines end at CR LF, a lone CR or a lone LF, and a
    // break at the very end starts no further line.
    void set_text(const QString& text);
    const QStringList& lines() const { return lines_; }

private:
    QStringList lines_;
};

// A filled rectangle with an outline, or without when the pen is transparent.
class Shape : public QWidget {
    Q_OBJECT
public:
    Shape(QWidget* parent, int left, int top, int width, int height, const QColor& brush,
          const QColor& pen);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor brush_;
    QColor pen_;
};

}  // namespace tk
