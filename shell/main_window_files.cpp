// The signal-file part of the main window: save and load the burst, from the
// "Signale" menu and, at start-up, from the command line.
#include "shell/main_window.h"

#include "display/sample_buffer.h"
#include "files/signal_file.h"

void TForm1::SaveToFile(const std::uint8_t* Data, const QString& FileName)
{
    save_signal_file({Data, sample_buffer_size}, FileName, SampleCount);
}

void TForm1::LoadFromFile(std::uint8_t* Data, const QString& FileName)
{
    load_signal_file({Data, sample_buffer_size}, FileName, SampleCount);
}

void TForm1::SignaleSpeichern1Click()
{
    const std::optional<QString> name = SaveDialog1.Execute();
    if (!name)
        return;
    // The extension is added to every name, also one that ends in it already.
    SaveToFile(SampleBuffer, *name + QStringLiteral(".sgf"));
}

void TForm1::SignaleLaden1Click()
{
    if (const std::optional<QString> name = OpenDialog1.Execute())
        LoadFromFile(SampleBuffer, *name);
    // Also after a cancelled dialog: the lanes are rebuilt from the buffer.
    redraw_sequence();
}
