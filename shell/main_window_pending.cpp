// Main-window methods of subsystems that are not wired in yet.
#include "shell/main_window.h"


QString TForm1::GetVersion(const QString&) { return QStringLiteral("0"); }
void TForm1::About2Click() {}
void TForm1::KeineAktualisierungverfgbar1Click() {}
void TForm1::post_update_step() {}
