#pragma once
// The main menu: top-level menus of commands, each with an optional icon
// taken by index from an image list. F10, or Alt pressed and released alone,
// in its window opens the first menu; the arrow keys go on from there.
#include "toolkit/handler.h"

#include <QAction>
#include <QIcon>
#include <map>

class QMainWindow;
class QMenu;

namespace tk {

// Icons by index; indices need not be dense.
class ImageList {
public:
    void set(int index, const QIcon& icon) { icons_[index] = icon; }
    QIcon icon(int index) const;

private:
    std::map<int, QIcon> icons_;
};

class MenuItem : public QAction {
    Q_OBJECT
public:
    MenuItem(QObject* parent, const QString& caption, const QIcon& icon);
    Handler on_click;
};

class MainMenu {
public:
    MainMenu(QMainWindow* form, const ImageList* images);
    QMenu* add_menu(const QString& caption);
    MenuItem* add_item(QMenu* menu, const QString& caption, int image_index = -1);
    void add_separator(QMenu* menu);
    // Opens the first menu, as F10 and Alt do.
    void open_from_keyboard();

private:
    QMainWindow* form_;
    const ImageList* images_;
};

}  // namespace tk
