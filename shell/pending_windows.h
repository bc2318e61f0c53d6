#pragma once
// The About and update windows as created at start; their contents come with
// the version and update subsystem.
#include "toolkit/form.h"

class TForm2 : public tk::Form {
    Q_OBJECT
public:
    TForm2() : tk::Form(QStringLiteral("Zelvorant - About"), 369, 145) {}
};

class TForm3 : public tk::Form {
    Q_OBJECT
public:
    TForm3() : tk::Form(QStringLiteral("Zelvorant - Update"), 217, 68) {}
};
