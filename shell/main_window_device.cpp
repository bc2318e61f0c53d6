// The device part of the main window: the device picker, connect and
// disconnect. The connection state is what the controls show and allow.
#include "shell/main_window.h"

#include "device/analyser_line.h"
#include "device/capture.h"
#include "device/d2xx_unit.h"
#include "device/backends.h"
#include "shell/program.h"
#include "toolkit/dialog_service.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"

QString SelectedSerial;

void enable_program_devices(bool demo)
{
    if (demo)
        ft_enable_demo_devices();
}

// kept on purpose: from the first show on, device failures raise no box;
// the callers look at the statuses (a failed connect shows in Label13).
void TForm1::switch_device_error_report_off()
{
    ErrorReportEnabled = false;
}

// kept on purpose: closes also when nothing was ever opened; the driver
// answers a missing handle with a status nobody reads.
void TForm1::close_device_for_exit()
{
    CloseFTDevice();
}

void TForm1::ComboBox1DropDown()
{
    ComboBox1->clear_items();
    ListBox1->clear();
    GetFTDeviceCount();
    if (DeviceCount > 0)
        Button2->setEnabled(true);
    // kept on purpose: statuses are not looked at; a failed list call leaves
    // the previous text in DeviceString, which is listed again.
    for (DWORD i = 0; i < DeviceCount; ++i) {
        GetFTDeviceDescription(static_cast<std::int32_t>(i));
        ComboBox1->add_item(QString::fromLatin1(DeviceString));
        GetFTDeviceSerialNo(static_cast<std::int32_t>(i));
        ListBox1->add_item(QString::fromLatin1(DeviceString));
    }
}

void TForm1::ComboBox1Click()
{
    SelectedSerial = ListBox1->item_text(ComboBox1->item_index());
}

// kept on purpose: a second connect opens the newly chosen device without
// closing the first; DeviceHandle then names the new one.
void TForm1::Button2Click()
{
    if (Open_USB_Device_By_Serial_Number(SelectedSerial) != FT_OK) {
        Label13->set_caption(QStringLiteral("Status: Fehler beim verbinden mit: ") + SelectedSerial);
        // The label is too narrow for a reason; one box says it whole.
        const QString hint = ft_last_open_failure_hint();
        if (!hint.isEmpty())
            tk::show_message(hint);
        return;
    }
    set_up_analyser_line();
    Label13->set_caption(QStringLiteral("Status: Verbunden mit: ") + SelectedSerial);
    Button1->setText(QStringLiteral("Verbindung zu: ") + SelectedSerial + QStringLiteral(" trennen"));
    Button1->setEnabled(true);
    Button3->setEnabled(true);
    Button2->setEnabled(false);
    ComboBox2->setEnabled(true);
    presence_check_->set_enabled(true);
}

// A capture under way reports an unplug itself, with its German error.
void TForm1::check_device_presence()
{
    if (capture_under_way() || CheckFTDevicePresence() != FT_DEVICE_NOT_FOUND)
        return;
    Button1Click();
    Label13->set_caption(QStringLiteral("Status: Gerät getrennt: ") + SelectedSerial);
}

void TForm1::Button1Click()
{
    presence_check_->set_enabled(false);
    CloseFTDevice();
    Button3->setEnabled(false);
    Button1->setText(QStringLiteral("Verbindung trennen"));
    Button1->setEnabled(false);
    // kept on purpose: "Verbinden" stays disabled after a disconnect, although
    // the device is still there; opening the picker enables it again.
    Button2->setEnabled(false);
    ComboBox2->setEnabled(false);
    Label13->set_caption(QStringLiteral("Status: Nicht verbunden"));
}
