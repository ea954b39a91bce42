/*
 * Checks Base64 encoding and two ways of decoding: whole texts at once, and a stream decoder that
 * is fed pieces and closed with Finish. Known vectors and round trips settle the basic results.
 * After that the decoders are held against each other over many cuts and damaged texts, so that
 * piece borders and the faster wide steps cannot change which text is valid or which bytes come
 * out. Fixed seeds make the random inputs the same on each run with the same library.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

#include "common/base64.h"

using namespace zelto;

namespace {

struct Vector {
    const char* plain;
    const char* encoded;
};

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    // The lengths 0 to 6 pass through each padding form. "foob" is one full quad for "foo" and
    // then a single byte, which needs "==".
    const Vector vectors[] = {{"", ""},
                              {"f", "Zg=="},
                              {"fo", "Zm8="},
                              {"foo", "Zm9v"},
                              {"foob", "Zm9vYg=="},
                              {"fooba", "Zm9vYmE="},
                              {"foobar", "Zm9vYmFy"}};
    for (const auto& v : vectors) {
        EXPECT_EQ(Base64Encode(v.plain), v.encoded) << v.plain;
        EXPECT_EQ(Base64Decode(v.encoded), v.plain) << v.encoded;
    }
}

TEST(Base64, RoundTripsEveryByteValueAtEveryLength) {
    std::mt19937 rng(7);
    for (size_t len = 0; len < 70; ++len) {
        std::string bytes(len, '\0');
        for (auto& c : bytes) c = static_cast<char>(rng());
        std::string enc = Base64Encode(bytes);
        // The encoder pads each time, so its output consists of whole quads.
        EXPECT_EQ(enc.size() % 4, 0u);
        EXPECT_EQ(enc.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        EXPECT_EQ(Base64Decode(enc), bytes) << len;
    }
    // Random bytes need not include each value, so all 256 go through once in order, the zero byte
    // among them.
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    EXPECT_EQ(Base64Decode(Base64Encode(all)), all);
}

TEST(Base64, DecoderTakesUrlSafeLettersDotPaddingAndMissingPadding) {
    // 0xFB 0xFF encodes to "+/8=" in the standard alphabet.
    const std::string expected = "\xFB\xFF";
    for (const char* text : {"+/8=", "-_8=", "-_8.", "+/8", "-/8="}) EXPECT_EQ(Base64Decode(text), expected) << text;
}

TEST(Base64, InvalidTextIsAnErrorNotACrash) {
    // "A" carries six bits, less than one byte. The other texts have misplaced or surplus padding,
    // or characters outside both alphabets, line breaks and blanks included.
    for (const char* text : {"A", "AB=C", "A*BC", "====", "AB==CD", "ABC==", "Zm9v\n", "Zm 9v", "\xC3\xA9\xC3\xA9"}) {
        // Both entry points must agree: one returns no value, the other throws Base64Error.
        EXPECT_FALSE(TryBase64Decode(text).has_value()) << text;
        EXPECT_THROW(Base64Decode(text), Base64Error) << text;
    }
}

// The text cut into two pieces at every place, and into single characters: the
// stream decoder agrees with the whole-text decoder on validity and bytes.
TEST(Base64StreamDecoder, AgreesWithTheWholeTextWhereverItIsCut) {
    const std::string texts[] = {"",
                                 "Zg==",
                                 "Zm8=",
                                 "Zm9v",
                                 "Zm9vYmFy",
                                 "+/8=",
                                 "-_8.",
                                 "+/8",
                                 "Zm9vYg",
                                 "Zm9vYmE.",
                                 Base64Encode(std::string(50, '\xfe')),
                                 "A",
                                 "AB=C",
                                 "A*BC",
                                 "====",
                                 "AB==CD",
                                 "ABC==",
                                 "Zm9v\n",
                                 "Zm 9v",
                                 "\xC3\xA9\xC3\xA9",
                                 "==",
                                 "AB=",
                                 "Zm9vY",
                                 "Zm9vYmFy=",
                                 "Zm9v===",
                                 "Zm9v\\/Zm9v"};
    // The cuts must be in ascending order, and the last Feed takes what remains after them. Feed
    // appends to out, but the bytes count only if Finish accepts the text, so a refusal drops them
    // and returns no value, as TryBase64Decode does.
    auto decodeInPieces = [](const std::string& text, const std::vector<size_t>& cuts) {
        Base64StreamDecoder decoder;
        std::string out;
        size_t from = 0;
        for (size_t cut : cuts) {
            decoder.Feed(std::string_view(text).substr(from, cut - from), out);
            from = cut;
        }
        decoder.Feed(std::string_view(text).substr(from), out);
        return decoder.Finish(out) ? std::optional<std::string>(out) : std::nullopt;
    };
    for (const auto& text : texts) {
        const auto whole = TryBase64Decode(text);
        std::vector<size_t> everyCharacter;
        for (size_t at = 1; at < text.size(); ++at) everyCharacter.push_back(at);
        EXPECT_EQ(decodeInPieces(text, everyCharacter), whole) << text;
        // Cutting at 0 or at the very end gives an empty piece, which must change nothing.
        for (size_t at = 0; at <= text.size(); ++at)
            EXPECT_EQ(decodeInPieces(text, {at}), whole) << text << " at " << at;
    }
}

TEST(Base64StreamDecoder, BytesLeaveAsSoonAsTheirQuadIsComplete) {
    Base64StreamDecoder decoder;
    std::string out;
    // "Zm9v" is complete and gives "foo"; "Ym" waits in the decoder until "Fy" makes it the quad
    // for "bar".
    decoder.Feed("Zm9vYm", out);
    EXPECT_EQ(out, "foo");
    decoder.Feed("Fy", out);
    EXPECT_EQ(out, "foobar");
    decoder.Feed("Zg=", out);
    EXPECT_EQ(out, "foobar");  // the last quad waits for Finish, which knows it is the last
    decoder.Feed("=", out);
    EXPECT_FALSE(decoder.Invalid());
    EXPECT_TRUE(decoder.Finish(out));
    EXPECT_EQ(out, "foobarf");

    Base64StreamDecoder broken;
    broken.Feed("Zm9v", out);
    // The letter after "=" shows that the padding was not at the end, so the error is known
    // already in Feed, and Finish still refuses.
    broken.Feed("Y=g", out);  // padding before the end
    EXPECT_TRUE(broken.Invalid());
    EXPECT_FALSE(broken.Finish(out));
}

}  // namespace

namespace {

// The per-character decoding of the stream decoder, one character per Feed: the
// reference the wide steps must agree with.
std::optional<std::string> DecodeOneByOne(const std::string& text) {
    Base64StreamDecoder decoder;
    std::string out;
    // The view covers the loop's own copy of the character, which lives only until the end of this
    // round.
    for (char c : text) decoder.Feed(std::string_view(&c, 1), out);
    return decoder.Finish(out) ? std::optional<std::string>(out) : std::nullopt;
}

// A single Feed with the whole text gives the stream decoder enough input for its wide steps.
std::optional<std::string> DecodeInOnePiece(const std::string& text) {
    Base64StreamDecoder decoder;
    std::string out;
    decoder.Feed(text, out);
    return decoder.Finish(out) ? std::optional<std::string>(out) : std::nullopt;
}

}  // namespace

// Long inputs go through the sixteen-byte steps; three bytes at a time never do.
TEST(Base64, WideEncodingAgreesWithThreeBytesAtATime) {
    std::mt19937 rng(11);
    for (size_t len = 0; len < 200; ++len) {
        std::string bytes(len, '\0');
        for (auto& c : bytes) c = static_cast<char>(rng());
        std::string reference;
        // Three bytes give exactly four characters, so the pieces join without padding in the
        // middle; only the last one may be padded.
        for (size_t at = 0; at < len; at += 3) reference += Base64Encode(bytes.substr(at, 3));
        EXPECT_EQ(Base64Encode(bytes), reference) << len;
    }
}

// One character of a long valid text replaced, at every place, by characters on and
// around the edges of the alphabet's ranges, padding, URL-safe letters and bytes
// above 127: whole-text, one-piece and character-by-character decoding agree.
TEST(Base64, WideDecodingAgreesWithOneCharacterAtATime) {
    std::mt19937 rng(5);
    std::string bytes(60, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng());
    const std::string valid = Base64Encode(bytes);  // 80 characters, no padding
    // The zero byte is added as a character, because a zero inside the literal would end the
    // string there.
    const std::string replacements = std::string("@AZ[`az{/0:9+,-_=. \n\"\\*") + '\0' + "\x7F\x80\xC3\xFF";
    // The undamaged text has to decode first; otherwise the comparisons below could agree merely
    // because each decoder refuses it.
    ASSERT_EQ(TryBase64Decode(valid), bytes);
    ASSERT_EQ(DecodeInOnePiece(valid), bytes);
    // Each of the 80 places is tried, so the damaged character falls on each position within a
    // sixteen-byte step and on the steps' borders.
    for (size_t at = 0; at < valid.size(); ++at) {
        for (char r : replacements) {
            std::string text = valid;
            text[at] = r;
            const auto reference = DecodeOneByOne(text);
            // The character is printed as a number, since several of the replacements cannot be
            // printed.
            EXPECT_EQ(TryBase64Decode(text), reference) << "at " << at << " char " << int(r);
            EXPECT_EQ(DecodeInOnePiece(text), reference) << "at " << at << " char " << int(r);
        }
    }
    // Padding after each possible length. After two characters "==" completes the quad; after four
    // it starts a new one that has no letters.
    for (size_t cut = 0; cut <= valid.size(); ++cut) {
        const std::string text = valid.substr(0, cut) + "==";
        EXPECT_EQ(TryBase64Decode(text), DecodeOneByOne(text)) << cut;
        EXPECT_EQ(DecodeInOnePiece(text), DecodeOneByOne(text)) << cut;
    }
}
