// Main-window methods of subsystems that are not wired in yet.
#include "shell/main_window.h"


void TForm1::Button3Click() {}
void TForm1::Button4Click() {}
void TForm1::Wait_for_Trigger(std::uint8_t, std::uint8_t) {}
void TForm1::get_data() {}
void TForm1::SaveToFile(const std::uint8_t*, const QString&) {}
void TForm1::LoadFromFile(std::uint8_t*, const QString&) {}
void TForm1::SignaleSpeichern1Click() {}
void TForm1::SignaleLaden1Click() {}
QString TForm1::GetVersion(const QString&) { return QStringLiteral("0"); }
void TForm1::About2Click() {}
void TForm1::KeineAktualisierungverfgbar1Click() {}
void TForm1::post_update_step() {}
