#include <gtest/gtest.h>

#include <random>

#include "common/base64.h"

using namespace zelto;

namespace {

struct Vector {
    const char* plain;
    const char* encoded;
};

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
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
        EXPECT_EQ(enc.size() % 4, 0u);
        EXPECT_EQ(enc.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        EXPECT_EQ(Base64Decode(enc), bytes) << len;
    }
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
    for (const char* text : {"A", "AB=C", "A*BC", "====", "AB==CD", "ABC==", "Zm9v\n", "Zm 9v", "\xC3\xA9\xC3\xA9"}) {
        EXPECT_FALSE(TryBase64Decode(text).has_value()) << text;
        EXPECT_THROW(Base64Decode(text), Base64Error) << text;
    }
}

}  // namespace
