#include "common/base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace zelto {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12-bit value: halves the table look-ups per byte.
struct EncodeTable {
    std::array<char, 4096 * 2> pairs{};
    constexpr EncodeTable() {
        for (int i = 0; i < 4096; ++i) {
            pairs[2 * i] = kAlphabet[i >> 6];
            pairs[2 * i + 1] = kAlphabet[i & 63];
        }
    }
};
constexpr EncodeTable kEncode;

constexpr uint32_t kBad = 0xFF000000u;

// One table per position in a quad, each holding the value already shifted into
// place, so a quad decodes with four look-ups and three ORs; any invalid
// character sets the top byte.
struct DecodeTables {
    std::array<std::array<uint32_t, 256>, 4> t{};
    constexpr DecodeTables() {
        for (auto& table : t)
            for (auto& v : table) v = kBad;
        auto set = [this](unsigned char c, uint32_t v) {
            for (int k = 0; k < 4; ++k) t[k][c] = v << (18 - 6 * k);
        };
        for (uint32_t i = 0; i < 64; ++i) set(static_cast<unsigned char>(kAlphabet[i]), i);
        set('-', 62);
        set('_', 63);
    }
};
constexpr DecodeTables kDecode;

bool IsPad(char c) { return c == '=' || c == '.'; }

}  // namespace

std::string Base64Encode(std::string_view bytes) {
    std::string out(Base64EncodedSize(bytes.size()), '\0');
    Base64EncodeTo(out.data(), bytes);
    return out;
}

size_t Base64EncodeTo(char* out, std::string_view bytes) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    char* o = out;
    const char* pairs = kEncode.pairs.data();

    auto pair = [pairs](uint32_t v) {
        uint16_t p;
        std::memcpy(&p, pairs + 2 * v, 2);
        return uint64_t{p};
    };
    size_t i = 0;
    static_assert(std::endian::native == std::endian::little, "the wide steps assume little-endian words");
    // Six bytes to eight characters per step, with one 8-byte load and one 8-byte store.
    for (; i + 8 <= n; i += 6) {
        uint64_t w;
        std::memcpy(&w, in + i, 8);
        w = __builtin_bswap64(w);
        auto a = static_cast<uint32_t>(w >> 40);
        auto b = static_cast<uint32_t>(w >> 16) & 0xFFFFFF;
        uint64_t chars = pair(a >> 12) | pair(a & 0xFFF) << 16 | pair(b >> 12) << 32 | pair(b & 0xFFF) << 48;
        std::memcpy(o, &chars, 8);
        o += 8;
    }
    for (; i + 3 <= n; i += 3) {
        uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
        std::memcpy(o, pairs + 2 * (v >> 12), 2);
        std::memcpy(o + 2, pairs + 2 * (v & 0xFFF), 2);
        o += 4;
    }
    size_t rest = n - i;
    if (rest == 1) {
        uint32_t v = uint32_t{in[i]} << 16;
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = '=';
        o[3] = '=';
    } else if (rest == 2) {
        uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8);
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = kAlphabet[(v >> 6) & 63];
        o[3] = '=';
    }
    return Base64EncodedSize(n);
}

std::optional<std::string> TryBase64Decode(std::string_view text) {
    size_t n = text.size();
    size_t pads = 0;
    while (pads < 2 && n > 0 && IsPad(text[n - 1])) {
        --n;
        ++pads;
    }
    if (n % 4 == 1) return std::nullopt;
    if (pads > 0 && (n + pads) % 4 != 0) return std::nullopt;

    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const auto& t = kDecode.t;
    std::string out(n / 4 * 3 + (n % 4 == 0 ? 0 : n % 4 - 1), '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());

    size_t full = n / 4 * 4;
    uint32_t bad = 0;
    for (size_t i = 0; i < full; i += 4) {
        uint32_t v = t[0][in[i]] | t[1][in[i + 1]] | t[2][in[i + 2]] | t[3][in[i + 3]];
        bad |= v;
        o[0] = static_cast<unsigned char>(v >> 16);
        o[1] = static_cast<unsigned char>(v >> 8);
        o[2] = static_cast<unsigned char>(v);
        o += 3;
    }
    size_t rest = n - full;
    if (rest >= 2) {
        uint32_t v = t[0][in[full]] | t[1][in[full + 1]];
        if (rest == 3) v |= t[2][in[full + 2]];
        bad |= v;
        o[0] = static_cast<unsigned char>(v >> 16);
        if (rest == 3) o[1] = static_cast<unsigned char>(v >> 8);
    }
    if (bad & kBad) return std::nullopt;
    return out;
}

void Base64StreamDecoder::FeedOne(unsigned char c, std::string& out) {
    const auto& t = kDecode.t;
    if (IsPad(static_cast<char>(c))) {
        // At most two, and only at the very end; Finish checks they close the last quad.
        if (++m_pads > 2) m_invalid = true;
        return;
    }
    if (m_pads > 0 || (t[0][c] & kBad)) {
        m_invalid = true;
        return;
    }
    m_quad[m_have++] = c;
    if (m_have < 4) return;
    uint32_t v = t[0][m_quad[0]] | t[1][m_quad[1]] | t[2][m_quad[2]] | t[3][m_quad[3]];
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
    m_have = 0;
}

void Base64StreamDecoder::Feed(std::string_view text, std::string& out) {
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    const auto& t = kDecode.t;
    size_t i = 0;
    while (i < n && !m_invalid) {
        if (m_have != 0 || m_pads != 0 || n - i < 4) {
            FeedOne(in[i++], out);
            continue;
        }
        // Whole quads straight from the piece; a quad with anything but the alphabet in
        // it (padding included) goes through FeedOne, which knows what it means.
        size_t quads = (n - i) / 4;
        size_t at = out.size();
        out.resize(at + quads * 3);
        auto* o = reinterpret_cast<unsigned char*>(out.data()) + at;
        for (; quads > 0; --quads, i += 4) {
            uint32_t v = t[0][in[i]] | t[1][in[i + 1]] | t[2][in[i + 2]] | t[3][in[i + 3]];
            if (v & kBad) break;
            o[0] = static_cast<unsigned char>(v >> 16);
            o[1] = static_cast<unsigned char>(v >> 8);
            o[2] = static_cast<unsigned char>(v);
            o += 3;
        }
        out.resize(static_cast<size_t>(o - reinterpret_cast<unsigned char*>(out.data())));
        if (quads > 0)
            for (size_t end = i + 4; i < end && !m_invalid;) FeedOne(in[i++], out);
    }
}

bool Base64StreamDecoder::Finish(std::string& out) {
    if (m_invalid || m_have == 1) return false;
    if (m_pads > 0 && (m_have + static_cast<size_t>(m_pads)) % 4 != 0) return false;
    if (m_have >= 2) {
        const auto& t = kDecode.t;
        uint32_t v = t[0][m_quad[0]] | t[1][m_quad[1]] | (m_have == 3 ? t[2][m_quad[2]] : 0);
        out.push_back(static_cast<char>(v >> 16));
        if (m_have == 3) out.push_back(static_cast<char>(v >> 8));
    }
    return true;
}

std::string Base64Decode(std::string_view text) {
    auto out = TryBase64Decode(text);
    if (!out) throw Base64Error("The text is not valid Base64");
    return std::move(*out);
}

}  // namespace zelto
