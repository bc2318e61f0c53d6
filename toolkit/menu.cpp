/*
 * Gives a main window a menu bar whose top-level menus hold command items, each with an optional
 * icon looked up by index in an ImageList, and lets the keyboard open the first menu. MainMenu
 * builds the menus and items; MenuItem runs its on_click handler through run_handler when
 * triggered. The MainMenu constructor attaches a MenuKeys filter to the window, and MenuKeys calls
 * open_from_keyboard on F10, or on an Alt press and release with nothing in between.
 */
#include "toolkit/menu.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace tk {
namespace {

// Watches the keys of one window: F10 alone, or Alt pressed and released with
// nothing in between, opens its menu.
class MenuKeys final : public QObject {
public:
    // Parented to the window, so the filter goes away with it; installed on the application
    // because key events go to whichever child widget has focus, not to the window itself.
    MenuKeys(QMainWindow* form, MainMenu* menu) : QObject(form), form_(form), menu_(menu)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // A click while Alt is held must not open the menu when Alt is let go.
        if (type == QEvent::MouseButtonPress) {
            alt_alone_ = false;
            return false;
        }
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
            return false;
        const auto* widget = qobject_cast<QWidget*>(watched);
        // Keys of other windows are left alone, and so are keys while a popup is open, so an open
        // menu keeps its own key handling.
        if (!widget || widget->window() != form_ || QApplication::activePopupWidget())
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked out so F10 or Alt still count as alone when the keypad sets
        // it.
        const Qt::KeyboardModifiers others = key->modifiers() & ~Qt::KeypadModifier;
        if (type == QEvent::KeyPress) {
            // Returning before the assignment below keeps alt_alone_ set while Alt is held and
            // repeats.
            if (key->isAutoRepeat())
                return false;
            // Every press sets the flag anew: for Alt down, then S down, then Alt up, the S press
            // clears it and the release opens nothing. Alt with Shift or Ctrl held also leaves it
            // false.
            alt_alone_ = key->key() == Qt::Key_Alt && (others & ~Qt::AltModifier) == Qt::NoModifier;
            if (key->key() == Qt::Key_F10 && others == Qt::NoModifier) {
                menu_->open_from_keyboard();
                return true;
            }
            return false;
        }
        // Reached only for key releases; clearing the flag first stops one Alt press from opening
        // the menu twice.
        if (key->key() == Qt::Key_Alt && alt_alone_ && !key->isAutoRepeat()) {
            alt_alone_ = false;
            menu_->open_from_keyboard();
            return true;
        }
        return false;
    }

private:
    QMainWindow* form_;
    MainMenu* menu_;
    bool alt_alone_ = false;
};

}  // namespace

QIcon ImageList::icon(int index) const
{
    const auto found = icons_.find(index);
    // An index with no icon set gives a null QIcon, which shows as no icon.
    return found == icons_.end() ? QIcon() : found->second;
}

MenuItem::MenuItem(QObject* parent, const QString& caption, const QIcon& icon)
    : QAction(icon, caption, parent)
{
    // Icons are shown in menus even where the platform would hide them.
    setIconVisibleInMenu(true);
    connect(this, &QAction::triggered, this, [this] { run_handler(on_click); });
}

MainMenu::MainMenu(QMainWindow* form, const ImageList* images) : form_(form), images_(images)
{
    // Keeps the bar inside the window as a widget, where open_from_keyboard can give it focus and
    // an active action.
    form_->menuBar()->setNativeMenuBar(false);
    // Owned by the window through its QObject parent, so nothing here deletes it.
    new MenuKeys(form_, this);
}

void MainMenu::open_from_keyboard()
{
    QMenuBar* bar = form_->menuBar();
    // With no menus added there is nothing to open, and the call does nothing.
    if (!bar->actions().isEmpty()) {
        bar->setFocus(Qt::ShortcutFocusReason);
        bar->setActiveAction(bar->actions().constFirst());
    }
}

QMenu* MainMenu::add_menu(const QString& caption)
{
    return form_->menuBar()->addMenu(caption);
}

MenuItem* MainMenu::add_item(QMenu* menu, const QString& caption, int image_index)
{
    // An index below 0 or a missing image list gives an item without icon; the item is parented to
    // its menu and goes with it.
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
