#pragma once
// "Dekodierte Daten": every frame of the window's decoders in a table (Zeit,
// Sample, Dekoder, Rolle, Art, Wert, Fehler), ordered by time, with a search
// (next, previous), the number base of the values and an export to CSV in
// the command line's columns. A click on a row asks the main window to show
// that frame.
#include "decode/frame_text.h"
#include "decode/samples_decoding.h"
#include "toolkit/file_dialogs.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

class FrameTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Time, Sample, Decoder, Role, Type, Value, Error, column_count };

    void show(std::shared_ptr<const decode::SamplesDecoding> decoding, decode::ValueBase base);
    void set_base(decode::ValueBase base);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QString text(std::size_t row, int column) const;

    std::shared_ptr<const decode::SamplesDecoding> decoding_;
    decode::ValueBase base_ = decode::ValueBase::Hex;
};

class DecodedDataWindow : public QWidget {
    Q_OBJECT
public:
    explicit DecodedDataWindow(QWidget* parent);

    void show_decoding(std::shared_ptr<const decode::SamplesDecoding> decoding);
    void set_base(decode::ValueBase base);
    // Selects a row and scrolls it into view, without asking for the frame
    // to be shown.
    void select_row(std::size_t row);

    // A row the user clicked or reached with the keys.
    std::function<void(std::size_t row)> on_row_chosen;
    // The base chosen here.
    std::function<void(decode::ValueBase)> on_base_chosen;

    QTableView* table() const { return table_; }

private:
    void find(bool forward);
    void export_frames();
    std::optional<std::size_t> current_row() const;

    std::shared_ptr<const decode::SamplesDecoding> decoding_;
    FrameTableModel model_;
    QLineEdit* search_;
    QPushButton* previous_;
    QPushButton* next_;
    QComboBox* base_box_;
    QPushButton* export_;
    QLabel* status_;
    QTableView* table_;
    tk::SaveDialog export_dialog_;
};

// The frames as the command line's CSV (its header, one row a frame), in
// the order of the table, into a file by the program's one output policy.
// Throws Failure.
void export_frames_csv(const decode::SamplesDecoding& decoding, const QString& path);
