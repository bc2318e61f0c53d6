#pragma once
// "Protokoll dekodieren": the protocol, a lane for each of its roles (the
// eight lanes with their names) and its options with their defaults, the
// same names and values as the command line's --decoder. OK checks the
// choice as the command line does and keeps the dialog open, with the
// German reason, when it is wrong.
#include "decode/protocols.h"

#include <QDialog>
#include <QStringList>

#include <optional>
#include <vector>

class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;

class DecoderDialog : public QDialog {
    Q_OBJECT
public:
    DecoderDialog(QWidget* parent, const QStringList& lane_names, double rate_hz);

    // The choice, once accepted.
    const std::optional<decode::DecoderChoice>& choice() const { return choice_; }
    // "uart:rx=1:baudrate=9600": the roles given and the options that differ
    // from their defaults.
    QString description() const;

    void accept() override;

private:
    void show_protocol(int index);
    const decode::ProtocolRow& protocol() const;

    QStringList lane_names_;
    double rate_hz_;
    QComboBox* protocol_box_;
    QGroupBox* roles_group_;
    QFormLayout* roles_form_;
    QGroupBox* options_group_;
    QFormLayout* options_form_;
    QLabel* problem_;
    struct RoleField {
        const char* name;
        QComboBox* lane;
    };
    struct OptionField {
        const decode::OptionRow* row;
        QComboBox* choices;  // one of these two
        QLineEdit* number;
    };
    std::vector<RoleField> roles_;
    std::vector<OptionField> options_;
    std::optional<decode::DecoderChoice> choice_;
};

// The protocol as the window names it ("UART", "I²C", "1-Wire").
QString protocol_title(const decode::ProtocolRow& row);
