/*
 * Builds the two parts the program's dialogs share. Each is added at the end of the caller's
 * layout, so calling add_problem_line before add_dialog_buttons puts the reason above the buttons.
 */
#include "shell/dialog_parts.h"

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>

QLabel* add_problem_line(QDialog& dialog, QBoxLayout& layout)
{
    auto* problem = new QLabel(&dialog);
    problem->setObjectName(QStringLiteral("Problem"));
    problem->setWordWrap(true);
    problem->setStyleSheet(QStringLiteral("color: rgb(200, 0, 0)"));
    problem->hide();
    layout.addWidget(problem);
    return problem;
}

void add_dialog_buttons(QDialog& dialog, QBoxLayout& layout, const QString& ok_text)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    // Both button texts are replaced: OK takes the caller's word, and Cancel always reads
    // "Abbrechen".
    buttons->button(QDialogButtonBox::Ok)->setText(ok_text);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout.addWidget(buttons);
}
