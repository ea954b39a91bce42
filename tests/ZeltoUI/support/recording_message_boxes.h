#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "ZeltoUI/widgets/message_boxes.h"

namespace zelto::ui {

// Records every box the code would show and gives the answers a test queued; a Yes/No
// question without a queued answer gets No. Installed for its lifetime.
class RecordingMessageBoxes final : public CMessageBoxes {
public:
    RecordingMessageBoxes() { SetMessageBoxes(this); }
    ~RecordingMessageBoxes() override { SetMessageBoxes(nullptr); }
    RecordingMessageBoxes(const RecordingMessageBoxes&) = delete;
    RecordingMessageBoxes& operator=(const RecordingMessageBoxes&) = delete;

    MessageAnswer Show(QWidget*, const Message& message) override {
        shown.push_back(message);
        if (onShow) onShow(message);
        if (message.buttons == MessageButtons::Ok) return MessageAnswer::Ok;
        if (answers.empty()) return MessageAnswer::No;
        MessageAnswer a = answers.front();
        answers.pop_front();
        return a;
    }

    std::vector<Message> shown;
    std::deque<MessageAnswer> answers;
    std::function<void(const Message&)> onShow;  // runs while the box would be up
};

}  // namespace zelto::ui
