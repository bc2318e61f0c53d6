// Where every control of the main window sits and how it looks at start.
#include "shell/main_window.h"

#include "display/sample_buffer.h"
#include "display/view.h"
#include "platform/channel_name.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"
#include "toolkit/image.h"
#include "toolkit/progress_bar.h"
#include "toolkit/scroll_bar.h"
#include "toolkit/style.h"

void TForm1::create_name_plates()
{
    QWidget* c = client();
    // The tables hold eight rows, so channel_count must not exceed eight. The tops step by 29
    // pixels.
    const int plate_tops[] = {41, 70, 99, 128, 157, 186, 215, 244};
    // Rows 6 to 8 get Image8, Image6 and Image7 in that order. The picture's number follows the
    // row, not the control's name.
    tk::Image** plates[] = {&Image1, &Image2, &Image3, &Image4, &Image5, &Image8, &Image6, &Image7};
    tk::Label** numbers[] = {&Label1, &Label2, &Label3, &Label4, &Label5, &Label6, &Label7, &Label8};
    tk::Edit** names[] = {&Edit1, &Edit2, &Edit3, &Edit4, &Edit5, &Edit6, &Edit7, &Edit8};
    const QFont number_font = tk::font(QStringLiteral("Verdana"), 16, true);
    // Each row has a 190x30 plate, a white number 6 pixels lower and an editable name field with
    // the channel's default name.
    for (int row = 0; row < channel_count; ++row) {
        const int top = plate_tops[row];
        *plates[row] = new tk::Image(c, 8, top, 190, 30);
        (*plates[row])->load_picture(QStringLiteral(":/pictures/name_plate_%1.jpg").arg(row + 1));
        *numbers[row] = tk::styled_label(c, 16, top + 6, QString::number(row + 1), number_font, Qt::white);
        *names[row] = new tk::Edit(c, 35, top + 4, 111, 21, default_channel_name(row));
    }
    Label12 = tk::styled_label(c, 24, 61, QString(), number_font, Qt::white);
}

void TForm1::create_lanes()
{
    QWidget* c = client();
    // The shape sits one pixel to the left of the lanes, at x = 197, and has the same width as the
    // position bar below.
    Shape1 = new tk::Shape(c, 196, 42, 468, 232, QColor(72, 80, 87), QColor(183, 183, 183));
    const int lane_tops[] = {42, 72, 100, 129, 158, 187, 216, 245};
    tk::Image** lane_controls[] = {&Image9, &Image12, &Image13, &Image14, &Image15, &Image16, &Image17, &Image18};
    // The tables hold eight entries, and each lane's height comes from lane_height.
    for (int lane = 0; lane < channel_count; ++lane)
        *lane_controls[lane] = new tk::Image(c, 197, lane_tops[lane], lane_width, lane_height(lane));
}

void TForm1::create_view_controls()
{
    QWidget* c = client();
    const QFont verdana16 = tk::font(QStringLiteral("Verdana"), 16);
    // ScrollBar1Change writes the view's start into Label9 and its end into Label10.
    Label9 = tk::styled_label(c, 164, 17, QStringLiteral("0"), verdana16, tk::grey_text);
    Label10 = tk::styled_label(c, 624, 18, QStringLiteral("50000"), verdana16, tk::grey_text);
    Label17 = tk::styled_label(c, 696, 14, QStringLiteral("Version: 0.0.0.0"), tk::font(QStringLiteral("Tahoma"), 16),
                           Qt::red);

    ScrollBar1 = new tk::ScrollBar(c, 196, 288, 468, 17);
    ScrollBar1->set_steps(10, 1);
    ScrollBar1->set_params(50, 0, 50000);
    ProgressBar1 = new tk::ProgressBar(c, 24, 288, 150, 17);

    Label11 = tk::styled_label(c, 62, 318, QStringLiteral("Zoomfaktor:"), verdana16, tk::grey_text);
    ScrollBar2 = new tk::ScrollBar(c, 196, 318, 150, 17);
    ScrollBar2->set_steps(1, 10);
    ScrollBar2->set_page_size(10);
    ScrollBar2->set_params(0, 0, 100);
    // Both bars are reached with Tab and then move with the arrow keys.
    ScrollBar1->setFocusPolicy(Qt::StrongFocus);
    ScrollBar2->setFocusPolicy(Qt::StrongFocus);

    // There is one entry, "Kanal 1", "Kanal 2" and so on, for each channel.
    CheckBox1 = new tk::CheckBox(c, 356, 318, 69, 17, QStringLiteral("High / Low"));
    ComboBox3 = new tk::ComboBox(c, 429, 316, 111, QStringLiteral("Kanal wählen"));
    for (int channel = 1; channel <= channel_count; ++channel)
        ComboBox3->add_item(QStringLiteral("Kanal %1").arg(channel));
    Button4 = new tk::Button(c, 545, 314, 119, 25, QStringLiteral("Trigger übernehmen"));
}

void TForm1::create_device_controls()
{
    QWidget* c = client();
    GroupBox1 = new tk::GroupBox(c, 680, 42, 185, 71, QStringLiteral("Marker"));
    tk::set_text_color(GroupBox1, tk::grey_text);
    dispdmarker = new tk::Label(GroupBox1, 16, 23, QStringLiteral("Delta ms:"));
    dispfreq = new tk::Label(GroupBox1, 16, 42, QStringLiteral("Freq. Hz:"));

    // ListBox1 is hidden and is filled alongside ComboBox1 with the devices' serial numbers.
    // ComboBox1Click reads the serial at ComboBox1's index, so the two lists must keep the same
    // order.
    ComboBox1 = new tk::ComboBox(c, 680, 121, 185, QStringLiteral("Bitte Wählen"));
    ListBox1 = new tk::ListBox(c, 784, 48, 33, 53);
    tk::set_background(ListBox1, QColor(180, 180, 180));
    ListBox1->hide();
    Button2 = new tk::Button(c, 680, 148, 185, 33, QStringLiteral("Verbinden"));
    // ComboBox1DropDown enables this button once devices are found.
    Button2->setEnabled(false);
    Label13 = new tk::Label(c, 680, 187, QStringLiteral("Status: Nicht verbunden"));
    // kept on purpose: "aufzeichnung" in lower case, the caption users know.
    Button3 = new tk::Button(c, 680, 206, 185, 33, QStringLiteral("Starte aufzeichnung"));
    // Button2Click enables this button, Button1 and ComboBox2 once a connection is made.
    Button3->setEnabled(false);
    Button1 = new tk::Button(c, 680, 245, 185, 33, QStringLiteral("Verbindung trennen"));
    Button1->setEnabled(false);
    ComboBox2 = new tk::ComboBox(c, 680, 284, 184, QStringLiteral("Samples"));
    // ComboBox2Change parses the chosen text into SampleCount.
    for (const std::int32_t count : sample_count_choices)
        ComboBox2->add_item(QString::number(count));
    ComboBox2->setEnabled(false);
    Label14 = new tk::Label(c, 681, 319, QStringLiteral("Empfangen: 0"));

    Panel1 = new tk::Panel(c, 251, 94, 361, 128, QStringLiteral("Auf Trigger warten..."));
    Panel1->setFont(tk::font(QStringLiteral("Tahoma"), 27));
    tk::set_background(Panel1, QColor(205, 205, 205));
    const QFont tahoma20 = tk::font(QStringLiteral("Tahoma"), 20);
    Label15 = tk::styled_label(Panel1, 51, 92, QStringLiteral("Kanal:"), tahoma20, QColor(0, 128, 255));
    Label16 = tk::styled_label(Panel1, 222, 92, QStringLiteral("Flanke:"), tahoma20, QColor(0, 128, 255));
    // The hint has a small font of its own: in the panel's it would not fit.
    auto* cancel_hint = new tk::Label(Panel1, 0, 10, QString());
    cancel_hint->setObjectName(QStringLiteral("Panel1CancelHint"));
    cancel_hint->setFont(tk::font(QStringLiteral("Tahoma"), 12));
    // With the width fixed to the panel's 361 pixels, the centred text is centred across the whole
    // panel.
    cancel_hint->setFixedWidth(361);
    cancel_hint->setAlignment(Qt::AlignHCenter);
    cancel_hint->set_caption(QStringLiteral("Abbrechen: Esc oder Klick auf dieses Feld"));
    Panel1->hide();

    // The free strip between the lanes and the position bar, as wide as the
    // name plates and lanes together.
    capture_status_line = tk::styled_label(c, 8, 274, QString(), tk::font(QStringLiteral("Tahoma"), 11),
                                           tk::grey_text);
    capture_status_line->setObjectName(QStringLiteral("CaptureStatusLine"));

    // kept on purpose: below the client area, so the log is kept but not
    // visible as laid out; the journeys and the state report read it.
    Memo1 = new tk::Memo(c, 24, 424, 841, 113);
    Memo1->setEnabled(false);
}

void TForm1::create_menu()
{
    // The numbers are keys into ImageList1. The same key is passed to add_item below, which gives
    // that item the picture.
    const struct {
        int index;
        const char* name;
    } icons[] = {{293, "exit"}, {688, "redraw"}, {336, "save"}, {422, "open"}, {486, "about"}, {50, "update"}};
    for (const auto& icon : icons)
        ImageList1.set(icon.index, QIcon(QStringLiteral(":/pictures/menu_%1.png").arg(QLatin1String(icon.name))));

    MainMenu1 = std::make_unique<tk::MainMenu>(this, &ImageList1);
    QMenu* Zelvorant1 = MainMenu1->add_menu(QStringLiteral("Zelvorant"));
    Beenden1 = MainMenu1->add_item(Zelvorant1, QStringLiteral("Beenden"), 293);
    QMenu* Signale1 = MainMenu1->add_menu(QStringLiteral("Signale"));
    NeuZeichnen1 = MainMenu1->add_item(Signale1, QStringLiteral("Neu Zeichnen"), 688);
    MainMenu1->add_separator(Signale1);
    SignaleSpeichern1 = MainMenu1->add_item(Signale1, QStringLiteral("Signale Speichern"), 336);
    SignaleLaden1 = MainMenu1->add_item(Signale1, QStringLiteral("Signale Laden"), 422);
    QMenu* About1 = MainMenu1->add_menu(QStringLiteral("Hilfe"));
    About2 = MainMenu1->add_item(About1, QStringLiteral("About"), 486);
    KeineAktualisierungverfgbar1 = MainMenu1->add_item(About1, QStringLiteral("Update holen"), 50);
    // After the commands of the menu "Signale", so that their places stay.
    import_command = MainMenu1->add_item(Signale1, QStringLiteral("Signale importieren"), 422);
    import_command->setObjectName(QStringLiteral("SignaleImportieren"));
    MainMenu1->add_separator(Signale1);
    clear_markers_command = MainMenu1->add_item(Signale1, QStringLiteral("Marker löschen"));
    clear_markers_command->setObjectName(QStringLiteral("MarkerLoeschen"));
    // These submenus come last, in this order. create_decoder_menu must run before
    // connect_decoders.
    create_decoder_menu(Signale1);
    create_long_capture_menu(Signale1);
    create_recording_menu(Signale1);
}

// Object names are the controls' own names, so a state report can name them.
void TForm1::name_controls()
{
    // Every control listed here must exist already. Controls that are named where they are
    // created, such as CaptureStatusLine, are not listed.
    const std::pair<QObject*, const char*> named[] = {
        {Image1, "Image1"}, {Image2, "Image2"}, {Image3, "Image3"}, {Image4, "Image4"},
        {Image5, "Image5"}, {Image6, "Image6"}, {Image7, "Image7"}, {Image8, "Image8"},
        {Label1, "Label1"}, {Label2, "Label2"}, {Label3, "Label3"}, {Label4, "Label4"},
        {Label5, "Label5"}, {Label6, "Label6"}, {Label7, "Label7"}, {Label8, "Label8"},
        {Edit1, "Edit1"}, {Edit2, "Edit2"}, {Edit3, "Edit3"}, {Edit4, "Edit4"},
        {Edit5, "Edit5"}, {Edit6, "Edit6"}, {Edit7, "Edit7"}, {Edit8, "Edit8"},
        {Label12, "Label12"}, {Shape1, "Shape1"},
        {Image9, "Image9"}, {Image12, "Image12"}, {Image13, "Image13"}, {Image14, "Image14"},
        {Image15, "Image15"}, {Image16, "Image16"}, {Image17, "Image17"}, {Image18, "Image18"},
        {Label9, "Label9"}, {Label10, "Label10"}, {Label17, "Label17"}, {ScrollBar1, "ScrollBar1"},
        {ProgressBar1, "ProgressBar1"}, {Label11, "Label11"}, {ScrollBar2, "ScrollBar2"},
        {CheckBox1, "CheckBox1"}, {ComboBox3, "ComboBox3"}, {Button4, "Button4"},
        {GroupBox1, "GroupBox1"}, {dispdmarker, "dispdmarker"}, {dispfreq, "dispfreq"},
        {ComboBox1, "ComboBox1"}, {ListBox1, "ListBox1"}, {Button2, "Button2"}, {Label13, "Label13"},
        {Button3, "Button3"}, {Button1, "Button1"}, {ComboBox2, "ComboBox2"}, {Label14, "Label14"},
        {Panel1, "Panel1"}, {Label15, "Label15"}, {Label16, "Label16"}, {Memo1, "Memo1"},
    };
    for (const auto& [object, name] : named)
        object->setObjectName(QLatin1String(name));
}
