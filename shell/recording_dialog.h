#pragma once
// "Daueraufzeichnung": the file a long recording goes to (VCD, sigrok
// session, CSV, by its extension) and how long it runs: until "Stopp", or
// for a number of seconds. OK keeps the dialog open, with the German reason,
// while the choice cannot be used.
#include "files/interchange.h"

#include <QDialog>

#include <cstdint>
#include <optional>

class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

struct RecordingChoice {
    QString path;
    InterchangeFormat format = InterchangeFormat::Sigrok;
    // Samples to record; none: until stopped.
    std::optional<std::int64_t> samples;
};

class RecordingDialog : public QDialog {
    Q_OBJECT
public:
    explicit RecordingDialog(QWidget* parent);

    const std::optional<RecordingChoice>& choice() const { return choice_; }
    void accept() override;

private:
    void browse();

    QLineEdit* path_;
    QRadioButton* until_stopped_;
    QRadioButton* for_seconds_;
    QSpinBox* seconds_;
    QLabel* problem_;
    std::optional<RecordingChoice> choice_;
};
