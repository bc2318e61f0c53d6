/*
 * Shows a shared decoding's frames in a table with search, a number-base choice and CSV export.
 * FrameTableModel holds the decoding pointer and the chosen base and builds each cell's text on
 * request. DecodedDataWindow keeps its own copy of the pointer for search and export. It forwards
 * base changes and row choices through the optional callbacks on_base_chosen and on_row_chosen.
 * select_row moves the selection without firing on_row_chosen.
 */
#include "shell/decoded_data_window.h"

#include "decode/frame_lines.h"
#include "decode/frame_search.h"
#include "files/interchange_io.h"
#include "files/output_file.h"
#include "platform/failure.h"
#include "toolkit/handler.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>

namespace {

QString time_text(std::int64_t sample, double rate_hz)
{
    // Example: sample 1000 at 1 MHz gives 1000 / 1e6 * 1e3 = 1, shown as "1,000000 ms" with a
    // German decimal comma and six places.
    return QLocale(QLocale::German).toString(double(sample) / rate_hz * 1e3, 'f', 6) + QStringLiteral(" ms");
}

QString value_column(const decode::Frame& frame, decode::ValueBase base)
{
    // A Word frame lists MOSI and MISO, each only when present, joined by ", "; with neither
    // present the cell is empty.
    if (frame.type == decode::FrameType::Word) {
        QStringList parts;
        if (frame.mosi.present())
            parts << QStringLiteral("MOSI ") + decode::value_text(frame.mosi, base);
        if (frame.miso.present())
            parts << QStringLiteral("MISO ") + decode::value_text(frame.miso, base);
        return parts.join(QStringLiteral(", "));
    }
    const QString value = decode::value_text(frame.value, base);
    // Other frames show their text with the value in parentheses, or the bare value when there is
    // no text.
    return frame.text.isEmpty() ? value : frame.text + QStringLiteral(" (") + value + QLatin1Char(')');
}

}  // namespace

void FrameTableModel::show(std::shared_ptr<const decode::SamplesDecoding> decoding, decode::ValueBase base)
{
    // A full reset is used because the row count may change wholesale with the new decoding.
    beginResetModel();
    decoding_ = std::move(decoding);
    base_ = base;
    endResetModel();
}

void FrameTableModel::set_base(decode::ValueBase base)
{
    base_ = base;
    // Only the Value column depends on the base, so only it is announced; an empty table announces
    // nothing, since index(-1, Value) would be invalid.
    if (rowCount() > 0)
        emit dataChanged(index(0, Value), index(rowCount() - 1, Value));
}

int FrameTableModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent has no children, and no decoding means no rows.
    return parent.isValid() || !decoding_ ? 0 : int(decoding_->frames.size());
}

int FrameTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : column_count;
}

QString FrameTableModel::text(std::size_t row, int column) const
{
    const decode::FrameIndex& frames = decoding_->frames;
    switch (column) {
    case Time:
        return time_text(frames.start(row), decoding_->rate_hz);
    case Sample:
        // Frame starts count from 0, so sample 0 is shown as "1".
        return QString::number(frames.start(row) + 1);  // the burst's positions count from 1
    case Decoder:
        // The decoder's index is shown from 1 too: decoder 0 named "uart" reads "uart (1)".
        return QStringLiteral("%1 (%2)").arg(QLatin1String(frames.decoder_name(row))).arg(frames.decoder(row) + 1);
    case Role:
        return QString::fromLatin1(frames.role(row));
    case Type:
        return QString::fromLatin1(decode::frame_type_name(frames.type(row)));
    case Value:
        return value_column(frames.at(row), base_);
    case Error:
        return frames.at(row).error;
    }
    return QString();
}

QVariant FrameTableModel::data(const QModelIndex& index, int role) const
{
    // Out-of-range rows, which a view may still ask for around a reset, give an empty value.
    if (!decoding_ || !index.isValid() || std::size_t(index.row()) >= decoding_->frames.size())
        return {};
    const auto row = std::size_t(index.row());
    if (role == Qt::DisplayRole)
        return text(row, index.column());
    // Rows with an error are red in every column.
    if (role == Qt::ForegroundRole && decoding_->frames.has_error(row))
        return QColor(200, 0, 0);
    if (role == Qt::TextAlignmentRole && (index.column() == Time || index.column() == Sample))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant FrameTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return {};
    static const char* const heads[] = {"Zeit", "Sample", "Dekoder", "Rolle", "Art", "Wert", "Fehler"};
    // Sections outside 0 to column_count - 1 give no header.
    return section >= 0 && section < column_count ? QString::fromUtf8(heads[section]) : QVariant();
}

DecodedDataWindow::DecodedDataWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), export_dialog_(QStringLiteral("CSV (*.csv)|*.csv"), true)
{
    setObjectName(QStringLiteral("DecodedData"));
    setWindowTitle(QStringLiteral("Dekodierte Daten"));
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("Search"));
    search_->setPlaceholderText(QStringLiteral("Suchen: Wert oder Text"));
    search_->setClearButtonEnabled(true);
    previous_ = new QPushButton(QStringLiteral("&Vorheriger"), this);
    previous_->setObjectName(QStringLiteral("Previous"));
    next_ = new QPushButton(QStringLiteral("&Nächster"), this);
    next_->setObjectName(QStringLiteral("Next"));
    base_box_ = new QComboBox(this);
    base_box_->setObjectName(QStringLiteral("Base"));
    base_box_->addItems(decode::value_base_names());
    export_ = new QPushButton(QStringLiteral("&Exportieren..."), this);
    export_->setObjectName(QStringLiteral("Export"));
    auto* base_label = new QLabel(QStringLiteral("&Zahlenbasis:"), this);
    base_label->setBuddy(base_box_);
    bar->addWidget(search_, 1);
    bar->addWidget(previous_);
    bar->addWidget(next_);
    bar->addSpacing(12);
    bar->addWidget(base_label);
    bar->addWidget(base_box_);
    bar->addSpacing(12);
    bar->addWidget(export_);
    layout->addLayout(bar);

    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("Frames"));
    table_->setModel(&model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->verticalHeader()->hide();
    // Rows are kept to the font height plus 4 pixels.
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
    table_->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table_, 1);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("Status"));
    layout->addWidget(status_);
    resize(720, 420);

    connect(search_, &QLineEdit::returnPressed, this, [this] { find(true); });
    connect(next_, &QPushButton::clicked, this, [this] { find(true); });
    connect(previous_, &QPushButton::clicked, this, [this] { find(false); });
    connect(new QShortcut(QKeySequence::FindNext, this), &QShortcut::activated, this, [this] { find(true); });
    connect(new QShortcut(QKeySequence::FindPrevious, this), &QShortcut::activated, this, [this] { find(false); });
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, search_, qOverload<>(&QWidget::setFocus));
    // The combo index is used as the ValueBase value itself, so value_base_names must list the
    // bases in the enum's order.
    connect(base_box_, &QComboBox::currentIndexChanged, this, [this](int index) {
        model_.set_base(decode::ValueBase(index));
        if (on_base_chosen)
            on_base_chosen(decode::ValueBase(index));
    });
    connect(export_, &QPushButton::clicked, this, [this] { tk::run_handler([this] { export_frames(); }); });
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // This fires for the user's moves and for find(), but not for select_row, which
                // blocks these signals.
                if (current.isValid() && on_row_chosen)
                    tk::run_handler([&] { on_row_chosen(std::size_t(current.row())); });
            });
}

void DecodedDataWindow::show_decoding(std::shared_ptr<const decode::SamplesDecoding> decoding)
{
    decoding_ = std::move(decoding);
    // The model shares the same pointer and takes the base currently chosen in the box.
    model_.show(decoding_, decode::ValueBase(base_box_->currentIndex()));
    // Columns are fitted to the new content each time a decoding is shown.
    table_->resizeColumnsToContents();
    const std::size_t count = decoding_ ? decoding_->frames.size() : 0;
    // What the decoders found out (a baud rate measured) or could not do.
    QStringList said{QStringLiteral("%1 Frames").arg(QLocale(QLocale::German).toString(qulonglong(count)))};
    if (decoding_)
        said << decoding_->notes << decoding_->failures;
    status_->setText(said.join(QStringLiteral(" – ")));
}

void DecodedDataWindow::set_base(decode::ValueBase base)
{
    // The box's change signal updates the model and calls on_base_chosen; choosing the index
    // already set emits nothing.
    base_box_->setCurrentIndex(int(base));
}

std::optional<std::size_t> DecodedDataWindow::current_row() const
{
    const QModelIndex current = table_->currentIndex();
    return current.isValid() ? std::optional(std::size_t(current.row())) : std::nullopt;
}

void DecodedDataWindow::select_row(std::size_t row)
{
    const QModelIndex index = model_.index(int(row), 0);
    if (!index.isValid())
        return;
    // Blocking the signals keeps on_row_chosen from answering a selection the caller made itself.
    const QSignalBlocker quiet(table_->selectionModel());
    table_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    table_->scrollTo(index, QAbstractItemView::PositionAtCenter);
    // With the selection model's signals blocked, the view is not told of the change, so it is
    // repainted here.
    table_->viewport()->update();
}

void DecodedDataWindow::find(bool forward)
{
    if (!decoding_)
        return;
    const decode::ValueBase base = decode::ValueBase(base_box_->currentIndex());
    // The search starts from the current row, or from none, and matches values in the chosen base,
    // as the table shows them.
    const std::optional<std::size_t> found = decode::find_frame(decoding_->frames, current_row(), search_->text(), base, forward);
    if (!found) {
        status_->setText(QStringLiteral("\"%1\" nicht gefunden").arg(search_->text().trimmed()));
        return;
    }
    // found counts from 0: row 4 of 10 reads "Frame 5 von 10".
    status_->setText(QStringLiteral("Frame %1 von %2").arg(*found + 1).arg(decoding_->frames.size()));
    const QModelIndex index = model_.index(int(*found), 0);
    // Unlike select_row, signals fire here, so on_row_chosen follows each hit.
    table_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    table_->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void DecodedDataWindow::export_frames()
{
    if (!decoding_)
        return;
    // A dialog closed without a name exports nothing.
    if (const std::optional<QString> name = export_dialog_.Execute())
        export_frames_csv(*decoding_, *name);
}

void export_frames_csv(const decode::SamplesDecoding& decoding, const QString& path)
{
    OutputFile file(path);
    interchange::BlockWriter writer(file.fd(), file.shown_name());
    // The header line is written first, then one line per frame in table order.
    writer.append(decode::frame_lines_header(decode::FrameLines::Csv));
    QByteArray line;
    const decode::SampleClock clock(decoding.rate_hz);
    for (std::size_t row = 0; row < decoding.frames.size(); ++row) {
        // One buffer is reused for every line, cleared before each frame.
        line.clear();
        decode::append_frame_line(line, decode::FrameLines::Csv, decoding.frames.at(row), clock);
        writer.append(line);
    }
    // The file is committed only after every line is flushed; an exception from a write leaves
    // commit unreached.
    writer.flush();
    file.commit();
}
