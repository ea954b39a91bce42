#pragma once

#include "ZeltoUI/message.h"
#include "ZeltoUI/message_boxes.h"

// ZeltoUI's older files still live in namespace zeltoui; the settings code uses their
// names from zelto::ui.
namespace zelto::ui {
using ::zeltoui::Message;
using ::zeltoui::MessageAnswer;
using ::zeltoui::MessageButtons;
using ::zeltoui::MessageIcon;
using ::zeltoui::ShowMessage;
}  // namespace zelto::ui
