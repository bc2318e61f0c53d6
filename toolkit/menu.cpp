#include "toolkit/menu.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace tk {

QIcon ImageList::icon(int index) const
{
    const auto found = icons_.find(index);
    return found == icons_.end() ? QIcon() : found->second;
}

MenuItem::MenuItem(QObject* parent, const QString& caption, const QIcon& icon)
    : QAction(icon, caption, parent)
{
    setIconVisibleInMenu(true);
    connect(this, &QAction::triggered, this, [this] { run_handler(on_click); });
}

MainMenu::MainMenu(QMainWindow* form, const ImageList* images) : form_(form), images_(images)
{
    form_->menuBar()->setNativeMenuBar(false);
}

QMenu* MainMenu::add_menu(const QString& caption)
{
    return form_->menuBar()->addMenu(caption);
}

MenuItem* MainMenu::add_item(QMenu* menu, const QString& caption, int image_index)
{
    auto* item = new MenuItem(menu, caption,
                              image_index >= 0 && images_ ? images_->icon(image_index) : QIcon());
    menu->addAction(item);
    return item;
}

void MainMenu::add_separator(QMenu* menu)
{
    menu->addSeparator();
}

}  // namespace tk
