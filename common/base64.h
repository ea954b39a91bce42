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

}  // namespace zelto
