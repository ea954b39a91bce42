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

// Every occurrence of the token in `text`, as it is and as an address carries it,
// replaced by a mask, for logs and traces.
std::string MaskToken(std::string text, std::string_view token);

// `text` with every control character (below 0x20, and 0x7F) written as \xNN, so a
// value from outside cannot start or bend a line of a log.
std::string EscapeControls(std::string_view text);

// Which characters a value from outside may keep when it goes into a URL.
enum class UrlPart { PathSegment, QueryValue };

// `text` percent-encoded (%XX, upper-case hex) so that decoding the URL gives back
// exactly its bytes. The unreserved characters A-Z a-z 0-9 - . _ ~ go out unchanged.
// QueryValue is the one rule for an access token in every request: the Base64
// characters + / = go out as they are too. In a path segment every other byte is
// encoded, '%' and '/' included, and a segment of dots only has its dots encoded.
std::string UrlSafe(std::string_view text, UrlPart part);

}  // namespace zelto
