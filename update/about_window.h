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

    tk::Image* Image1;  // the logo
    tk::Shape* Shape1;  // the rule between logo and texts
    tk::Label* Label9;  // "Zelvorant", the program's name
    tk::Label* Label1;  // "Logik-Analysator", first credit line
    tk::Label* Label3;  // "Verison: " + the version, renewed by FormShow
    tk::Label* Label2;  // "Zelvorant-Team", second credit line
    // Closes the window, as Esc and the close box do.
    tk::Button* close_button;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<QString()> version_text_;
};
