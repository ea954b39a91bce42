#include <gtest/gtest.h>

#include <sstream>

#include "ZeltoUI/send/zelto_send.h"
#include "common/ini.h"
#include "platform/process.h"
#include "temp_dir.h"
#include "tools/fax-sandbox/fax_sandbox.h"

using namespace zelto;

// zelto-send against the fax service sandbox on 127.0.0.1.
namespace zelto::ui {
namespace {

constexpr const char* kToken = "tok&send+1/2";

class ZeltoSendTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox.Start()) << sandbox.Error();
        sandbox.AddAccount(kToken, {"61733334444"});
        folder = dir.path() + "/";
        // The user's own files (none here) and logs stay in the scratch folder.
        setenv("ZELTO_DATA_ROOT", folder.c_str(), 1);
        pdf = folder + "Invoice 7.pdf";
        WriteAll(pdf, "%PDF-1.4\n%%EOF\n");
        Settings({{"TOKEN", EncodeToken(kToken)},
                  {"HTTP_PRINT_SERVER", sandbox.BaseUrl()},
                  {"DEFAULT_EMAIL", "office@example.com"},
                  {"DEFAULT_FROM_FAX_NO", "+61 7 3333 4444"}});
    }
    void Settings(const std::vector<std::pair<std::string, std::string>>& values) {
        CIni ini(folder + "Settings.ini");
        ASSERT_TRUE(ini.WriteStrings(values));
    }
    void TearDown() override { unsetenv("ZELTO_DATA_ROOT"); }
    int Run(std::vector<std::string> args) {
        out.str({});
        err.str({});
        return RunZeltoSend(args, folder, out, err, false);
    }

    FaxSandbox sandbox;
    TempDir dir;
    std::string folder, pdf;
    std::ostringstream out, err;
};

TEST_F(ZeltoSendTest, AcceptedFaxPrintsTheReferenceAndUsesTheDialogDefaults) {
    ASSERT_EQ(Run({"--to", "61711111111;+61 7 2222 2222", "--subject", "Q3", "--high-quality", pdf}), kSendAccepted)
        << err.str();
    EXPECT_NE(out.str().find("Document submitted successfully!. \nReference Fax ID "), std::string::npos) << out.str();

    auto sent = sandbox.SentFaxes();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].token, kToken);
    EXPECT_EQ(sent[0].sendTo, "61711111111");
    EXPECT_EQ(sent[1].sendTo, "61722222222");
    EXPECT_EQ(sent[0].faxesHeader, "61711111111;+61 7 2222 2222");
    EXPECT_EQ(sent[0].filename, "Invoice 7.pdf");
    EXPECT_EQ(sent[0].sendFrom, "office@example.com");
    EXPECT_EQ(sent[0].csid, "61 7 3333 4444");
    EXPECT_EQ(sent[0].subject, "Q3");
    EXPECT_TRUE(sent[0].isHighQuality);
    EXPECT_EQ(sent[0].clientReference, "Sent from Print Driver");
}

TEST_F(ZeltoSendTest, OptionsOverrideDefaultsAndNameTheDocument) {
    ASSERT_EQ(Run({"--to", "61711111111", "--from", "+1 555 0100", "--email", "", "--name", "Report", pdf}),
              kSendAccepted)
        << err.str();
    auto sent = sandbox.SentFaxes();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].filename, "Report.pdf");
    EXPECT_EQ(sent[0].csid, "1 555 0100");
    EXPECT_EQ(sent[0].sendFrom, "");
    EXPECT_FALSE(sent[0].isHighQuality);
}

TEST_F(ZeltoSendTest, FailedChecksNeverReachTheService) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--to", "", "F"}, "To-Fax Number must be specified"},
        {{"--to", ";;", "F"}, "To-Fax Number must be specified"},
        {{"--to", "61711111111;12345", "F"},
         "Please enter a valid To-Fax Number including country and state code eg. 61730001234"},
        {{"--to", "61711111111", "--email", "a@b_c.de", "F"}, "Please enter a valid Email ID"},
        {{"--to", "61711111111", "missing.pdf"}, "Unable to open the Fax document."},
    };
    for (auto c : cases) {
        for (auto& a : c.args)
            if (a == "F") a = pdf;
        EXPECT_EQ(Run(c.args), kSendCheckFailed) << c.message;
        EXPECT_EQ(err.str(), std::string(c.message) + "\n");
    }
    Settings({{"TOKEN", ""}});
    EXPECT_EQ(Run({"--to", "", pdf}), kSendCheckFailed);
    EXPECT_EQ(err.str(), "Kindly enter the Access Token for Print to Fax in the Zelto Settings and try again. \n");
    EXPECT_TRUE(sandbox.SentFaxes().empty());
}

TEST_F(ZeltoSendTest, RejectionsAndTransportFailuresHaveTheirOwnCodes) {
    sandbox.SetBehaviour(kToken, SandboxBehaviour::Failure("Invalid token").Times(1), SandboxRequest::SendFaxes);
    EXPECT_EQ(Run({"--to", "61711111111", pdf}), kSendRejected);
    EXPECT_EQ(err.str(), "Invalid token\n");

    sandbox.SetBehaviour(kToken, SandboxBehaviour::EmptyBody().Times(1), SandboxRequest::SendFaxes);
    EXPECT_EQ(Run({"--to", "61711111111", pdf}), kSendRejected);
    EXPECT_EQ(err.str(), "Please enter a valid access token in the Zelto settings and try again.\n");

    Settings({{"HTTP_PRINT_SERVER", "http://zelto-no-such-host.invalid/"}});
    EXPECT_EQ(Run({"--to", "61711111111", pdf}), kSendTransportFailed);
    EXPECT_EQ(err.str().rfind("Failed : ", 0), 0u) << err.str();
}

TEST_F(ZeltoSendTest, WrongCommandLinesAreUsageErrors) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{pdf},
                                                 {"--to", "61711111111"},
                                                 {"--to"},
                                                 {"--to", "61711111111", "--bogus", pdf},
                                                 {"--to", "61711111111", pdf, pdf}}) {
        EXPECT_EQ(Run(args), kSendUsage);
        EXPECT_NE(err.str().find("Usage: zelto-send"), std::string::npos);
    }
    EXPECT_EQ(Run({"--help"}), kSendAccepted);
    EXPECT_NE(out.str().find("Exit codes:"), std::string::npos);
    EXPECT_TRUE(sandbox.SentFaxes().empty());
}

// The real program, with its settings given on the command line.
TEST_F(ZeltoSendTest, ProgramExitsWithTheOutcome) {
    std::string settings = folder + "Settings.ini";
    EXPECT_EQ(platform::RunAndWait({ZELTO_SEND_PROGRAM, "--settings", settings, "--to", "61711111111", pdf}), 0);
    EXPECT_EQ(sandbox.SentFaxes().size(), 1u);
    EXPECT_EQ(platform::RunAndWait({ZELTO_SEND_PROGRAM, "--settings", settings, "--to", "123", pdf}), kSendCheckFailed);
    EXPECT_EQ(sandbox.SentFaxes().size(), 1u);
}

}  // namespace
}  // namespace zelto::ui
