#include <gtest/gtest.h>

#include "common/fax_api/fax_document.h"
#include "common/fax_api/headers.h"
#include "common/fax_api/retrieved.h"
#include "common/fax_api/send_faxes.h"
#include "common/fax_api/unretrieved_faxes.h"

using namespace zelto;

namespace {

TEST(FaxApiUrl, EveryRequestAddress) {
    const std::string api = "https://h.test/v1/";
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
    struct Case {
        const char* name;
        std::string built;
        const char* expected;
    } cases[] = {
        {"id climbing the path", FaxDocumentUrl(FaxAddress(ReceiveFaxBase(api), "../../../x/58"), "T"),
         "https://h.test/v1/ReceiveFax/..%2F..%2F..%2Fx%2F58/Document?token=T&outputType=pdf"},
        {"id of dots only", RetrievedUrl(api, "..", "T"), "https://h.test/v1/ReceiveFax/%2E%2E/Retrieved?token=T"},
        {"id dropping the token", FaxDocumentUrl(FaxAddress(ReceiveFaxBase(api), "61?token=stolen#"), "T"),
         "https://h.test/v1/ReceiveFax/61%3Ftoken=stolen%23/Document?token=T&outputType=pdf"},
        {"id with a line break and a quote", RetrievedUrl(api, "\"6\r\n2\"", "T"),
         "https://h.test/v1/ReceiveFax/%226%0D%0A2%22/Retrieved?token=T"},
        {"token with a blank and a quote", RetrievedUrl(api, "57", "a b\"c"),
         "https://h.test/v1/ReceiveFax/57/Retrieved?token=a%20b%22c"},
        {"token adding parameters", UnretrievedFaxesUrl(UnretrievedFaxesAddress(api), "t&x=1#", "F", "T"),
         "https://h.test/v1/ReceiveFaxes/UnretrievedFaxes?token=t%26x=1%23&dateFrom=F&dateTo=T"},
        {"non-ASCII token", FaxDocumentUrl(FaxAddress(ReceiveFaxBase(api), "57"), "t\xC3\xA9"),
         "https://h.test/v1/ReceiveFax/57/Document?token=t%C3%A9&outputType=pdf"},
        {"ordinary token unchanged", RetrievedUrl(api, "57", "Ab-9+/=_.~%41"),
         "https://h.test/v1/ReceiveFax/57/Retrieved?token=Ab-9+/=_.~%41"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.built, c.expected) << c.name;
}

TEST(FaxApiHeaders, FixedLinesInOrder) {
    EXPECT_EQ(SendFaxesHeaders("61711111111;61722222222"),
              (std::vector<std::string>{"cache-control: no-cache;", "faxes:61711111111;61722222222",
                                        "content-type: application/json", "x-quorim-origin: printapp"}));
    EXPECT_EQ(RetrievedHeaders(), (std::vector<std::string>{"cache-control: no-cache;", "x-quorim-origin: printapp"}));
}

TEST(ReadSendFaxesAnswer, EmptyRejectedAccepted) {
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
    ASSERT_EQ(faxes.size(), 3u);
    EXPECT_EQ(faxes[0].id, "57");
    EXPECT_TRUE(faxes[0].zeroPage);
    // The identifier is kept as the answer wrote it, quotes included; the number loses them.
    EXPECT_EQ(faxes[1].id, "\"58\"");
    EXPECT_EQ(faxes[1].number, "61722222222");
    EXPECT_FALSE(faxes[1].zeroPage);
    // 10 pages start with "1": pages.
    EXPECT_EQ(faxes[2].id, "59");
    EXPECT_FALSE(faxes[2].zeroPage);
    EXPECT_EQ(faxes[2].number, "61733333333");
}

TEST(ScanPendingAnswer, MissingFieldsGiveEmptyValues) {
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
        if (c.count == 0) continue;
        EXPECT_EQ(faxes[0].id, c.id);
        EXPECT_EQ(faxes[0].number, c.number);
        EXPECT_EQ(faxes[0].zeroPage, c.zeroPage);
    }
}

TEST(ScanPendingAnswer, BlanksAroundValuesAreNotPartOfThem) {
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
    for (int i = 0; i < 3; ++i) answer += "{\"ID\":" + std::to_string(i) + ",\"Date\":\"x\"},";
    answer +=
        "{\"ID\":9,\"Number\":\"6179\",\"NumberOfPages\":0,},{\"ID\":10,\"Number\":\"6170\",\"NumberOfPages\":1,}]";
    auto faxes = ScanPendingAnswer(answer);
    ASSERT_EQ(faxes.size(), 5u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(faxes[i].zeroPage) << i;
        EXPECT_EQ(faxes[i].zeroPage,
                  IsZeroPageFax(answer, answer.find("\"ID\":" + std::to_string(faxes[i].id == "9" ? 9 : i))));
    }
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
    EXPECT_EQ(doc, "");
    EXPECT_FALSE(ExtractDocument(R"({"Message":"no such fax"})", doc));
}

}  // namespace
