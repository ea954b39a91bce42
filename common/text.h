#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelto {

// Splits `text` at every occurrence of `separator` and drops empty pieces.
// An empty separator means ",".
std::vector<std::string> SplitText(std::string_view text, std::string_view separator);

inline constexpr std::string_view kBlanks = " \t";
inline constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

// Removes every character of `chars` at both ends; blanks (spaces and tabs) unless
// told otherwise.
std::string Trim(std::string_view text, std::string_view chars = kBlanks);

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to);

std::string ToLowerAscii(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// Every occurrence of the token in `text` replaced by a mask, for logs and traces.
std::string MaskToken(std::string text, std::string_view token);

}  // namespace zelto
