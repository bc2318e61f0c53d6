#pragma once
// A drop-down combo box with an editable text field, with the classic rules:
// the selected index is -1 until the user chooses an entry; reading a missing
// index gives ""; removing all entries keeps the shown text; choosing runs
// on_click then on_change; typing runs on_change only and clears the selection.
#include "toolkit/handler.h"

#include <QComboBox>

namespace tk {

class ComboBox : public QComboBox {
    Q_OBJECT
public:
    ComboBox(QWidget* parent, int left, int top, int width, const QString& text);

    int item_index() const { return item_index_; }
    QString item_text(int index) const;
    int item_count() const { return count(); }
    void add_item(const QString& text);
    void clear_items();
    QString text() const { return currentText(); }
    void set_text(const QString& text);

    // What the user can do, also reachable from tests.
    void user_choose(int index);
    void user_type(const QString& text);

    Handler on_drop_down;
    Handler on_click;
    Handler on_change;

    void showPopup() override;

private:
    void show_text(const QString& text);
    int item_index_ = -1;
    bool syncing_ = false;
};

}  // namespace tk
