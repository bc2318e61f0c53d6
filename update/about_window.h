#pragma once
// The About window: the logo, the program's name, two credit lines and the
// version line, which every showing renews.
#include "toolkit/controls.h"
#include "toolkit/form.h"
#include "toolkit/image.h"

#include <functional>

class TForm2 : public tk::Form {
    Q_OBJECT
public:
    // version_text: the program version as the main window holds it.
    explicit TForm2(std::function<QString()> version_text);

    void FormShow();

    tk::Image* Image1;
    tk::Shape* Shape1;
    tk::Label *Label9, *Label1, *Label3, *Label2;
    // Closes the window, as Esc and the close box do.
    tk::Button* close_button;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<QString()> version_text_;
};
