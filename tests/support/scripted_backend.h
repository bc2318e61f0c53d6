#pragma once
// A backend whose answers the test chooses, so every failure path of the
// device link can be driven. Devices of it record every call that reaches them.
#include "device/ftd2xx/backend.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

struct Script {
    struct Entry {
        QByteArray serial;
        QByteArray description;
        FT_STATUS serial_status = FT_OK;
        FT_STATUS description_status = FT_OK;
    };
    QList<Entry> devices;
    FT_STATUS count_status = FT_OK;
    FT_STATUS open_status = FT_OK;  // answer to an open of a listed serial number
    QString open_hint;
    FT_STATUS device_status = FT_OK;  // answer of every operation on an open device
    QByteArray read_bytes = "0123456789";  // each read delivers these, repeated

    QList<QByteArray> open_requests;  // serial numbers as they reached the backend
    QStringList device_calls;         // e.g. "purge 2", "baud 3000000", "write 410103"
};

class ScriptedBackend final : public ftd2xx::Backend {
public:
    explicit ScriptedBackend(std::shared_ptr<Script> script) : script_(std::move(script)) {}

    FT_STATUS count(DWORD& devices) override;
    FT_STATUS text(DWORD index, ftd2xx::TextKind kind, QByteArray& text) override;
    FT_STATUS open(const QByteArray& serial, std::shared_ptr<ftd2xx::Device>& device) override;
    QString last_open_failure_hint() const override { return script_->open_hint; }

private:
    std::shared_ptr<Script> script_;
};
