#pragma once
// A long recording from the connected analyser into a file (VCD, sigrok
// session, CSV), through the same streaming core as the command line's
// capture --continuous (device/recording_file.h): it ends at "Stopp", at the
// length chosen, or at a loss or line error with every good sample before it
// in the file and the German reason. While it runs its window shows the
// samples and time so far; it is modal to the main window, so no burst
// capture nests inside the recording, while the windows that show the
// recording stay free to zoom and move.
#include "shell/recording_dialog.h"

#include <QDialog>
#include <QElapsedTimer>

#include <cstdint>
#include <functional>

class QLabel;
class QPushButton;

class RecordingWindow : public QDialog {
    Q_OBJECT
public:
    RecordingWindow(QWidget* parent, const QString& shown_name);

    // At most a few times a second: the samples recorded so far.
    void show_progress(std::int64_t samples);
    // The recording ended: what the file holds, or why it ended early.
    void show_end(const QString& text, bool failed);
    bool running() const { return running_; }

    QLabel* progress() const { return progress_; }
    QPushButton* button() const { return button_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void stop_or_close();

    QLabel* progress_;
    QPushButton* button_;
    bool running_ = true;
    QElapsedTimer since_shown_;
};

// What the recording left in the file.
struct RecordingResult {
    std::int64_t samples = 0;
    bool stopped = false;  // by "Stopp" (or Esc, or closing) before its length
};

// Records into choice.path, each chunk also handed to `live` as it is stored
// (a view of the recording; may be empty). Throws Failure (German): the file
// cannot be made, a write failed (the file is removed), or a loss or line
// error ended it (the file is complete up to there).
RecordingResult record_continuously(const RecordingChoice& choice, const QStringList& names, RecordingWindow& window,
                                    const std::function<void(const std::uint8_t*, std::int64_t)>& live = {});

// "1.234.567 Samples (0:04)".
QString recorded_text(std::int64_t samples);
