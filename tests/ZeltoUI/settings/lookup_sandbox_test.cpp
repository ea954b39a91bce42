// The lookup request against the fax service sandbox on 127.0.0.1.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZeltoUI/settings/fax_number_lookup.h"
#include "common/fax_api/active_fax_numbers.h"
#include "tools/fax-sandbox/fax_sandbox.h"

namespace {

using zelto::ActiveFaxNumbersAnswer;
using zelto::ui::LookupActiveFaxNumbers;
using Kind = ActiveFaxNumbersAnswer::Kind;

class LookupSandbox : public ::testing::Test {
protected:
    // Each test gets a sandbox of its own, so accounts and recorded requests start empty. If it
    // does not start, the test body is not run.
    void SetUp() override { ASSERT_TRUE(sandbox.Start()) << sandbox.Error(); }
    // Joins the two steps under test: the request returns the answer as text, and the reader turns
    // that text into a kind with numbers or a message.
    ActiveFaxNumbersAnswer Lookup(const std::string& token) {
        return zelto::ReadActiveFaxNumbers(LookupActiveFaxNumbers(sandbox.BaseUrl(), token));
    }
    FaxSandbox sandbox;
};

TEST_F(LookupSandbox, ZeroOneOrSeveralNumbers) {
    sandbox.AddAccount("none", {});
    sandbox.AddAccount("one", {"61255550101"});
    sandbox.AddAccount("two", {"61255550101", "61255550102"});

    // An account without numbers is still a List, which keeps it apart from a failed request,
    // whose kind is Nothing.
    auto none = Lookup("none");
    EXPECT_EQ(none.kind, Kind::List);
    EXPECT_TRUE(none.numbers.empty());
    EXPECT_EQ(none.rawList, "");

    auto one = Lookup("one");
    EXPECT_EQ(one.kind, Kind::List);
    EXPECT_EQ(one.numbers, std::vector<std::string>{"61255550101"});
    EXPECT_EQ(one.rawList, "61255550101");

    auto two = Lookup("two");
    EXPECT_EQ(two.kind, Kind::List);
    EXPECT_EQ(two.numbers, (std::vector<std::string>{"61255550101", "61255550102"}));

    // Requests are kept in the order they arrived, so index 2 is the lookup for "two".
    auto requests = sandbox.Requests(SandboxRequest::ActiveFaxNumbers);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].method, "GET");
    EXPECT_EQ(requests[2].path, "/v1/ReceiveFaxes/ActiveFaxNumbers");
    EXPECT_EQ(requests[2].query, "token=two");
}

TEST_F(LookupSandbox, ServiceMessageIsCutAtItsFirstComma) {
    sandbox.AddAccount("bad", {"61255550101"});
    sandbox.SetBehaviour("bad", SandboxBehaviour::Failure("Invalid token, please check"),
                         SandboxRequest::ActiveFaxNumbers);
    auto a = Lookup("bad");
    EXPECT_EQ(a.kind, Kind::Message);
    EXPECT_EQ(a.message, "Invalid token");
}

TEST_F(LookupSandbox, AnyOtherStatusOrNoServerGivesEmptyText) {
    sandbox.AddAccount("down", {"61255550101"});
    // The body is a valid list on purpose: the empty result shows that the status decides and the
    // body of a 500 is not used.
    sandbox.SetBehaviour("down", SandboxBehaviour::Status(500, R"({"Response":["61255550101"]})"),
                         SandboxRequest::ActiveFaxNumbers);
    EXPECT_EQ(LookupActiveFaxNumbers(sandbox.BaseUrl(), "down"), "");
    EXPECT_EQ(LookupActiveFaxNumbers(sandbox.BaseUrl(), "unknown"), "");  // 401
    EXPECT_EQ(Lookup("unknown").kind, Kind::Nothing);

    // The address is taken while the sandbox runs, so the last lookup goes to a port that has just
    // stopped listening.
    const std::string closed = sandbox.BaseUrl();
    sandbox.Stop();
    EXPECT_EQ(LookupActiveFaxNumbers(closed, "down"), "");
}

TEST_F(LookupSandbox, Base64TokenArrivesByteForByteOthersEscaped) {
    // Holds "+", "/" and "=", the Base64 characters that general URL escaping would change.
    const std::string base64 = "QWxh+ZGRp/bjpvcGVu==";
    sandbox.AddAccount(base64, {"61255550101"});
    EXPECT_EQ(Lookup(base64).numbers, std::vector<std::string>{"61255550101"});

    // A token that would add a query key goes as one value.
    sandbox.AddAccount("a%26dateTo=x", {"61255550102"});
    // The "&" is sent as %26 while "=" stays as it is. The account above is registered in that
    // escaped form because the sandbox compares the token as it arrived, without decoding it.
    EXPECT_EQ(Lookup("a&dateTo=x").numbers, std::vector<std::string>{"61255550102"});

    auto requests = sandbox.Requests(SandboxRequest::ActiveFaxNumbers);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].token, base64);
    EXPECT_EQ(requests[1].query, "token=a%26dateTo=x");
}

}  // namespace
