/*
 * Gives the device link a backend whose every answer comes from a shared Script. Listing and text
 * reads come from Script::devices with their per-entry statuses. Open checks the serial number
 * against that list and hands out a device sharing the same Script. Every device call is noted as
 * one text line in device_calls and answered with device_status, so a test can check the exact
 * call order and force any step to fail.
 */
#include "tests/support/scripted_backend.h"

namespace {

class ScriptedDevice final : public ftd2xx::Device {
public:
    explicit ScriptedDevice(std::shared_ptr<Script> script) : script_(std::move(script)) {}

    FT_STATUS close() override { return note(QStringLiteral("close")); }
    FT_STATUS purge(DWORD mask) override { return note(QStringLiteral("purge %1").arg(mask)); }
    FT_STATUS set_baud_rate(DWORD baud_rate) override { return note(QStringLiteral("baud %1").arg(baud_rate)); }
    FT_STATUS set_data_characteristics(UCHAR word_length, UCHAR stop_bits, UCHAR parity) override
    {
        return note(QStringLiteral("data %1 %2 %3").arg(word_length).arg(stop_bits).arg(parity));
    }
    FT_STATUS write(const std::uint8_t* buffer, DWORD n, DWORD& written) override
    {
        // Claims the whole buffer was written, even when device_status reports a failure.
        written = n;
        const auto bytes = QByteArray(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(n));
        return note(QStringLiteral("write ") + QString::fromLatin1(bytes.toHex()));
    }
    FT_STATUS read(std::uint8_t* buffer, DWORD n, DWORD& read, ftd2xx::ReadWait&) override
    {
        const QByteArray& bytes = script_->read_bytes;
        // Fills all n bytes by cycling read_bytes: with "0123456789" and n = 12 the buffer gets
        // "012345678901". Empty read_bytes delivers nothing and leaves read at 0.
        for (read = 0; read < n && !bytes.isEmpty(); ++read)
            buffer[read] = static_cast<std::uint8_t>(bytes[read % bytes.size()]);
        // The bytes are filled in before the status is chosen, so a failing device_status still
        // delivers them.
        return note(QStringLiteral("read %1").arg(n));
    }

private:
    // Each device call records itself and then answers with the one shared device_status.
    FT_STATUS note(const QString& call)
    {
        script_->device_calls << call;
        return script_->device_status;
    }

    std::shared_ptr<Script> script_;
};

}  // namespace

FT_STATUS ScriptedBackend::count(DWORD& devices)
{
    // The count is set even when count_status reports a failure.
    devices = static_cast<DWORD>(script_->devices.size());
    return script_->count_status;
}

FT_STATUS ScriptedBackend::text(DWORD index, ftd2xx::TextKind kind, QByteArray& text)
{
    // An index past the listed entries fails without touching text.
    if (index >= static_cast<DWORD>(script_->devices.size()))
        return FT_DEVICE_NOT_FOUND;
    const Script::Entry& entry = script_->devices[static_cast<qsizetype>(index)];
    const bool serial = kind == ftd2xx::TextKind::Serial;
    const FT_STATUS status = serial ? entry.serial_status : entry.description_status;
    // Text is handed out only with FT_OK; a failing status leaves the caller's text as it was.
    if (status == FT_OK)
        text = serial ? entry.serial : entry.description;
    return status;
}

FT_STATUS ScriptedBackend::open(const QByteArray& serial, std::shared_ptr<ftd2xx::Device>& device)
{
    // Recorded before the listing check, so serial numbers that are not listed also appear in
    // open_requests.
    script_->open_requests << serial;
    bool listed = false;
    for (const auto& entry : script_->devices)
        listed = listed || entry.serial == serial;
    if (!listed)
        return FT_DEVICE_NOT_FOUND;
    // open_status applies only to listed serial numbers. The new device shares the Script, so its
    // calls land in the same device_calls list.
    if (script_->open_status == FT_OK)
        device = std::make_shared<ScriptedDevice>(script_);
    return script_->open_status;
}
