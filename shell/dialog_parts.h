#pragma once
// What the program's own dialogs share: a red line that says why OK did not
// close them, and the OK/Abbrechen buttons, connected to accept and reject.
#include <QString>

class QBoxLayout;
class QDialog;
class QLabel;

// Hidden until a reason is set; object name "Problem".
QLabel* add_problem_line(QDialog& dialog, QBoxLayout& layout);
void add_dialog_buttons(QDialog& dialog, QBoxLayout& layout, const QString& ok_text);
