/*
 * Keeps each message box request in boxes, in call order, instead of showing it; every file dialog
 * returns std::nullopt.
 */
#pragma once
// Records message boxes instead of showing them.
#include "toolkit/dialog_service.h"

#include <QList>

class RecordingDialogs final : public tk::DialogService {
public:
    void message_box(const tk::MessageBoxRequest& request) override { boxes << request; }
    std::optional<QString> file_dialog(const tk::FileDialogRequest&) override { return std::nullopt; }

    QList<tk::MessageBoxRequest> boxes;
};
