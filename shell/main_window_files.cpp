// The signal-file part of the main window: save and load the burst, from the
// "Signale" menu and, at start-up, from the command line.
#include "shell/main_window.h"

#include "display/sample_buffer.h"
#include "files/interchange.h"
#include "files/signal_file.h"
#include "platform/channel_name.h"
#include "toolkit/controls.h"
#include "toolkit/dialog_service.h"

#include <algorithm>
#include <cstring>

// kept on purpose: the sample count is the value stream's buffer size, as
// the file format's writer and reader were always made; it changes nothing
// in the file, only how often the stream writes or reads.
void TForm1::SaveToFile(const std::uint8_t* Data, const QString& FileName)
{
    save_signal_file({Data, sample_buffer_size}, FileName, SampleCount);
}

void TForm1::LoadFromFile(std::uint8_t* Data, const QString& FileName)
{
    burst_rate_hz_ = analyser_rate_hz;  // signal files hold the analyser's samples
    load_signal_file({Data, sample_buffer_size}, FileName, SampleCount);
    if (Data == SampleBuffer) {
        forget_capture_outcome();
        burst_samples_.reset();  // a signal file holds every position
    }
}

void TForm1::SignaleSpeichern1Click()
{
    const std::optional<QString> name = SaveDialog1.Execute();
    if (!name)
        return;
    // kept on purpose: ".sgf" is added to every name, also one that ends in
    // it already (messung.sgf becomes messung.sgf.sgf), as users know it.
    SaveToFile(SampleBuffer, *name + QStringLiteral(".sgf"));
}

void TForm1::SignaleLaden1Click()
{
    if (const std::optional<QString> name = OpenDialog1.Execute())
        LoadFromFile(SampleBuffer, *name);
    // kept on purpose: also after a cancelled dialog the lanes are rebuilt
    // from the buffer, so "Signale Laden" + Cancel is a redraw.
    redraw_sequence();
}

// A name typed without a known extension is taken for a signal file.
void TForm1::import_file()
{
    const std::optional<QString> name = import_dialog.Execute();
    if (!name)
        return;
    if (is_interchange_file(*name) && is_longer_than_burst(*name)) {
        const std::optional<bool> whole = ask_open_whole(*name);
        if (!whole)
            return;
        if (*whole) {
            open_long_capture(*name);
            return;
        }
    }
    QStringList notes;
    if (is_interchange_file(*name))
        notes = load_interchange_file(*name);
    else
        LoadFromFile(SampleBuffer, *name);
    redraw_sequence();
    show_load_notes(notes);
}

bool TForm1::is_interchange_file(const QString& FileName)
{
    return format_for_path(FileName).has_value();
}

// Positions 1..n get the file's samples, the rest of 1..512000 is zero, as a
// signal file of the same burst would give; a VCD is read at the rate it
// gives, and the name fields take the file's channel names. Nothing changes
// when the read fails.
QStringList TForm1::load_interchange_file(const QString& FileName)
{
    QStringList notes;
    const Burst burst = read_burst(FileName, *format_for_path(FileName), rate_from_file, &notes);
    const auto count = std::min<qsizetype>(burst.samples.size(), sample_buffer_last);
    std::memcpy(SampleBuffer + 1, burst.samples.constData(), static_cast<std::size_t>(count));
    std::fill(SampleBuffer + 1 + count, SampleBuffer + sample_buffer_size, std::uint8_t(0));
    burst_rate_hz_ = burst.rate_hz;
    forget_capture_outcome();
    burst_samples_ = static_cast<std::int32_t>(count);
    // The file's channel names, which stay editable.
    tk::Edit* const name_fields[] = {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8};
    for (int c = 0; c < channel_count; ++c)
        name_fields[c]->setText(burst.names.value(c, default_channel_name(c)));
    return notes;
}

void TForm1::show_load_notes(const QStringList& notes)
{
    if (!notes.isEmpty())
        tk::show_message(notes.join(QLatin1Char('\n')));
}
