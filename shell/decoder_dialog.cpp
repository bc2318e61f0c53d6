/*
 * Builds a dialog for picking a protocol, a lane for each of its roles and its option values, and
 * checks that choice as the command line would. The constructor fills the protocol box from
 * protocol_rows() and hooks index changes to show_protocol. show_protocol tears down and rebuilds
 * the role and option forms and their roles_ and options_ vectors. description() reads those
 * widgets back into the command line's decoder text. accept() parses that text, builds a decoder
 * from it, and keeps the choice only when both steps succeed.
 */
#include "shell/decoder_dialog.h"

#include "decode/frame_index.h"
#include "platform/failure.h"
#include "shell/dialog_parts.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Nothing on a role's lane: the role is left out (an optional one).
const QString no_lane = QStringLiteral("–");

// Removes the top row until none are left; removeRow also deletes the row's widgets, which is why
// show_protocol empties roles_ and options_ right after, as their pointers would dangle.
void clear_form(QFormLayout* form)
{
    while (form->rowCount() > 0)
        form->removeRow(0);
}

}  // namespace

// Two names get their own spelling; any other is upper-cased, so "uart" becomes "UART".
QString protocol_title(const decode::ProtocolRow& row)
{
    const QString name = QString::fromLatin1(row.name);
    if (name == QLatin1String("i2c"))
        return QStringLiteral("I²C");
    if (name == QLatin1String("onewire"))
        return QStringLiteral("1-Wire");
    return name.toUpper();
}

DecoderDialog::DecoderDialog(QWidget* parent, const QStringList& lane_names, double rate_hz)
    : QDialog(parent), lane_names_(lane_names), rate_hz_(rate_hz)
{
    setWindowTitle(QStringLiteral("Protokoll dekodieren"));
    setObjectName(QStringLiteral("DecoderDialog"));
    setMinimumWidth(320);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QFormLayout;
    protocol_box_ = new QComboBox(this);
    protocol_box_->setObjectName(QStringLiteral("Protocol"));
    // protocol() looks rows up by the box's index, so the items must stay in the order of
    // protocol_rows().
    for (const decode::ProtocolRow* row : decode::protocol_rows())
        protocol_box_->addItem(protocol_title(*row), QString::fromLatin1(row->name));
    top->addRow(QStringLiteral("&Protokoll:"), protocol_box_);
    layout->addLayout(top);

    roles_group_ = new QGroupBox(QStringLiteral("Kanäle"), this);
    roles_form_ = new QFormLayout(roles_group_);
    layout->addWidget(roles_group_);
    options_group_ = new QGroupBox(QStringLiteral("Optionen"), this);
    options_form_ = new QFormLayout(options_group_);
    layout->addWidget(options_group_);

    problem_ = add_problem_line(*this, *layout);
    add_dialog_buttons(*this, *layout, QStringLiteral("OK"));

    // Connected only after the items are added, so the first addItem's index change does not reach
    // show_protocol; the explicit call below builds the first form instead.
    connect(protocol_box_, &QComboBox::currentIndexChanged, this, &DecoderDialog::show_protocol);
    show_protocol(0);
}

const decode::ProtocolRow& DecoderDialog::protocol() const
{
    // An empty box reports index -1, which is clamped to row 0.
    return *decode::protocol_rows()[std::size_t(std::max(0, protocol_box_->currentIndex()))];
}

void DecoderDialog::show_protocol(int index)
{
    // -1 comes from a box left with no current item; the forms are then left as they are.
    if (index < 0)
        return;
    clear_form(roles_form_);
    clear_form(options_form_);
    roles_.clear();
    options_.clear();
    problem_->hide();
    const decode::ProtocolRow& row = protocol();
    // Each role on the next lane, as a bus is usually wired up; UART's tx
    // is left out, one line being the common case.
    int next_lane = 0;
    for (const decode::RoleRow& role : row.roles) {
        auto* lane = new QComboBox(roles_group_);
        lane->setObjectName(QStringLiteral("Role_") + QLatin1String(role.name));
        if (!role.required)
            lane->addItem(no_lane, -1);
        // The item data is the zero-based lane, the text is one-based: lane 0 is shown as "1:
        // <name>".
        for (int c = 0; c < lane_names_.size(); ++c)
            lane->addItem(QStringLiteral("%1: %2").arg(c + 1).arg(lane_names_[c]), c);
        // A required role always takes the next lane, and an optional one does too unless the
        // protocol needs_a_role and a lane is already given. With needs_a_role and two optional
        // roles, the first gets lane 1 and the second stays on "–".
        const bool used = role.required || !(row.needs_a_role && next_lane > 0);
        // When roles outnumber lanes, the box keeps its first item: "–" for an optional role, lane
        // 1 for a required one.
        if (used && next_lane < lane_names_.size())
            lane->setCurrentIndex(lane->findData(next_lane++));
        roles_form_->addRow(QString::fromLatin1(role.name) + (role.required ? QStringLiteral(":*") : QStringLiteral(":")), lane);
        roles_.push_back({role.name, lane});
    }
    for (const decode::OptionRow& option : row.options) {
        // Exactly one of choices or number gets set below, as the option has choices or not.
        OptionField field{&option, nullptr, nullptr};
        QWidget* editor = nullptr;
        if (option.choices) {
            field.choices = new QComboBox(options_group_);
            field.choices->addItems(QString::fromLatin1(option.choices).split(QLatin1Char('|')));
            // The default is selected when it is among the choices; otherwise the first choice
            // stays current.
            field.choices->setCurrentText(QString::fromLatin1(option.default_value));
            editor = field.choices;
        } else {
            field.number = new QLineEdit(QString::fromLatin1(option.default_value), options_group_);
            editor = field.number;
        }
        editor->setObjectName(QStringLiteral("Option_") + QLatin1String(option.name));
        options_form_->addRow(QString::fromLatin1(option.name) + QLatin1Char(':'), editor);
        options_.push_back(field);
    }
    // Refits the dialog, since protocols differ in how many rows they add.
    adjustSize();
}

QString DecoderDialog::description() const
{
    QStringList parts{QString::fromLatin1(protocol().name)};
    for (const RoleField& role : roles_) {
        const int lane = role.lane->currentData().toInt();
        // An empty box has index -1 and invalid data, whose toInt() is 0, so without the index
        // check it would add "role=1".
        if (lane >= 0 && role.lane->currentIndex() >= 0)
            parts << QStringLiteral("%1=%2").arg(QLatin1String(role.name)).arg(lane + 1);
    }
    for (const OptionField& option : options_) {
        const QString value = (option.choices ? option.choices->currentText() : option.number->text()).trimmed();
        // Only values that differ from the default are written, so an untouched option does not
        // appear in the text.
        if (value != QLatin1String(option.row->default_value))
            parts << QStringLiteral("%1=%2").arg(QLatin1String(option.row->name), value);
    }
    return parts.join(QLatin1Char(':'));
}

void DecoderDialog::accept()
{
    try {
        // Parsing the very text that description() builds means the dialog accepts exactly what
        // the command line would.
        decode::DecoderChoice choice = decode::parse_decoder_choice(description(), lane_names_, rate_hz_);
        // Making the decoder checks the option values as the command line does.
        decode::FrameIndex unused;
        // The sink writes into a throwaway index, and the decoder made from it is dropped at the
        // end of this block.
        decode::IndexingSink sink(unused, 0);
        decode::make_decoder(choice, sink);
        // Set only after both checks pass, so a failed OK leaves any earlier choice untouched.
        choice_ = std::move(choice);
    } catch (const Failure& failure) {
        problem_->setText(failure.text());
        // The dialog stays open with the reason shown; it is hidden again when another protocol is
        // picked.
        problem_->show();
        return;
    }
    QDialog::accept();
}
