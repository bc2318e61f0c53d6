#pragma once
// Where the capture benchmarks start: the program's main window, shown and
// connected to the first device listed (the demo analyser, or a bridge that
// zv-usb-emulator serves), as a user picks it and presses "Verbinden".
#include "shell/main_window.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"

namespace bench_support {

// False when there was nothing to connect to.
inline bool connect_first_device(TForm1& form)
{
    form.show();
    form.ComboBox1DropDown();
    form.ComboBox1->user_choose(0);
    form.Button2->click();
    return form.Button3->isEnabled();
}

}  // namespace bench_support
