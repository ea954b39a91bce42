#pragma once

#include <string>

namespace zelto::ui {

// zelto-send's documentation, kept in one table: --help and the manual page are both
// made from it, so they cannot tell different stories.
struct SendOptionDoc {
    const char* name;   // without the leading "--"
    const char* value;  // the value's name; nullptr for a switch
    const char* help;   // one paragraph; "\n" only where --help breaks its lines
};

struct SendExitDoc {
    int status;
    const char* meaning;
};

extern const SendOptionDoc kSendOptionDocs[];
extern const int kSendOptionDocCount;
extern const SendExitDoc kSendExitDocs[];
extern const int kSendExitDocCount;

// What --help prints.
std::string SendUsageText();

// The manual page zelto-send(1) in roff, for the given version text.
std::string SendManualPage(const std::string& version);

}  // namespace zelto::ui
