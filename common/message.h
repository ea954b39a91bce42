#pragma once

#include <string>

namespace zelto {

// What a message box shows. Every box of ZeltoUI has the caption "Zelto"; the Qt side
// shows it, tests read it.
enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

inline constexpr const char* kMessageCaption = "Zelto";

struct Message {
    std::string text;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
    std::string caption = kMessageCaption;
};

}  // namespace zelto
