#include "shell/main_window.h"

#include "decode/samples_decoding.h"
#include "device/d2xx_unit.h"
#include "display/frame_boxes.h"
#include "shell/burst_decoding.h"
#include "shell/capture_host.h"
#include "shell/long_capture_window.h"
#include "toolkit/dialog_service.h"
#include "toolkit/style.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"
#include "toolkit/scroll_bar.h"
#include "toolkit/timer.h"

#include <QCoreApplication>
#include <QTimer>

TForm1::TForm1()
    : tk::Form(QStringLiteral("Zelvorant"), 882, 345),
      SaveDialog1(QStringLiteral("Signal File (*.sgf)|*.sgf"), true),
      OpenDialog1(QStringLiteral("Signal File (*.sgf)|*.sgf")),
      import_dialog(QStringLiteral("VCD, sigrok-Sitzung, CSV (*.vcd *.sr *.csv)|*.vcd *.sr *.csv|"
                                   "VCD-Datei (*.vcd)|*.vcd|sigrok-Sitzung (*.sr)|*.sr|CSV-Datei (*.csv)|*.csv")),
      long_capture_dialog_(QStringLiteral("VCD, sigrok-Sitzung, CSV (*.vcd *.sr *.csv)|*.vcd *.sr *.csv|"
                                          "VCD-Datei (*.vcd)|*.vcd|sigrok-Sitzung (*.sr)|*.sr|CSV-Datei (*.csv)|*.csv"))
{
    setObjectName(QStringLiteral("Form1"));
    setFont(tk::font(QStringLiteral("Tahoma"), 11));
    create_name_plates();
    create_lanes();
    create_lane_area();
    create_view_controls();
    create_device_controls();
    create_menu();
    update_check = new tk::Timer(this);
    presence_check_ = new tk::Timer(this, 500);
    presence_check_->on_timer = [this] { check_device_presence(); };
    name_controls();
    connect_handlers();
    FormCreate();
}

TForm1::~TForm1()
{
    // Their reading and decoding threads end with them.
    for (const QPointer<LongCaptureWindow>& window : long_captures_)
        delete window.data();
}

std::array<TForm1::LaneEntry, channel_count> TForm1::lanes() const
{
    return {{{Image9, QColor(13, 13, 13)},
             {Image12, QColor(160, 118, 76)},
             {Image13, QColor(180, 67, 49)},
             {Image14, QColor(234, 117, 22)},
             {Image15, QColor(225, 220, 15)},
             {Image16, QColor(131, 156, 73)},
             {Image17, QColor(68, 105, 157)},
             {Image18, QColor(107, 85, 132)}}};
}

QStringList TForm1::lane_names() const
{
    QStringList names;
    for (const tk::Edit* field : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8})
        names << field->text();
    return names;
}

void TForm1::connect_handlers()
{
    on_show = [this] {
        FormShow();
        // A file longer than the burst opens whole at once: it is no signal
        // file nor "update", which the start-up timer waits a second for.
        QTimer::singleShot(0, this, [this] {
            if (!long_capture_taken_)
                long_capture_taken_ = take_command_line_long_capture();
        });
    };
    // Closing also cancels a capture under way (capture_host.h); it ends
    // first, then the loop.
    on_close = [] { QCoreApplication::exit(0); };
    new CaptureCancelGestures(*this);
    device_error_box() = [](const QString& text) {
        tk::dialogs().message_box({QStringLiteral("Fehler"), text, tk::BoxIcon::Stop});
    };
    update_check->on_timer = [this] {
        // After the start-up timer's step, whether or not its load failed:
        // the decoders of the command line may name the file's channels.
        struct TakeDecodersAfter {
            TForm1* form;
            ~TakeDecodersAfter() { QTimer::singleShot(0, form, [f = form] { f->take_command_line_decoders(); }); }
        } after{this};
        // A file longer than the burst opens whole in a window of its own
        // instead of being cut into the burst.
        // Looked at once, at the first show (or here, when the timer comes
        // first).
        if (!long_capture_taken_)
            long_capture_taken_ = take_command_line_long_capture();
        if (*long_capture_taken_) {
            update_check->set_enabled(false);
            return;
        }
        update_checkTimer();
    };
    Beenden1->on_click = [this] { Beenden1Click(); };
    NeuZeichnen1->on_click = [this] { NeuZeichnen1Click(); };
    SignaleSpeichern1->on_click = [this] { SignaleSpeichern1Click(); };
    SignaleLaden1->on_click = [this] { SignaleLaden1Click(); };
    import_command->on_click = [this] { import_file(); };
    About2->on_click = [this] { About2Click(); };
    KeineAktualisierungverfgbar1->on_click = [this] { KeineAktualisierungverfgbar1Click(); };

    ScrollBar1->on_change = [this] { ScrollBar1Change(); };
    ScrollBar2->on_change = [this] { ScrollBar2Change(); };
    ComboBox2->on_change = [this] { ComboBox2Change(); };

    ComboBox1->on_drop_down = [this] { ComboBox1DropDown(); };
    ComboBox1->on_click = [this] { ComboBox1Click(); };
    Button2->on_click = [this] { Button2Click(); };
    Button1->on_click = [this] { Button1Click(); };
    Button3->on_click = [this] { Button3Click(); };
    Button4->on_click = [this] { Button4Click(); };
    connect_lane_area();
    connect_decoders();
    recording_command->on_click = [this] { continuous_recording(); };
}
