#pragma once
// "Aufzeichnung: NAME": a VCD, sigrok session or CSV of any length in a
// window of its own, read once into a LongCaptureStore on a thread (a
// progress bar with "Abbrechen"; what is read shows at once) and then
// looked at from the whole file down to single samples: the lanes under a
// time axis, a scroll bar, the two markers with "Delta ms:" and "Freq. Hz:",
// the read-out line, and the decoders over the whole file with their frames
// on the lanes and "Dekodierte Daten". A file that changes while open is
// said in the window; the window stays.
#include "decode/frame_text.h"
#include "decode/protocols.h"
#include "display/long_capture_read_outs.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class DecodedDataWindow;
class LongCaptureBuild;
class LongCaptureDecoding;
class LongCaptureLanes;
class LongCaptureStore;
class LiveRecordingSource;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QTimer;
class WholeSampleSource;
namespace decode {
struct SamplesDecoding;
}

class LongCaptureWindow : public QWidget {
    Q_OBJECT
public:
    // Opens the file and starts reading it; throws Failure (German) for a
    // file that cannot be opened.
    LongCaptureWindow(const QString& path, QWidget* parent = nullptr);
    // A recording while it is made ("Daueraufzeichnung"): its samples come
    // by append_live, and the view follows the newest ones (the last
    // seconds scroll by) until the user moves away from the end, and again
    // once the view is back there. The samples are kept deflated in a
    // temporary file (LiveRecordingSource) for the store to read its dropped
    // blocks again, so memory stays within the store's budget; a failure to
    // write it is said in the status line, and the recording goes on.
    // Decoders wait for the file.
    struct Live {};
    LongCaptureWindow(Live, const QString& path, const QStringList& names, double rate_hz, QWidget* parent = nullptr);
    void append_live(const std::uint8_t* samples, std::int64_t count);
    // The recording ended: what came is all there is.
    void end_live();
    bool live() const { return live_; }
    // How many seconds the view shows when it starts following a recording.
    static constexpr double live_seconds = 2.0;
    ~LongCaptureWindow() override;

    const QString& path() const { return path_; }
    static QString title_for(const QString& path);

    // Decoders: added now, run once the file is read.
    void add_decoder(const decode::DecoderChoice& choice);
    // "uart:rx=1:..." as on the command line, parsed once the file's names
    // are known; a wrong one is said in an error box.
    void add_decoder_descriptions(const QStringList& descriptions);
    void remove_decoder(int index);  // -1: all
    const std::vector<decode::DecoderChoice>& decoders() const { return decoders_; }
    const std::shared_ptr<const decode::SamplesDecoding>& decoding() const { return decoding_; }
    bool decoding_running() const;
    DecodedDataWindow* open_decoded_data();
    void show_frame(std::size_t row);
    void set_value_base(decode::ValueBase base);

    // The parts, for tests and the state report.
    LongCaptureLanes* lanes() const { return lanes_; }
    LongCaptureStore& store() const { return *store_; }
    bool building() const;
    // The whole file is read and drawn.
    bool complete() const { return complete_; }
    QLabel* read_out_line() const { return read_out_; }
    QLabel* info_line() const { return info_; }
    QLabel* status_line() const { return status_; }
    QLabel* delta_read_out() const { return delta_; }
    QLabel* frequency_read_out() const { return frequency_; }
    QScrollBar* scroll_bar() const { return scroll_; }
    QProgressBar* progress_bar() const { return progress_; }
    QPushButton* cancel_button() const { return cancel_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void create_menus(QMenuBar* bar);
    void create_controls();
    void poll();
    void poll_live();
    void finish_construction();
    void build_ended();
    void show_status(const QString& text, bool failure = false);
    void show_spill_failure();
    void show_failure(const QString& text);
    void show_info();
    void show_markers();
    void show_read_out();
    void view_changed();
    void scroll_bar_moved(int value);
    void choose_decoder();
    void decoders_changed();
    void start_decoding();
    void decoding_done(std::shared_ptr<const decode::SamplesDecoding> decoding, const QString& failure);

    QString path_;
    // The store's own source, as what it is: a file read whole, or the
    // samples of a recording in progress.
    WholeSampleSource* file_source_ = nullptr;
    LiveRecordingSource* live_source_ = nullptr;
    std::unique_ptr<LongCaptureStore> store_;
    std::unique_ptr<LongCaptureBuild> build_;
    std::unique_ptr<LongCaptureDecoding> decoding_run_;
    QTimer* poll_timer_;
    bool complete_ = false;
    bool live_ = false;
    bool build_seen_ended_ = false;
    bool spill_failure_shown_ = false;
    bool follows_whole_ = true;  // while reading, the view shows all that is ready
    bool setting_scroll_ = false;
    std::optional<std::int64_t> hovered_;
    QPoint hovered_at_;

    LongCaptureLanes* lanes_ = nullptr;
    QLabel* info_ = nullptr;
    QLabel* read_out_ = nullptr;
    QLabel* status_ = nullptr;
    QGroupBox* marker_box_ = nullptr;
    QLabel* delta_ = nullptr;
    QLabel* frequency_ = nullptr;
    QScrollBar* scroll_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QMenu* remove_menu_ = nullptr;
    QMenu* base_menu_ = nullptr;

    std::vector<decode::DecoderChoice> decoders_;
    QStringList pending_descriptions_;
    std::shared_ptr<const decode::SamplesDecoding> decoding_;
    DecodedDataWindow* decoded_data_ = nullptr;
    decode::ValueBase base_ = decode::ValueBase::Hex;
};
