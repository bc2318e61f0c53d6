#pragma once
// The main window: its controls, the edge lists and the version, and the
// handlers, defined under shell/ one file per area (main_window_device.cpp,
// main_window_capture.cpp, ...). Each handler reads its controls and calls a
// subsystem with explicit inputs. The controls are declared, not included:
// include the toolkit header of a control where it is used.
#include "decode/frame_text.h"
#include "decode/protocols.h"
#include "display/edge_lists.h"
#include "display/markers.h"
#include "toolkit/file_dialogs.h"
#include "toolkit/form.h"
#include "toolkit/menu.h"
#include "toolkit/timer.h"

#include <QColor>
#include <QPoint>
#include <QPointer>
#include <optional>

class QMouseEvent;
class QPainter;

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class BurstDecoding;
class LongCaptureWindow;
class DecodedDataWindow;
class FramePainter;
class LaneFrames;
class LaneColumns;
class QMenu;
struct CaptureOutcome;
struct FrameGeometry;
namespace decode {
struct SamplesDecoding;
}
class TForm2;
class TForm3;

namespace tk {
class Button;
class CheckBox;
class ComboBox;
class Edit;
class GroupBox;
class Image;
class Label;
class ListBox;
class MainMenu;
class Memo;
class Overlay;
class Panel;
class ProgressBar;
class ScrollBar;
class Shape;
class Timer;
}  // namespace tk

class TForm1 : public tk::Form {
    Q_OBJECT
public:
    TForm1();
    ~TForm1() override;

    // main_window_shell.cpp
    void FormCreate();
    void FormShow();
    void update_checkTimer();
    void NeuZeichnen1Click();
    void Beenden1Click();

    // main_window_display.cpp
    void prepaire_data();
    void clear_disp(tk::Image* lane);
    void clear_all();
    void draw_raw_data(tk::Image* lane, const QColor& color, int channel);
    void refresh_all();
    void redraw_sequence();  // clear_all, prepaire_data, refresh_all
    void view_sequence();    // clear_all, refresh_all
    void ScrollBar1Change();
    void ScrollBar2Change();
    void ComboBox2Change();

    // main_window_device.cpp, main_window_capture.cpp
    void ComboBox1DropDown();
    void ComboBox1Click();
    void Button2Click();
    void Button1Click();
    void Button3Click();
    void Button4Click();
    void Wait_for_Trigger(std::uint8_t edge, std::uint8_t channel);
    void get_data();
    void switch_device_error_report_off();  // at first show
    void close_device_for_exit();           // "Beenden" closes the device first

    // main_window_files.cpp
    void SaveToFile(const std::uint8_t* Data, const QString& FileName);
    void LoadFromFile(std::uint8_t* Data, const QString& FileName);
    void SignaleSpeichern1Click();
    void SignaleLaden1Click();

    // main_window_update.cpp
    QString GetVersion(const QString& FileName);
    void About2Click();
    void KeineAktualisierungverfgbar1Click();
    void post_update_step();

    // main_window_markers.cpp: two markers set with the mouse on the lanes,
    // their read-outs, and the read-out line of the position under the mouse.
    const Markers& markers() const { return markers_; }
    void set_markers(const Markers& markers);
    void clear_markers();
    // The rate of the burst shown: the analyser's, or the one a file named.
    double burst_rate_hz() const { return burst_rate_hz_; }

    // main_window_navigation.cpp: the wheel over the lanes and the keys of
    // the focused lanes move the view through the position and zoom bars.
    void lane_area_wheel(int notches, Qt::KeyboardModifiers modifiers);
    bool lane_area_key(int key, Qt::KeyboardModifiers modifiers);

    // main_window_files.cpp: bursts of other tools' formats (VCD, sigrok
    // sessions, CSV) read into the buffer like a signal file, from
    // "Signale importieren" and from the command line.
    void import_file();
    // The notes of what the read dropped are given back, to be shown once.
    static bool is_interchange_file(const QString& FileName);
    QStringList load_interchange_file(const QString& FileName);
    static void show_load_notes(const QStringList& notes);

    // main_window_decoders.cpp: protocol decoders over the burst, run again
    // off the GUI thread whenever the burst changes (after the edge lists
    // were built); their frames drawn over the lanes with the markers, named
    // in the read-out line and listed in "Dekodierte Daten".
    void add_decoder(const decode::DecoderChoice& choice);
    // index -1: all of them.
    void remove_decoder(int index);
    const std::vector<decode::DecoderChoice>& decoders() const { return decoders_; }
    // A decoding runs whose frames are not shown yet.
    bool decoding_pending() const;
    // The frames shown (none before the first decoding).
    const std::shared_ptr<const decode::SamplesDecoding>& decoding() const { return decoding_; }
    // Centres the view on a frame of the table and puts markers A and B on
    // its start and end.
    void show_frame(std::size_t row);
    // Opens "Dekodierte Daten" (made on first use).
    DecodedDataWindow* open_decoded_data();
    decode::ValueBase value_base() const { return value_base_; }
    void set_value_base(decode::ValueBase base);
    // "--decoder DEKODER" of the command line, taken once the start-up timer
    // has loaded the file they may name channels of.
    void take_command_line_decoders();

    // main_window_long_captures.cpp: files of any length in a window of
    // their own ("Aufzeichnung: NAME"), one per file: from "Aufzeichnung
    // öffnen...", from "Signale importieren" when the user chooses it for
    // a file longer than the burst, and for such a file on the command line.
    LongCaptureWindow* open_long_capture(const QString& FileName);
    static bool is_longer_than_burst(const QString& FileName);
    // Asks whether to open a long file whole (true) or take its start into
    // the burst (false); nothing when the question was cancelled.
    static std::optional<bool> ask_open_whole(const QString& FileName);
    // Before the start-up timer's step: a file on the command line longer
    // than the burst opens whole, with the command line's decoders, and the
    // step is left out (true).
    bool take_command_line_long_capture();
    // main_window_recording.cpp: "Daueraufzeichnung...", a recording of any
    // length from the connected analyser into a file.
    void continuous_recording();

    // Owned by the main window: the edge lists (about 20 MB, so the window is
    // created once on the heap and never copied) and the program version.
    EdgeList EdgeLists[channel_count];
    std::int32_t EdgeCounts[channel_count] = {};
    // Built with the edge lists: what the lanes look up per pixel column.
    LevelPlane LevelPlanes[channel_count] = {};
    QString VersionText;

    TForm2* Form2 = nullptr;
    TForm3* Form3 = nullptr;

    // The controls keep the names they were given (kind and number); each
    // line says what the control is. shell/README.md has them as a table.
    // Name plates (pictures), number labels "1".."8" and name fields
    // "Signal 1".."Signal 8", row by row (rows 6..8 are Image8, Image6, Image7).
    tk::Image *Image1, *Image2, *Image3, *Image4, *Image5, *Image8, *Image6, *Image7;
    tk::Label *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8;
    tk::Edit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit6, *Edit7, *Edit8;  // nothing reads them
    tk::Label* Label12;  // empty label on the first name plate; shows nothing
    tk::Shape* Shape1;   // the frame behind the lanes
    // Lanes, channel 0 first.
    tk::Image *Image9, *Image12, *Image13, *Image14, *Image15, *Image16, *Image17, *Image18;

    tk::Label* Label9;               // left position label: first sample in view
    tk::Label* Label10;              // right position label: last sample in view
    tk::Label* Label17;              // "Version: " + VersionText
    tk::ScrollBar* ScrollBar1;       // position bar: ViewStart
    tk::ProgressBar* ProgressBar1;   // capture progress
    tk::Label* Label11;              // "Zoomfaktor:", caption of the zoom bar
    tk::ScrollBar* ScrollBar2;       // zoom bar: samples per pixel
    tk::CheckBox* CheckBox1;         // "High / Low": trigger edge, checked = rising
    tk::ComboBox* ComboBox3;         // "Kanal wählen": trigger channel
    tk::Button* Button4;             // "Trigger übernehmen": arm the trigger and capture
    tk::GroupBox* GroupBox1;         // "Marker": holds the two marker read-outs
    tk::Label* dispdmarker;          // "Delta ms:" read-out
    tk::Label* dispfreq;             // "Freq. Hz:" read-out
    tk::ComboBox* ComboBox1;         // "Bitte Wählen": device picker (descriptions)
    tk::ListBox* ListBox1;           // hidden: serial numbers, parallel to ComboBox1
    tk::Button* Button2;             // "Verbinden": connect
    tk::Label* Label13;              // "Status: ...": connection status
    tk::Button* Button3;             // "Starte aufzeichnung": record now
    tk::Button* Button1;             // "Verbindung trennen": disconnect
    tk::ComboBox* ComboBox2;         // "Samples": sample count, SampleCount
    tk::Label* Label14;              // "Empfangen: 0", then "Saved: N": capture counter
    tk::Panel* Panel1;               // hidden "Auf Trigger warten..." notice
    tk::Label* Label15;              // "Kanal: N" in Panel1
    tk::Label* Label16;              // "Flanke: ..." in Panel1
    tk::Memo* Memo1;                 // capture log (timing lines), below the client area
    // Below the lanes: how the last capture ended (its timing, a cancel or a
    // fault with the samples the burst holds, a note on its start), so that
    // nothing written to the hidden log goes unseen.
    tk::Label* capture_status_line;
    // Over the lanes: draws the markers and takes the mouse, wheel and keys.
    tk::Overlay* lane_area;
    // Above the lanes: the position under the mouse, else the sample rate.
    tk::Label* read_out_line;

    tk::ImageList ImageList1;                // the menu's icons
    std::unique_ptr<tk::MainMenu> MainMenu1;
    tk::MenuItem* Beenden1;                      // "Beenden": close the device, end the program
    tk::MenuItem* NeuZeichnen1;                  // "Neu Zeichnen": the redraw sequence
    tk::MenuItem* SignaleSpeichern1;             // "Signale Speichern": save a signal file
    tk::MenuItem* SignaleLaden1;                 // "Signale Laden": load a signal file
    tk::MenuItem* About2;                        // "About": the About window
    tk::MenuItem* KeineAktualisierungverfgbar1;  // "Update holen": the update window
    tk::MenuItem* import_command;                // "Signale importieren": other tools' files
    tk::MenuItem* clear_markers_command;         // removes both markers
    tk::MenuItem* decode_command;                // "Protokoll dekodieren...": adds a decoder
    QMenu* remove_decoders_menu = nullptr;       // "Dekoder entfernen": one, or all
    tk::MenuItem* decoded_data_command;          // "Dekodierte Daten...": the table of frames
    tk::MenuItem* open_long_capture_command;     // "Aufzeichnung öffnen...": a file of any length
    QMenu* value_base_menu = nullptr;            // "Werte anzeigen als": hex, ASCII, ...
    tk::MenuItem* recording_command;             // "Daueraufzeichnung...": record into a file
    // The start-up timer (1 s, once): loads a signal file named on the
    // command line or runs the post-update step; no update check of its own.
    tk::Timer* update_check;
    tk::SaveDialog SaveDialog1;  // "Signale Speichern"
    tk::OpenDialog OpenDialog1;  // "Signale Laden"
    tk::OpenDialog import_dialog;  // a filter per format of other tools

    // The lanes with their trace colours, channel 0 first.
    struct LaneEntry {
        tk::Image* control;
        QColor color;
    };
    std::array<LaneEntry, channel_count> lanes() const;
    // What the name fields say, lane 1 first.
    QStringList lane_names() const;

private:
    bool trigger_armed_ = false;  // the next capture waits for a trigger edge
    // Samples at the burst's start that may stem from before the trigger
    // command (0: the burst starts on its edge, or came from a file).
    std::int32_t lead_samples_ = 0;
    void show_capture_outcome(const CaptureOutcome& outcome);
    // The burst no longer comes from the last capture.
    void forget_capture_outcome();
    // While connected and idle, looks every half second whether the device
    // is still there, so an unplug shows when it happens.
    tk::Timer* presence_check_ = nullptr;
    void check_device_presence();
    // The pixel columns of the view the lanes were last drawn in, shared by
    // the eight lanes' queued drawing.
    std::shared_ptr<const LaneColumns> lane_columns_;

    std::shared_ptr<const LaneColumns> lane_columns();

    enum class MarkerGrip { None, A, B };
    Markers markers_;
    MarkerGrip dragged_ = MarkerGrip::None;
    double burst_rate_hz_ = analyser_rate_hz;
    std::optional<std::int32_t> sample_under_mouse_;

    void create_lane_area();
    void connect_lane_area();
    std::int32_t burst_last_sample() const;
    std::int32_t sample_at(double x) const;
    std::optional<int> marker_x(const std::optional<std::int32_t>& position) const;
    MarkerGrip marker_near(int x) const;
    void lane_mouse_down(const QMouseEvent& event);
    void lane_mouse_move(const QMouseEvent& event);
    void paint_markers(QPainter& painter) const;
    void show_marker_read_outs();
    void show_position_read_out();
    // After the lanes were drawn through a new view or burst.
    void lanes_redrawn();

    std::vector<decode::DecoderChoice> decoders_;
    std::unique_ptr<BurstDecoding> burst_decoding_;
    std::shared_ptr<const decode::SamplesDecoding> decoding_;
    std::unique_ptr<LaneFrames> lane_frames_;
    std::unique_ptr<FramePainter> frame_painter_;
    DecodedDataWindow* decoded_data_window_ = nullptr;
    decode::ValueBase value_base_ = decode::ValueBase::Hex;
    QPoint mouse_at_;
    // How many positions from 1 on hold samples of the burst (a capture's,
    // a file's); the decoders read no further than these and the sample
    // count. Unset: every position.
    std::optional<std::int32_t> burst_samples_;
    bool command_line_decoders_taken_ = false;
    std::optional<bool> long_capture_taken_;  // whether the command line's file opened whole, once looked at

    void create_decoder_menu(QMenu* signals_menu);
    void create_long_capture_menu(QMenu* signals_menu);
    void choose_long_capture();
    tk::OpenDialog long_capture_dialog_;
    std::vector<QPointer<LongCaptureWindow>> long_captures_;
    void create_recording_menu(QMenu* signals_menu);
    void show_recorded_file(QPointer<LongCaptureWindow>& view, const QString& path);
    void close_long_captures_of(const QString& path);
    void connect_decoders();
    void choose_decoder();
    void start_decoding();
    void decoding_done(std::shared_ptr<const decode::SamplesDecoding> decoding);
    void decoders_changed();
    void show_decoding_problems(const decode::SamplesDecoding& decoding);
    FrameGeometry frame_geometry() const;
    int lane_at(int y) const;
    std::optional<std::size_t> frame_row_at(QPoint at) const;
    void paint_frames(QPainter& painter) const;
    void frame_double_click(const QMouseEvent& event);
    QString frame_read_out() const;

    void create_name_plates();
    void create_lanes();
    void create_view_controls();
    void create_device_controls();
    void create_menu();
    void name_controls();
    void connect_handlers();
};

// The serial number last chosen in the device picker; empty at start.
extern QString SelectedSerial;

