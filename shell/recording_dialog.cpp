/*
 * Builds the dialog's widgets in the constructor and turns them into a RecordingChoice only in
 * accept(). browse() fills the path from a save dialog, and the radio buttons decide whether a
 * sample count is set. A path that cannot be used keeps the dialog open with the problem line
 * shown. The caller reads choice() after exec().
 */
#include "shell/recording_dialog.h"

#include "platform/analyser_burst.h"
#include "shell/dialog_parts.h"
#include "toolkit/file_dialogs.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

RecordingDialog::RecordingDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Daueraufzeichnung"));
    setObjectName(QStringLiteral("RecordingDialog"));
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto* file_row = new QHBoxLayout;
    path_ = new QLineEdit(this);
    path_->setObjectName(QStringLiteral("Path"));
    path_->setPlaceholderText(QStringLiteral("messung.sr, messung.vcd oder messung.csv"));
    auto* browse = new QPushButton(QStringLiteral("&Durchsuchen..."), this);
    browse->setObjectName(QStringLiteral("Browse"));
    file_row->addWidget(path_, 1);
    file_row->addWidget(browse);
    form->addRow(QStringLiteral("&Datei:"), file_row);
    auto* length_row = new QHBoxLayout;
    until_stopped_ = new QRadioButton(QStringLiteral("bis &Stopp"), this);
    until_stopped_->setObjectName(QStringLiteral("UntilStopped"));
    until_stopped_->setChecked(true);
    for_seconds_ = new QRadioButton(QStringLiteral("&Sekunden:"), this);
    for_seconds_->setObjectName(QStringLiteral("ForSeconds"));
    seconds_ = new QSpinBox(this);
    seconds_->setObjectName(QStringLiteral("Seconds"));
    // From one second up to a week, that is 7 × 24 × 3600 = 604,800 seconds.
    seconds_->setRange(1, 7 * 24 * 3600);
    seconds_->setValue(60);
    // Disabled while "bis Stopp" is checked; the connection at the end of the constructor enables
    // it whenever "Sekunden" is checked.
    seconds_->setEnabled(false);
    length_row->addWidget(until_stopped_);
    length_row->addWidget(for_seconds_);
    length_row->addWidget(seconds_);
    length_row->addStretch(1);
    form->addRow(QStringLiteral("Länge:"), length_row);
    layout->addLayout(form);
    // The problem line stays hidden until accept() finds a path it cannot use.
    problem_ = add_problem_line(*this, *layout);
    add_dialog_buttons(*this, *layout, QStringLiteral("Aufzeichnen"));

    connect(browse, &QPushButton::clicked, this, &RecordingDialog::browse);
    connect(for_seconds_, &QRadioButton::toggled, seconds_, &QWidget::setEnabled);
}

void RecordingDialog::browse()
{
    const tk::SaveDialog dialog(QStringLiteral("sigrok-Sitzung (*.sr)|*.sr|VCD-Datei (*.vcd)|*.vcd|CSV-Datei (*.csv)|*.csv"),
                                true);
    // A cancelled save dialog leaves the path field as it was.
    if (const std::optional<QString> name = dialog.Execute())
        path_->setText(*name);
}

void RecordingDialog::accept()
{
    // Surrounding spaces are ignored. The extension alone picks the format, and an empty path or
    // an unknown extension keeps the dialog open with the reason shown.
    const QString path = path_->text().trimmed();
    const std::optional<InterchangeFormat> format = format_for_path(path);
    if (path.isEmpty() || !format) {
        problem_->setText(QStringLiteral("Die Datei braucht die Endung .sr, .vcd oder .csv: sie bestimmt das Format."));
        problem_->show();
        return;
    }
    // Leaving the sample count empty means the recording runs until stopped.
    RecordingChoice choice{path, *format, std::nullopt};
    if (for_seconds_->isChecked())
        choice.samples = std::int64_t(std::llround(seconds_->value() * analyser_rate_hz));
    // Set only here, so choice() stays empty after Cancel or a refused path, and the caller can
    // test it after exec().
    choice_ = choice;
    QDialog::accept();
}
