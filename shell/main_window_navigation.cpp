// Moving the view from the lanes: the wheel and the keys act through the
// position and zoom bars, so their change handlers and labels run exactly as
// for a click on a bar.
#include "shell/main_window.h"

#include "display/view.h"
#include "toolkit/scroll_bar.h"

#include <algorithm>

namespace {

// A wheel notch or an arrow key moves a tenth of what is shown.
std::int32_t view_step()
{
    return std::max(1, WindowWidth / 10);
}

void move_bar_by(tk::ScrollBar* bar, std::int64_t amount)
{
    const std::int64_t target = std::clamp<std::int64_t>(bar->position() + amount, bar->min(), bar->max());
    bar->set_position(static_cast<int>(target));
}

}  // namespace

// Ctrl turns the zoom bar: away from the user zooms in (fewer samples shown).
void TForm1::lane_area_wheel(int notches, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::ControlModifier)
        move_bar_by(ScrollBar2, notches);
    else
        move_bar_by(ScrollBar1, std::int64_t(notches) * view_step());
}

bool TForm1::lane_area_key(int key, Qt::KeyboardModifiers)
{
    switch (key) {
    case Qt::Key_Left: move_bar_by(ScrollBar1, -view_step()); return true;
    case Qt::Key_Right: move_bar_by(ScrollBar1, view_step()); return true;
    case Qt::Key_PageUp: move_bar_by(ScrollBar1, -std::max(1, WindowWidth)); return true;
    case Qt::Key_PageDown: move_bar_by(ScrollBar1, std::max(1, WindowWidth)); return true;
    case Qt::Key_Home: ScrollBar1->set_position(ScrollBar1->min()); return true;
    case Qt::Key_End: ScrollBar1->set_position(ScrollBar1->max()); return true;
    case Qt::Key_Plus: move_bar_by(ScrollBar2, -1); return true;
    case Qt::Key_Minus: move_bar_by(ScrollBar2, 1); return true;
    case Qt::Key_Escape: clear_markers(); return true;
    default: return false;
    }
}
