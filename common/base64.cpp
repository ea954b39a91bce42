#include "common/base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZELTO_BASE64_SSSE3 1
#endif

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

#ifdef ZELTO_BASE64_SSSE3
// Sixteen bytes a step instead of one: documents are tens of megabytes, and the
// upload and the download would otherwise spend more time here than on the wire.
// The baseline of the target has no SSSE3, so it is asked for at run time.
bool HasSsse3() {
    // Also right when asked before the constructors have run.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
}

// Encodes 12 bytes to 16 characters per step while 16 bytes can be loaded; returns
// the bytes consumed (a multiple of 3).
__attribute__((target("ssse3"))) size_t EncodeSsse3(const unsigned char* in, size_t n, char* out) {
    const __m128i spread = _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    const __m128i shiftLut = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                           '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    size_t i = 0;
    for (; i + 16 <= n; i += 12, out += 16) {
        __m128i x = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), spread);
        // Each 32-bit lane holds one group of three bytes; move its four 6-bit values
        // into the four bytes of the lane.
        __m128i hi = _mm_mulhi_epu16(_mm_and_si128(x, _mm_set1_epi32(0x0fc0fc00)), _mm_set1_epi32(0x04000040));
        __m128i lo = _mm_mullo_epi16(_mm_and_si128(x, _mm_set1_epi32(0x003f03f0)), _mm_set1_epi32(0x01000010));
        __m128i v = _mm_or_si128(hi, lo);
        // Value to character: one offset per range (A-Z, a-z, 0-9, +, /).
        __m128i range = _mm_subs_epu8(v, _mm_set1_epi8(51));
        range = _mm_or_si128(range, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), v), _mm_set1_epi8(13)));
        __m128i chars = _mm_add_epi8(_mm_shuffle_epi8(shiftLut, range), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chars);
    }
    return i;
}

// Decodes 16 characters to 12 bytes per step, for as long as every character of the
// step is of the standard alphabet; anything else (padding, the URL-safe letters, a
// wrong character) is left to the caller. Returns the characters consumed.
__attribute__((target("ssse3"))) size_t DecodeSsse3(const unsigned char* in, size_t n, unsigned char* out) {
    auto inRange = [](__m128i c, char first, char last) {
        return _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8(static_cast<char>(first - 1))),
                             _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(last + 1)), c));
    };
    const __m128i gather = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    size_t i = 0;
    for (; i + 16 <= n; i += 16, out += 12) {
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        __m128i upper = inRange(c, 'A', 'Z'), lower = inRange(c, 'a', 'z'), digit = inRange(c, '0', '9');
        __m128i plus = _mm_cmpeq_epi8(c, _mm_set1_epi8('+')), slash = _mm_cmpeq_epi8(c, _mm_set1_epi8('/'));
        __m128i valid = _mm_or_si128(_mm_or_si128(upper, lower), _mm_or_si128(digit, _mm_or_si128(plus, slash)));
        if (_mm_movemask_epi8(valid) != 0xFFFF) break;
        __m128i shift = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(upper, _mm_set1_epi8(-65)), _mm_and_si128(lower, _mm_set1_epi8(-71))),
            _mm_or_si128(
                _mm_and_si128(digit, _mm_set1_epi8(4)),
                _mm_or_si128(_mm_and_si128(plus, _mm_set1_epi8(19)), _mm_and_si128(slash, _mm_set1_epi8(16)))));
        __m128i v = _mm_add_epi8(c, shift);
        // Four 6-bit values to one 24-bit value per lane, then its bytes high first.
        __m128i pairs = _mm_maddubs_epi16(v, _mm_set1_epi32(0x01400140));
        __m128i words = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
        __m128i bytes = _mm_shuffle_epi8(words, gather);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
        uint32_t last = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 8)));
        std::memcpy(out + 8, &last, 4);
    }
    return i;
}
#endif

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
#ifdef ZELTO_BASE64_SSSE3
    if (HasSsse3()) {
        i = EncodeSsse3(in, n, o);
        o += i / 3 * 4;
    }
#endif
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
    size_t i = 0;
#ifdef ZELTO_BASE64_SSSE3
    if (HasSsse3()) {
        i = DecodeSsse3(in, full, o);
        o += i / 4 * 3;
    }
#endif
    for (; i < full; i += 4) {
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
#ifdef ZELTO_BASE64_SSSE3
        if (HasSsse3()) {
            size_t used = DecodeSsse3(in + i, quads * 4, o);
            i += used;
            quads -= used / 4;
            o += used / 4 * 3;
        }
#endif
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
