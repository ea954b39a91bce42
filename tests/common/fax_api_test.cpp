/*
 * Checks the fax service client without a network: the addresses and headers of its requests, the
 * reading of its answers, and the unpacking of a fax document. Address tests compare exact text,
 * then let libcurl parse and decode the result to prove that identifiers and tokens come back
 * unchanged. Answer tests fix how the text scanners behave on missing keys, blanks and damaged
 * input. The document tests feed the same answer whole, in pieces and to a receiver that refuses
 * bytes, and expect the same outcome wherever the text is cut.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <curl/curl.h>

#include "common/fax_api/active_fax_numbers.h"
#include "common/fax_api/fax_document.h"
#include "common/fax_api/headers.h"
#include "common/fax_api/retrieved.h"
#include "common/fax_api/send_faxes.h"
#include "common/fax_api/unretrieved_faxes.h"
#include "document_answers.h"

using namespace zelto;

namespace {

TEST(FaxApiUrl, EveryRequestAddress) {
    const std::string api = "https://h.test/v1/";
    // The addresses are built while the table is initialised, so the loop only compares. The
    // longer ones are made in steps: a base address first, then the identifier or the token and
    // dates. Dates go in as given; their "%3A" is not encoded a second time.
    struct Case {
        const char* name;
        std::string built;
        const char* expected;
    } cases[] = {
        {"SendFaxes", SendFaxesUrl("https://h.test/", kFaxApiVersion, "ab+/="),
         "https://h.test/V1.1/SendFaxes?token=ab+/="},
        {"UnretrievedFaxes address", UnretrievedFaxesAddress(api),
         "https://h.test/v1/ReceiveFaxes/UnretrievedFaxes?token="},
        {"UnretrievedFaxes", UnretrievedFaxesUrl(UnretrievedFaxesAddress(api), "T", "2024-05-01T06%3A05%3A00", "X"),
         "https://h.test/v1/ReceiveFaxes/UnretrievedFaxes?token=T&dateFrom=2024-05-01T06%3A05%3A00&dateTo=X"},
        {"fax address", FaxAddress(ReceiveFaxBase(api), "57"), "https://h.test/v1/ReceiveFax/57"},
        {"document", FaxDocumentUrl(FaxAddress(ReceiveFaxBase(api), "57"), "T"),
         "https://h.test/v1/ReceiveFax/57/Document?token=T&outputType=pdf"},
        {"Retrieved", RetrievedUrl(api, "57", "T"), "https://h.test/v1/ReceiveFax/57/Retrieved?token=T"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.built, c.expected) << c.name;
}

// Values from outside cannot change which address is asked or drop the token; ordinary
// values keep their bytes.
TEST(FaxApiUrl, HostileIdsAndTokensStayInTheirPlace) {
    const std::string api = "https://h.test/v1/";
    // Each row puts a character with a meaning in URLs where it could do damage. A "/" would add
    // path segments, "?" would start the query early, "#" would cut off the token, and "&" would
    // add a parameter. A segment of ".." would be resolved away, so its dots are encoded too.
    struct Case {
        const char* name;
        std::string built;
        const char* expected;
    } cases[] = {
        {"id climbing the path", FaxDocumentUrl(FaxAddress(ReceiveFaxBase(api), "../../../x/58"), "T"),
         "https://h.test/v1/ReceiveFax/..%2F..%2F..%2Fx%2F58/Document?token=T&outputType=pdf"},
        {"id of dots only", RetrievedUrl(api, "..", "T"), "https://h.test/v1/ReceiveFax/%2E%2E/Retrieved?token=T"},
        {"id dropping the token", FaxDocumentUrl(FaxAddress(ReceiveFaxBase(api), "61?token=stolen#"), "T"),
         "https://h.test/v1/ReceiveFax/61%3Ftoken%3Dstolen%23/Document?token=T&outputType=pdf"},
        {"id with a line break and a quote", RetrievedUrl(api, "\"6\r\n2\"", "T"),
         "https://h.test/v1/ReceiveFax/%226%0D%0A2%22/Retrieved?token=T"},
        {"token with a blank and a quote", RetrievedUrl(api, "57", "a b\"c"),
         "https://h.test/v1/ReceiveFax/57/Retrieved?token=a%20b%22c"},
        {"token adding parameters", UnretrievedFaxesUrl(UnretrievedFaxesAddress(api), "t&x=1#", "F", "T"),
         "https://h.test/v1/ReceiveFaxes/UnretrievedFaxes?token=t%26x=1%23&dateFrom=F&dateTo=T"},
        {"non-ASCII token", FaxDocumentUrl(FaxAddress(ReceiveFaxBase(api), "57"), "t\xC3\xA9"),
         "https://h.test/v1/ReceiveFax/57/Document?token=t%C3%A9&outputType=pdf"},
        {"ordinary token unchanged", RetrievedUrl(api, "57", "Ab-9+/=_.~"),
         "https://h.test/v1/ReceiveFax/57/Retrieved?token=Ab-9+/=_.~"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.built, c.expected) << c.name;
}

// One token rule for every request that carries a token: Base64 goes out byte for
// byte, every other byte percent-encoded the same way in all five addresses.
TEST(FaxApiUrl, EveryRequestCarriesTheTokenTheSameWay) {
    const std::string api = "https://h.test/v1/";
    // The token as the caller has it, and the text that must follow "token=". The percent sign is
    // encoded as well, so "a%3Ab" becomes "a%253Ab" and decodes to the original rather than to
    // "a:b".
    struct Case {
        const char* token;
        const char* sent;
    } cases[] = {
        {"AZaz09+/==", "AZaz09+/=="},
        {"a+b/c=", "a+b/c="},
        {"a&b", "a%26b"},
        {"a#b", "a%23b"},
        {"a%3Ab", "a%253Ab"},
        {"a b", "a%20b"},
        {"+/=&#% ", "+/=%26%23%25%20"},
        {"a?b\"c", "a%3Fb%22c"},
        {"ab-_.~", "ab-_.~"},
    };
    for (const auto& c : cases) {
        // Names the token in a failure of any of the five comparisons below.
        SCOPED_TRACE(c.token);
        const std::string t = c.token;
        const std::string sent = c.sent;
        EXPECT_EQ(SendFaxesUrl("https://h.test/", kFaxApiVersion, t), "https://h.test/V1.1/SendFaxes?token=" + sent);
        // This one returns a path without the host, so its expected text begins at "v1/".
        EXPECT_EQ(ActiveFaxNumbersPath(t), "v1/ReceiveFaxes/ActiveFaxNumbers?token=" + sent);
        EXPECT_EQ(UnretrievedFaxesUrl(UnretrievedFaxesAddress(api), t, "F", "T"),
                  api + "ReceiveFaxes/UnretrievedFaxes?token=" + sent + "&dateFrom=F&dateTo=T");
        EXPECT_EQ(FaxDocumentUrl(FaxAddress(ReceiveFaxBase(api), "57"), t),
                  api + "ReceiveFax/57/Document?token=" + sent + "&outputType=pdf");
        EXPECT_EQ(RetrievedUrl(api, "57", t), api + "ReceiveFax/57/Retrieved?token=" + sent);
    }
}

// A URL as libcurl parses it: the path and the query decoded. Empty when it refuses it.
struct ParsedUrl {
    // Stays false when libcurl refuses the URL or when either part is absent, a missing query
    // included.
    bool ok = false;
    std::string path;
    std::string query;
};
ParsedUrl ParseUrl(const std::string& url) {
    ParsedUrl parsed;
    CURLU* h = curl_url();
    if (curl_url_set(h, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        // curl_url_get allocates these strings. They start as null so that both can go to
        // curl_free even if the first call fails and the second never runs.
        char* path = nullptr;
        char* query = nullptr;
        // With flags 0 the parts keep their percent-escapes. IdSegment depends on that: a decoded
        // "%2F" would look like the end of the segment.
        if (curl_url_get(h, CURLUPART_PATH, &path, 0) == CURLUE_OK &&
            curl_url_get(h, CURLUPART_QUERY, &query, 0) == CURLUE_OK) {
            parsed.ok = true;
            parsed.path = path;
            parsed.query = query;
        }
        curl_free(path);
        curl_free(query);
    }
    curl_url_cleanup(h);
    return parsed;
}

std::string Decoded(const std::string& text) {
    int n = 0;
    // The length is passed in and read back, because the decoded text may contain a zero byte that
    // would end a C string early.
    char* out = curl_easy_unescape(nullptr, text.data(), static_cast<int>(text.size()), &n);
    std::string decoded(out, static_cast<size_t>(n));
    curl_free(out);
    return decoded;
}

// Between "ReceiveFax/" and the next "/" of a parsed path, still encoded.
std::string IdSegment(const std::string& path) {
    const std::string key = "/v1/ReceiveFax/";
    size_t from = path.find(key);
    // "?" is outside the characters the caller allows in a segment, so a path without the key
    // fails there instead of passing as an empty identifier.
    if (from == std::string::npos) return "?";
    from += key.size();
    // With no further "/" the find gives npos, and substr then takes the rest of the path.
    return path.substr(from, path.find('/', from) - from);
}

// Every byte value, alone and inside an identifier, comes back unchanged when the
// service decodes the address; no identifier can pass for another.
TEST(FaxApiUrl, FaxIdEncodingIsReversibleForEveryByte) {
    const std::string api = "https://h.test/v1/";
    std::string allBytes;
    for (int b = 0; b < 256; ++b) allBytes += static_cast<char>(b);
    // "%41" and "A" would name the same fax if the percent sign were left alone, and likewise
    // "a%2Fb" and "a/b". The dot entries are there because "." and ".." have a meaning as path
    // segments.
    std::vector<std::string> ids = {allBytes, "a%2Fb", "a/b", "%", "%%", "%41", "A", "..", ".", "..."};
    for (int b = 0; b < 256; ++b) {
        ids.push_back(std::string(1, static_cast<char>(b)));
        // Between two letters as well, since a byte could be treated differently when it is the
        // whole identifier, as with the dots.
        ids.push_back("x" + std::string(1, static_cast<char>(b)) + "y");
    }
    for (const auto& id : ids) {
        for (const std::string& url :
             {FaxDocumentUrl(FaxAddress(ReceiveFaxBase(api), id), "T"), RetrievedUrl(api, id, "T")}) {
            ParsedUrl parsed = ParseUrl(url);
            ASSERT_TRUE(parsed.ok) << url;
            std::string segment = IdSegment(parsed.path);
            // Only unreserved characters and percent-escapes may remain, so nothing in the segment
            // can end it or start another part of the URL.
            EXPECT_EQ(segment.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%"),
                      std::string::npos)
                << url;
            EXPECT_NE(segment, ".");
            EXPECT_NE(segment, "..");
            EXPECT_EQ(Decoded(segment), id) << url;
            // The query must still begin with the real token, even when the identifier itself
            // contains "?" or "#".
            EXPECT_EQ(parsed.query.substr(0, 7), "token=T") << url;
        }
    }
    // The percent sign of the first identifier becomes "%25", which keeps the two addresses apart.
    EXPECT_NE(RetrievedUrl(api, "a%2Fb", "T"), RetrievedUrl(api, "a/b", "T"));
    EXPECT_EQ(RetrievedUrl(api, "a%2Fb", "T"), api + "ReceiveFax/a%252Fb/Retrieved?token=T");
    EXPECT_EQ(RetrievedUrl(api, "a/b", "T"), api + "ReceiveFax/a%2Fb/Retrieved?token=T");
}

// A token of any bytes goes out in a URL that libcurl takes whole: nothing cut at a
// '#', no refusal for a blank, and the service reads back the token it was given.
TEST(FaxApiUrl, TokenOfAnyBytesSurvivesTheUrl) {
    std::string allBytes;
    // Starts at 1: unlike the identifier test, the token here has no zero byte.
    for (int b = 1; b < 256; ++b) allBytes += static_cast<char>(b);
    for (const std::string& token : {allBytes, std::string("+/=&#% "), std::string("a#b c")}) {
        std::string url = SendFaxesUrl("https://h.test/", kFaxApiVersion, token);
        ParsedUrl parsed = ParseUrl(url);
        ASSERT_TRUE(parsed.ok) << url;
        ASSERT_EQ(parsed.query.substr(0, 6), "token=");
        // curl_easy_unescape turns only percent-escapes back and leaves "+" as it is, so the plus
        // signs of a Base64 token are compared unchanged.
        EXPECT_EQ(Decoded(parsed.query.substr(6)), token);
    }
}

TEST(FaxApiHeaders, FixedLinesInOrder) {
    // Vectors are compared, so the order counts as well as the text. The semicolon after
    // "no-cache" is part of the line, and the list of numbers follows "faxes:" without a blank.
    EXPECT_EQ(SendFaxesHeaders("61711111111;61722222222"),
              (std::vector<std::string>{"cache-control: no-cache;", "faxes:61711111111;61722222222",
                                        "content-type: application/json", "x-quorim-origin: printapp"}));
    EXPECT_EQ(RetrievedHeaders(), (std::vector<std::string>{"cache-control: no-cache;", "x-quorim-origin: printapp"}));
}

TEST(ReadSendFaxesAnswer, EmptyRejectedAccepted) {
    // What one answer must give. The reference is raw text, not a parsed value: it starts at the
    // colon after "Response" and loses its quotes. In the last row the key occurs twice, and the
    // text after each, up to the next closing brace, is joined: ":{ID:1" and ":2" give ":{ID:1:2".
    struct Case {
        const char* response;
        bool empty;
        bool rejected;
        const char* message;
        const char* reference;
    } cases[] = {
        {"", true, false, "", ""},
        {R"({"Success":false,"Message":"No credit","Response":null})", false, true, "No credit", ":null"},
        // The message ends at the first comma; a value without one is not read.
        {R"({"Message":"a, b","Success":false})", false, true, "a", ""},
        {R"({"Message":"none"})", false, false, "", ""},
        {R"({"Success":true,"Response":{"ID":"1"}},{"Response":"2"})", false, false, "", ":{ID:1:2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response);
        SendFaxesAnswer a = ReadSendFaxesAnswer(c.response);
        EXPECT_EQ(a.empty, c.empty);
        EXPECT_EQ(a.rejected, c.rejected);
        EXPECT_EQ(a.message, c.message);
        EXPECT_EQ(a.reference, c.reference);
    }
}

TEST(ScanPendingAnswer, ReadsIdNumberAndPagesOfEveryFax) {
    const std::string answer =
        R"({"Success":true,"Response":[{"ID":57,"Number":"61711111111","NumberOfPages":0,"Date":"x"},)"
        R"({"ID":"58","Number":"61722222222","NumberOfPages":3,"Date":"x"},)"
        R"({"ID":59,"Number":"61733333333","NumberOfPages":10,"Date":"x"}]})";
    auto faxes = ScanPendingAnswer(answer);
    // An ASSERT, as the checks below index the list.
    ASSERT_EQ(faxes.size(), 3u);
    EXPECT_EQ(faxes[0].id, "57");
    EXPECT_TRUE(faxes[0].zeroPage);
    // The identifier is kept as the answer wrote it, quotes included; the number loses them.
    EXPECT_EQ(faxes[1].id, "\"58\"");
    EXPECT_EQ(faxes[1].number, "61722222222");
    EXPECT_FALSE(faxes[1].zeroPage);
    // 10 pages start with "1": pages.
    EXPECT_EQ(faxes[2].id, "59");
    // Testing only for the first digit "0" or for a nonzero count would be easy to confuse here:
    // "10" contains a zero but is not a zero-page fax.
    EXPECT_FALSE(faxes[2].zeroPage);
    EXPECT_EQ(faxes[2].number, "61733333333");
}

TEST(ScanPendingAnswer, MissingFieldsGiveEmptyValues) {
    // The number, identifier and zero-page flag are those expected of the first fax; count covers
    // the whole list.
    struct Case {
        const char* answer;
        size_t count;
        const char* id;
        const char* number;
        bool zeroPage;
    } cases[] = {
        {"", 0, "", "", false},
        {"<html>500 Internal Server Error</html>", 0, "", "", false},
        // No comma after the identifier: empty identifier, and the scan stops.
        {R"({"ID":57})", 1, "", "", false},
        // No "Number": an empty number (which then matches every entry).
        {R"({"ID":57,"NumberOfPages":2,})", 1, "57", "", false},
        // The last value before "}" has no comma of its own: the next comma decides.
        {R"([{"ID":5,"Number":"6171","NumberOfPages":0}])", 1, "5", "6171", false},
        {R"([{"ID":5,"Number":"6171","NumberOfPages":0},{"ID":6,"Number":"6172","NumberOfPages":1}])", 2, "5", "",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        auto faxes = ScanPendingAnswer(c.answer);
        ASSERT_EQ(faxes.size(), c.count);
        // With no fax found there is no first entry to look at.
        if (c.count == 0) continue;
        EXPECT_EQ(faxes[0].id, c.id);
        EXPECT_EQ(faxes[0].number, c.number);
        EXPECT_EQ(faxes[0].zeroPage, c.zeroPage);
    }
}

TEST(ScanPendingAnswer, BlanksAroundValuesAreNotPartOfThem) {
    // Blanks, tabs and line breaks stand before and after the values. The extra comma before each
    // "}" gives the last value a comma of its own, which the scan needs to find its end.
    auto faxes = ScanPendingAnswer(
        "{\"Response\":[{\"ID\": 63,\"Number\":\t\"6171\" ,\"NumberOfPages\":\n 0 ,}"
        ",{\"ID\":\r\n 64 ,\"Number\": \"6172\",\"NumberOfPages\": 2,}]}");
    ASSERT_EQ(faxes.size(), 2u);
    EXPECT_EQ(faxes[0].id, "63");
    EXPECT_TRUE(faxes[0].zeroPage);
    EXPECT_EQ(faxes[1].id, "64");
    EXPECT_EQ(faxes[1].number, "6172");
    EXPECT_FALSE(faxes[1].zeroPage);
}

// Faxes without the optional keys take their values from a later fax, as they always
// did; reading them must not rescan the rest of the answer for every fax.
TEST(ScanPendingAnswer, MissingKeysReadFromLaterFaxes) {
    std::string answer = "[";
    // Three faxes, 0 to 2, with neither a number nor a page count. The nearest later count is the
    // 0 of fax 9, so all three must come out as zero-page faxes.
    for (int i = 0; i < 3; ++i) answer += "{\"ID\":" + std::to_string(i) + ",\"Date\":\"x\"},";
    answer +=
        "{\"ID\":9,\"Number\":\"6179\",\"NumberOfPages\":0,},{\"ID\":10,\"Number\":\"6170\",\"NumberOfPages\":1,}]";
    auto faxes = ScanPendingAnswer(answer);
    ASSERT_EQ(faxes.size(), 5u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(faxes[i].zeroPage) << i;
        // Compares the single pass over the answer with IsZeroPageFax started at the same fax's
        // own "ID" key. For i = 3 the identifier is 9, so the search text uses 9 instead of the
        // index.
        EXPECT_EQ(faxes[i].zeroPage,
                  IsZeroPageFax(answer, answer.find("\"ID\":" + std::to_string(faxes[i].id == "9" ? 9 : i))));
    }
    // The last fax has its own values and must not be touched by those of fax 9.
    EXPECT_EQ(faxes[4].number, "6170");
    EXPECT_FALSE(faxes[4].zeroPage);
}

TEST(ExtractDocument, TextUpToTheBraceWithoutQuotes) {
    std::string doc;
    EXPECT_TRUE(ExtractDocument(R"({"Success":true,"Response":"JVBERi0x"})", doc));
    EXPECT_EQ(doc, "JVBERi0x");
    EXPECT_TRUE(ExtractDocument(R"({"Response":null})", doc));
    EXPECT_EQ(doc, "null");
    EXPECT_TRUE(ExtractDocument(R"({"Response":"abc")", doc));
    // The key is there but no closing brace follows: the result is still true, with an empty
    // document. The "null" from the call before must be gone.
    EXPECT_EQ(doc, "");
    // False is kept for an answer that lacks the key altogether.
    EXPECT_FALSE(ExtractDocument(R"({"Message":"no such fax"})", doc));
}

// A PDF header of nine bytes followed by random ones. The seed is fixed, so equal sizes give equal
// bytes. The final substr also covers sizes smaller than the header.
std::string PdfBytes(size_t size) {
    std::mt19937 rng(11);
    std::string pdf = "%PDF-1.4\n";
    while (pdf.size() < size) pdf += static_cast<char>(rng());
    return pdf.substr(0, size);
}

// The caller supplies the quotes around the document, which lets a test send a bare null as well
// as a quoted one.
std::string Answer(const std::string& document) {
    return R"({"Success":true,"Message":"","Response":)" + document + "}";
}

// Every answer form, cut in two at every place (inside the key, an escape, a quad, the
// closing brace) and into single characters, with a buffer that hands bytes on at once
// and one that keeps them: always the outcome and bytes of the whole answer.
TEST(DocumentAnswerReader, EveryAnswerFormWhereverItIsCut) {
    const std::string pdf = PdfBytes(23);  // Base64 with one "="
    // The answer, the outcome it must have, and the decoded bytes, which are empty for each
    // outcome other than Document.
    struct Case {
        const char* name;
        std::string answer;
        DocumentAnswer outcome;
        std::string bytes;
    } cases[] = {
        {"document", Answer("\"" + Base64Encode(pdf) + "\""), DocumentAnswer::Document, pdf},
        {"URL-safe letters and dots", R"({"Response":"-_8."})", DocumentAnswer::Document, "\xFB\xFF"},
        {"blanks around the answer", "  \r\n{\"Response\":\"Zm9vYmE=\"}\n ", DocumentAnswer::Document, "fooba"},
        {"key after a near miss", R"({"Message":"Response""Response":"Zm9vYg=="})", DocumentAnswer::Document, "foob"},
        {"quotes anywhere are dropped", R"({"Response":"Zm9v"Yg"=="})", DocumentAnswer::Document, "foob"},
        {"quote breaks a key match", R"({"Re"Response":"Zm9v"})", DocumentAnswer::Document, "foo"},
        {"brace before the key, text after the document", R"({"a":{}"Response":""Zm9v""}"x"}")",
         DocumentAnswer::Document, "foo"},
        {"quote right before the brace", R"({"Response":Zm9v"})", DocumentAnswer::Document, "foo"},
        {"null", Answer("null"), DocumentAnswer::Null, ""},
        {"null in quotes", Answer("\"null\""), DocumentAnswer::Null, ""},
        {"escaped slashes", Answer(R"("JVBER\/i0x")"), DocumentAnswer::NotBase64, ""},
        {"escaped quote", Answer(R"("Zm9v\"Zm9v")"), DocumentAnswer::NotBase64, ""},
        {"keys after the document", R"({"Response":"Zm9v","Success":true})", DocumentAnswer::NotBase64, ""},
        {"blank after the colon", R"({"Response": "Zm9v"})", DocumentAnswer::NotBase64, ""},
        {"lone last character", Answer("\"Zm9vY\""), DocumentAnswer::NotBase64, ""},
        {"empty document", Answer("\"\""), DocumentAnswer::Empty, ""},
        {"cut short", R"({"Success":true,"Response":"JVBERi0xLjQgZmF4)", DocumentAnswer::Empty, ""},
        {"cut short inside broken text", R"({"Response":"JVB\/ER)", DocumentAnswer::Empty, ""},
        {"failure", R"({"Success":false,"Message":"gone"})", DocumentAnswer::NoDocumentField, ""},
        {"blank before the colon", R"({"Response" :"Zm9v"})", DocumentAnswer::NoDocumentField, ""},
        {"nothing", "", DocumentAnswer::NoDocumentField, ""},
        {"only blanks", " \n\t", DocumentAnswer::NoDocumentField, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole-text reader is held to the table first, so a later mismatch points to the
        // streaming.
        const DocumentRead whole = ReadWholeDocumentAnswer(c.answer);
        EXPECT_EQ(whole.outcome, c.outcome);
        EXPECT_EQ(whole.bytes, c.bytes);
        // Begins with one empty list of cuts, which is the answer fed in a single piece.
        std::vector<std::vector<size_t>> splits = {{}};
        std::vector<size_t> everyCharacter;
        for (size_t at = 1; at < c.answer.size(); ++at) {
            splits.push_back({at});
            everyCharacter.push_back(at);
        }
        splits.push_back(everyCharacter);
        for (size_t buffer : {size_t{1}, size_t{1024}}) {
            for (const auto& cuts : splits) {
                DocumentRead streamed = ReadDocumentAnswerInPieces(c.answer, cuts, buffer);
                EXPECT_EQ(streamed.outcome, c.outcome) << "buffer " << buffer << ", " << cuts.size() << " cut(s)";
                // With these two outcomes the fault may show only after earlier quads were decoded
                // and handed on. How many bytes got out then depends on the cuts and the buffer,
                // so only the outcome is compared; the bytes count for nothing without a Document
                // outcome.
                if (c.outcome != DocumentAnswer::NotBase64 && c.outcome != DocumentAnswer::Empty) {
                    EXPECT_EQ(streamed.bytes, c.bytes) << "buffer " << buffer << ", " << cuts.size() << " cut(s)";
                }
            }
        }
    }
}

// Memory stays flat: bytes go on while the answer arrives, in steps of about the buffer.
TEST(DocumentAnswerReader, LargeDocumentLeavesInStepsWhileItArrives) {
    const std::string pdf = PdfBytes(1 << 20);
    // One mebibyte becomes about 1.4 million characters, many times the 64 KiB buffer, so the
    // reader has to hand bytes on repeatedly.
    const std::string answer = Answer("\"" + Base64Encode(pdf) + "\"");
    std::string written;
    size_t largestStep = 0;
    DocumentAnswerReader reader(
        [&](std::string_view bytes) {
            written.append(bytes);
            largestStep = std::max(largestStep, bytes.size());
            return true;
        },
        64 * 1024);
    const size_t piece = 16 * 1024;
    for (size_t at = 0; at < answer.size(); at += piece) {
        ASSERT_TRUE(reader.Feed(std::string_view(answer).substr(at, piece)));
        // True once, for the piece that begins at or just below the middle of the answer. By then
        // about 528,000 bytes can be decoded. Even with a full buffer of 65,536 held back, more
        // than a third of the document must be out.
        if (at == answer.size() / 2 / piece * piece) {
            EXPECT_GT(reader.BytesOut(), pdf.size() / 3);
        }
    }
    EXPECT_EQ(reader.Finish(), DocumentAnswer::Document);
    EXPECT_EQ(written, pdf);
    EXPECT_EQ(reader.BytesOut(), pdf.size());
    // A step may exceed the buffer by what a single Feed adds: at most 65,536 + 16,384 = 81,920
    // bytes.
    EXPECT_LE(largestStep, 64 * 1024 + piece);
}

TEST(DocumentAnswerReader, RefusedBytesEndTheReading) {
    const std::string pdf = PdfBytes(4000);
    const std::string answer = Answer("\"" + Base64Encode(pdf) + "\"");
    // refuseAfter is the number of bytes the receiver takes before it says no. 3999 of 4000 puts
    // the refusal at the very end of the document, and 0 at the first bytes handed over.
    struct Case {
        const char* name;
        size_t refuseAfter;
        std::vector<size_t> cuts;
    } cases[] = {
        {"while arriving", 1000, {100, 2000, 3000, 4000}},
        {"at the end", 3999, {}},
        {"first bytes", 0, {2000}},
    };
    for (const auto& c : cases) {
        DocumentRead read = ReadDocumentAnswerInPieces(answer, c.cuts, 512, c.refuseAfter);
        EXPECT_EQ(read.outcome, DocumentAnswer::SinkFailed) << c.name;
        // Nothing may be delivered beyond the limit, even though more of the answer was fed.
        EXPECT_LE(read.bytes.size(), c.refuseAfter) << c.name;
    }
    // A buffer of four bytes fills within the first 200 characters, so the refusal comes in the
    // first Feed.
    DocumentAnswerReader reader([](std::string_view) { return false; }, 4);
    EXPECT_FALSE(reader.Feed(answer.substr(0, 200)));
    // The failure lasts: further text is turned down as well, and Finish reports SinkFailed rather
    // than judging the document.
    EXPECT_FALSE(reader.Feed(answer.substr(200)));
    EXPECT_EQ(reader.Finish(), DocumentAnswer::SinkFailed);
}

}  // namespace
