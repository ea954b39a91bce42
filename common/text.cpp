/*
 * Splits, trims, compares, masks and escapes text byte by byte, independent of locale and without
 * shared state. EscapeControls and UrlSafe differ only in prefix and in the bytes they pick, and
 * both leave the writing to HexEscaped. MaskToken builds on UrlSafe and ReplaceAll, so a change to
 * the encoding rules also changes what is masked.
 */
#include "common/text.h"

#include <algorithm>

namespace zelto {

std::vector<std::string> SplitText(std::string_view text, std::string_view separator) {
    if (separator.empty()) separator = ",";
    std::vector<std::string> pieces;
    size_t start = 0;
    // "a,,b," gives "a" and "b"; text without a separator comes back as one piece.
    for (;;) {
        size_t at = text.find(separator, start);
        std::string_view piece = text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        if (!piece.empty()) pieces.emplace_back(piece);
        if (at == std::string_view::npos) break;
        start = at + separator.size();
    }
    return pieces;
}

std::string Trim(std::string_view text, std::string_view chars) {
    size_t b = text.find_first_not_of(chars);
    if (b == std::string_view::npos) return {};
    return std::string(text.substr(b, text.find_last_not_of(chars) - b + 1));
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    // An empty `from` would match at every position, and the loop would not end.
    if (from.empty()) return text;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // The search resumes behind the inserted text, so a `to` that contains `from` is not
        // replaced again. Removing "ab" from "aabb" leaves "ab", since the joined text is not
        // searched from its start.
        pos += to.size();
    }
    return text;
}

std::string ToLowerAscii(std::string_view text) {
    std::string out(text);
    // Bytes from 0x80 up pass unchanged, so UTF-8 sequences stay intact.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c);
    });
    return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ToLowerAscii(a) == ToLowerAscii(b);
}

std::string MaskToken(std::string text, std::string_view token) {
    if (token.empty()) return text;
    // The token also travels percent-encoded inside addresses.
    text = ReplaceAll(std::move(text), UrlSafe(token, UrlPart::QueryValue), "********");
    // The plain form comes second because it can be part of the encoded one: with the token "a%",
    // replacing it first in "a%25" would leave "25" behind the mask.
    return ReplaceAll(std::move(text), token, "********");
}

namespace {

// `text` with every byte that `escape` picks written as `prefix` and two hex digits.
template <typename Pick>
std::string HexEscaped(std::string_view text, std::string_view prefix, Pick escape) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (escape(c)) {
            out.append(prefix);
            // The upper four bits give the first digit and the lower four the second, so 0x0A is
            // written as 0A.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

// A tab becomes \x09. Backslashes pass unchanged, so the result is for reading, not for decoding.
std::string EscapeControls(std::string_view text) {
    return HexEscaped(text, "\\x", [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

std::string UrlSafe(std::string_view text, UrlPart part) {
    const bool segment = part == UrlPart::PathSegment;
    // A path segment of only dots would climb the path.
    const bool onlyDots = segment && text.find_first_not_of('.') == std::string_view::npos;
    return HexEscaped(text, "%", [&](unsigned char c) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return false;
        if (c == '-' || c == '_' || c == '~') return false;
        // The segment ".." becomes %2E%2E, while "a.b" keeps its dot.
        if (c == '.') return onlyDots;
        // "a/b" becomes a%2Fb as a path segment but stays a/b as a query value.
        return segment || !(c == '+' || c == '/' || c == '=');
    });
}

}  // namespace zelto
