#pragma once

#include <string>

namespace zelto::ui {

// Result of opening a link, in the shell's numbering: above 32 means it opened.
inline constexpr int kOpenSucceeded = 33;
inline constexpr int kOpenFileNotFound = 2;
inline constexpr int kOpenNoAssociation = 31;

// "Unable to open hyperlink:\n\n" followed by the text for `code`.
std::string HyperlinkErrorMessage(int code);

}  // namespace zelto::ui
