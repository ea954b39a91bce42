#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelto {

// Splits `text` at every occurrence of `separator` and drops empty pieces.
// An empty separator means ",".
std::vector<std::string> SplitText(std::string_view text, std::string_view separator);

// Removes blanks (spaces and tabs) at both ends.
std::string TrimBlanks(std::string_view text);

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to);

std::string ToLowerAscii(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace zelto
