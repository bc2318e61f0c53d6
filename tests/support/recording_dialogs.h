#pragma once
// A dialog service for tests: it records every message box and error box and
// answers file dialogs from a queue (an empty queue answers "cancelled").
// Constructing it installs it; destroying it puts the previous service back.
#include "toolkit/dialog_service.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

namespace test_support {

class RecordingDialogs final : public tk::DialogService {
public:
    RecordingDialogs() : previous_(tk::set_dialogs(this)) {}
    ~RecordingDialogs() override { tk::set_dialogs(previous_); }
    RecordingDialogs(const RecordingDialogs&) = delete;
    RecordingDialogs& operator=(const RecordingDialogs&) = delete;

    void message_box(const tk::MessageBoxRequest& request) override { boxes.push_back(request); }

    std::optional<QString> file_dialog(const tk::FileDialogRequest& request) override
    {
        file_requests.push_back(request);
        if (file_answers.empty())
            return std::nullopt;
        std::optional<QString> answer;
        answer.swap(file_answers.front());
        file_answers.pop_front();
        return answer;
    }

    std::optional<int> choice_box(const tk::ChoiceBoxRequest& request) override
    {
        choice_requests.push_back(request);
        if (choice_answers.empty())
            return std::nullopt;
        const std::optional<int> answer = choice_answers.front();
        choice_answers.pop_front();
        return answer;
    }

    // The texts of the recorded boxes, oldest first.
    QStringList texts() const
    {
        QStringList result;
        for (const tk::MessageBoxRequest& box : boxes)
            result << box.text;
        return result;
    }

    void clear()
    {
        boxes.clear();
        file_requests.clear();
        file_answers.clear();
        choice_requests.clear();
        choice_answers.clear();
    }

    std::vector<tk::MessageBoxRequest> boxes;
    std::vector<tk::FileDialogRequest> file_requests;
    // What the next file dialogs answer: a file name, or std::nullopt for cancel.
    std::deque<std::optional<QString>> file_answers;
    std::vector<tk::ChoiceBoxRequest> choice_requests;
    // What the next choice boxes answer: a button's index, or std::nullopt
    // for a box closed without one (also when the queue is empty).
    std::deque<std::optional<int>> choice_answers;

private:
    tk::DialogService* previous_;
};

}  // namespace test_support
