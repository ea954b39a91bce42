#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zelto {

// Standard Base64 (RFC 4648): "+" and "/", "=" padding, no line breaks.
std::string Base64Encode(std::string_view bytes);

// Size of the Base64 text of `n` bytes.
constexpr size_t Base64EncodedSize(size_t n) { return (n + 2) / 3 * 4; }

// Encodes into `out`, which holds at least Base64EncodedSize(bytes.size()) characters;
// returns the number written. For streaming and for reusing one buffer: a fresh
// buffer of tens of megabytes costs more in page faults than the encoding itself.
size_t Base64EncodeTo(char* out, std::string_view bytes);

// Thrown by Base64Decode for text that is not Base64.
class Base64Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decodes standard Base64. Also takes the URL-safe "-" and "_" for the last two
// values and "." as padding; padding may be missing. Anything else, a padding
// character before the end, or a length that leaves a lone character, is an error.
std::string Base64Decode(std::string_view text);                    // throws Base64Error
std::optional<std::string> TryBase64Decode(std::string_view text);  // empty when invalid

// Decodes Base64 that arrives in pieces, by the rules of TryBase64Decode over the
// whole text: when Finish says the text was valid, the bytes appended by Feed and
// Finish together are exactly TryBase64Decode's result. Bytes go out as soon as their
// quad is complete, so nothing the size of the text is ever held.
class Base64StreamDecoder {
public:
    // Appends the bytes of every quad `text` completes to `out`.
    void Feed(std::string_view text, std::string& out);
    // Appends the bytes of an unfinished last quad; false when the whole text was not
    // Base64 (bytes already appended are then worthless).
    bool Finish(std::string& out);
    // True once the text seen so far cannot be the start of valid Base64.
    bool Invalid() const { return m_invalid; }

private:
    void FeedOne(unsigned char c, std::string& out);

    unsigned char m_quad[4] = {};
    size_t m_have = 0;  // characters of the current quad
    int m_pads = 0;     // padding characters seen; only more padding may follow
    bool m_invalid = false;
};

}  // namespace zelto
