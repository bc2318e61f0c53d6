/*
 * Wraps an editable Qt combo box so that its selection and text follow the rules in its header.
 * Qt's choose and type signals lead to user_choose and user_type, which run the handlers. Every
 * programmatic change sets syncing_ and blocks the box's signals, so Qt's reactions never reach
 * those paths, then puts back the shown text.
 */
#include "toolkit/combo_box.h"

#include <QLineEdit>
#include <QSignalBlocker>

namespace tk {

ComboBox::ComboBox(QWidget* parent, int left, int top, int width, const QString& text)
    : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);  // it would change typed text
    // When editing ends (Enter, or the focus leaving the field) Qt chooses the
    // entry whose text the field holds; typed text never chooses an entry here.
    disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
    // The height comes from Qt's size hint; only the width is the caller's.
    setGeometry(left, top, width, sizeHint().height());
    show_text(text);
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (!syncing_)
            run_handler([&] { user_choose(index); });
    });
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& typed) {
        if (!syncing_)
            run_handler([&] { user_type(typed); });
    });
}

QString ComboBox::item_text(int index) const
{
    return (index >= 0 && index < count()) ? itemText(index) : QString();
}

void ComboBox::add_item(const QString& text)
{
    const QString shown = currentText();
    syncing_ = true;
    {
        const QSignalBlocker blocker(this);
        addItem(text);
        // Qt selects the first entry added to an empty box; we do not.
        setCurrentIndex(item_index_);
    }
    // Adding an entry or reselecting can replace the edit text, so the text seen before is put
    // back.
    show_text(shown);
    syncing_ = false;
}

void ComboBox::clear_items()
{
    const QString shown = currentText();
    syncing_ = true;
    {
        const QSignalBlocker blocker(this);
        clear();
    }
    item_index_ = -1;
    // clear() also empties the field; restoring the saved text keeps what the user saw.
    show_text(shown);
    syncing_ = false;
}

void ComboBox::set_text(const QString& text)
{
    show_text(text);
}

void ComboBox::user_choose(int index)
{
    // An index outside the entries is ignored, and no handler runs.
    if (index < 0 || index >= count())
        return;
    item_index_ = index;
    syncing_ = true;
    {
        const QSignalBlocker blocker(this);
        setCurrentIndex(index);
    }
    show_text(itemText(index));
    syncing_ = false;
    if (on_click)
        on_click();
    if (on_change)
        on_change();
}

void ComboBox::user_type(const QString& text)
{
    item_index_ = -1;
    syncing_ = true;
    {
        const QSignalBlocker blocker(this);
        // setCurrentIndex(-1) empties the field, so the typed text and the caret position are put
        // back afterwards.
        const int cursor = lineEdit()->cursorPosition();
        setCurrentIndex(-1);
        show_text(text);
        lineEdit()->setCursorPosition(cursor);
    }
    syncing_ = false;
    if (on_change)
        on_change();
}

void ComboBox::showPopup()
{
    // on_drop_down runs before the list opens, so entries it adds appear in the list shown.
    run_handler(on_drop_down);
    QComboBox::showPopup();
}

void ComboBox::show_text(const QString& text)
{
    const QSignalBlocker blocker(this);
    // Skipping an equal text avoids setting the field again, which would move the caret to the
    // end.
    if (currentText() != text)
        setEditText(text);
}

}  // namespace tk
