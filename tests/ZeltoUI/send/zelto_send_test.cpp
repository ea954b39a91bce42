/*
 * Drives zelto-send against a fax service sandbox, calling its entry function in this process and,
 * in the last test, running the built program, and checks the exit status, both output streams and
 * what the sandbox received. SetUp starts the sandbox and fills a scratch folder with a settings
 * file and a PDF, so a test only has to name options and input. The captured streams hold the
 * latest run alone and must be read before the next one, while the sandbox's list of sent faxes
 * grows over the whole test. To force a refusal or a silent service, a test sets a behaviour for
 * its token before the run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "ZeltoUI/send/zelto_send.h"
#include "common/fax_submission.h"
#include "common/history/fax_history.h"
#include "common/ini.h"
#include "platform/process.h"
#include "temp_dir.h"
#include "tools/fax-sandbox/fax_sandbox.h"

using namespace zelto;

// zelto-send against the fax service sandbox on 127.0.0.1.
namespace zelto::ui {
namespace {

// The characters &, + and / have a meaning of their own in URLs and form data, so comparing the
// received token with this one shows that it arrived unchanged.
constexpr const char* kToken = "tok&send+1/2";

class ZeltoSendTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before Settings, which writes the sandbox's address. A fatal failure in SetUp
        // makes googletest skip the test body, so no test runs without a service.
        ASSERT_TRUE(sandbox.Start()) << sandbox.Error();
        sandbox.AddAccount(kToken, {"61733334444"});
        folder = dir.path() + "/";
        // The user's own files (none here) and logs stay in the scratch folder.
        setenv("ZELTO_DATA_ROOT", folder.c_str(), 1);
        pdf = folder + "Invoice 7.pdf";
        // Just enough to count as a PDF for zelto-send, which looks for %PDF- at the start of the
        // file. There are no pages in it.
        WriteAll(pdf, "%PDF-1.4\n%%EOF\n");
        Settings({{"TOKEN", EncodeToken(kToken)},
                  {"HTTP_PRINT_SERVER", sandbox.BaseUrl()},
                  {"DEFAULT_EMAIL", "office@example.com"},
                  {"DEFAULT_FROM_FAX_NO", "+61 7 3333 4444"}});
    }
    // A failed ASSERT in here leaves only this helper; the test that called it goes on and is
    // marked as failed.
    void Settings(const std::vector<std::pair<std::string, std::string>>& values) {
        CIni ini(folder + "Settings.ini");
        ASSERT_TRUE(ini.WriteStrings(values));
    }
    // The environment belongs to the whole process, so a variable left set would point later tests
    // at this test's scratch folder.
    void TearDown() override { unsetenv("ZELTO_DATA_ROOT"); }
    // Clears both captured streams first, so that checks after a call see the text of that call
    // only. The folder passed on is the one that holds Settings.ini, and without a second argument
    // standard input is empty.
    int Run(std::vector<std::string> args, const std::string& input = {}) {
        out.str({});
        err.str({});
        std::istringstream in(input);
        return RunZeltoSend(args, folder, in, out, err, false);
    }
    // One line on standard error that starts with the program's name.
    std::string ErrorLine() const {
        std::string e = err.str();
        // rfind with position 0 can match only at the very start, so a result of 0 means "starts
        // with". The same idiom is used throughout the tests below.
        EXPECT_EQ(e.rfind("zelto-send: ", 0), 0u) << e;
        EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 1) << e;
        return e;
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
    // The --to list is split at the semicolon, and the sandbox keeps one record per recipient, in
    // the order given.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].token, kToken);
    EXPECT_EQ(sent[0].sendTo, "61711111111");
    // "+61 7 2222 2222" arrives as 61722222222, without the plus and the blanks.
    EXPECT_EQ(sent[1].sendTo, "61722222222");
    // Unlike sendTo, this field carries the whole list as it was typed.
    EXPECT_EQ(sent[0].faxesHeader, "61711111111;+61 7 2222 2222");
    EXPECT_EQ(sent[0].filename, "Invoice 7.pdf");
    EXPECT_EQ(sent[0].sendFrom, "office@example.com");
    // The sender's number comes from DEFAULT_FROM_FAX_NO; it loses its plus but keeps its blanks,
    // unlike a recipient's number.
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
    // The name was given as "Report"; the .pdf ending is added to it.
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
    // A list of separators alone counts as no number at all, and one bad number stops the whole
    // list: with "61711111111;12345" the valid first number gets nothing either. The letter F
    // stands for the path of the good PDF, so these cases fail on their other arguments.
    const Case cases[] = {
        {{"--to", "", "F"}, "To-Fax Number must be specified"},
        {{"--to", ";;", "F"}, "To-Fax Number must be specified"},
        {{"--to", "61711111111;12345", "F"},
         "Please enter a valid To-Fax Number including country and state code eg. 61730001234"},
        {{"--to", "61711111111", "--email", "a@b_c.de", "F"}, "Please enter a valid Email ID"},
        {{"--to", "61711111111", "missing.pdf"}, "Unable to open the Fax document."},
    };
    // Each case is copied because its arguments are rewritten while the table is const.
    for (auto c : cases) {
        for (auto& a : c.args)
            if (a == "F") a = pdf;
        EXPECT_EQ(Run(c.args), kSendCheckFailed) << c.message;
        EXPECT_NE(ErrorLine().find(c.message), std::string::npos) << c.message;
    }
    // With both the token and the number missing, the message is about the token, which fixes the
    // order of the two checks.
    Settings({{"TOKEN", ""}});
    EXPECT_EQ(Run({"--to", "", pdf}), kSendCheckFailed);
    EXPECT_EQ(err.str(),
              "zelto-send: Kindly enter the Access Token for Print to Fax in the Zelto Settings and try again. \n");
    // Covers each run above at once, since the sandbox's list is not cleared between runs.
    EXPECT_TRUE(sandbox.SentFaxes().empty());
}

TEST_F(ZeltoSendTest, RejectionsAndTransportFailuresHaveTheirOwnCodes) {
    // Times(1) uses the behaviour up with one request, so the next run meets only what is set for
    // it.
    sandbox.SetBehaviour(kToken, SandboxBehaviour::Failure("Invalid token").Times(1), SandboxRequest::SendFaxes);
    EXPECT_EQ(Run({"--to", "61711111111", pdf}), kSendRejected);
    // The service's own words follow the fixed text, so the user sees why the fax was refused.
    EXPECT_EQ(err.str(), "zelto-send: the fax service did not accept the fax: Invalid token\n");
    EXPECT_EQ(out.str(), "");

    // An answer without a body still means that the service was reached, so it ends as a rejection
    // and not as a transport failure.
    sandbox.SetBehaviour(kToken, SandboxBehaviour::EmptyBody().Times(1), SandboxRequest::SendFaxes);
    EXPECT_EQ(Run({"--to", "61711111111", pdf}), kSendRejected);
    EXPECT_EQ(err.str(),
              "zelto-send: the fax service sent an empty answer: Please enter a valid access token in the Zelto "
              "settings and try again.\n");
}

TEST_F(ZeltoSendTest, WrongCommandLinesAreUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        const char* problem;
    };
    // A lone --to is reported as lacking its value, not as a missing option. A switch such as
    // --json refuses a value, the same PDF given twice still counts as two files, and -x is an
    // unknown option although a bare - is accepted elsewhere as standard input.
    const Case cases[] = {
        {{pdf}, "--to is required"},
        {{"--to", "61711111111"}, "no PDF file given"},
        {{"--to"}, "option --to needs a value"},
        {{"--to", "61711111111", "--bogus", pdf}, "unknown option --bogus"},
        {{"--to=61711111111", "--json=yes", pdf}, "option --json takes no value"},
        {{"--to", "61711111111", pdf, pdf}, "give exactly one PDF file"},
        {{"--to", "61711111111", "-x", pdf}, "unknown option -x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.args), kSendUsage) << c.problem;
        // The whole line is compared, so the hint about --help has to follow each of these
        // problems.
        EXPECT_EQ(ErrorLine(), std::string("zelto-send: ") + c.problem + " (see zelto-send --help)\n");
    }
    EXPECT_EQ(Run({"--help"}), kSendAccepted);
    // Walks the status values as a run of consecutive numbers, and wants each at the start of an
    // indented line of the help text, as in a line break, two blanks, "0", two blanks. A status
    // added after kSendMayBeSent would not be looked for.
    for (int status = kSendAccepted; status <= kSendMayBeSent; ++status)
        EXPECT_NE(out.str().find("\n  " + std::to_string(status) + "  "), std::string::npos) << status;
    EXPECT_EQ(Run({"--version"}), kSendAccepted);
    EXPECT_EQ(out.str().rfind("zelto-send ", 0), 0u);
    // Asks only for some digit after the name, so the test does not change with the version.
    EXPECT_NE(out.str().find_first_of("0123456789"), std::string::npos);
    EXPECT_TRUE(sandbox.SentFaxes().empty());
}

// The command-line cases a script meets, each with its status and its one line.
TEST_F(ZeltoSendTest, InputsThatCannotBeSentAndHowEachEnds) {
    // The name ends in .pdf but the content is plain text, so this file is refused for what it
    // holds.
    WriteAll(folder + "notes.txt.pdf", "notes\n");
    WriteAll(folder + "empty.pdf", "");
    // Token and server are the working ones, which leaves ISPRINTTOFAX=0 as the one reason for not
    // sending.
    WriteAll(folder + "off.ini", "[Settings]\nTOKEN=" + EncodeToken(kToken) +
                                     "\nHTTP_PRINT_SERVER=" + sandbox.BaseUrl() + "\nISPRINTTOFAX=0\n");
    // Port 1 on the loopback address is expected to have no listener, so the connection fails
    // without leaving the machine.
    WriteAll(folder + "far.ini",
             "[Settings]\nTOKEN=" + EncodeToken(kToken) + "\nHTTP_PRINT_SERVER=http://127.0.0.1:1/\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;  // standard input
        int status;
        std::string line;  // the whole line on standard error; empty: none expected
    };
    // The messages name the input as the user gave it, by its full path or as "standard input" for
    // a bare dash. The missing file also carries the system's own error text in brackets. The last
    // case leaves its line empty here, because the reason for a failed connection is looked at in
    // parts after the loop.
    const Case cases[] = {
        {"not a PDF",
         {"--to", "61711111111", folder + "notes.txt.pdf"},
         "",
         kSendCheckFailed,
         "zelto-send: " + folder +
             "notes.txt.pdf: not a PDF document (it does not start with %PDF-); nothing was sent"},
        {"empty file",
         {"--to", "61711111111", folder + "empty.pdf"},
         "",
         kSendCheckFailed,
         "zelto-send: " + folder + "empty.pdf: the file is empty; nothing was sent"},
        {"missing file",
         {"--to", "61711111111", folder + "gone.pdf"},
         "",
         kSendCheckFailed,
         "zelto-send: " + folder + "gone.pdf: Unable to open the Fax document. (No such file or directory)"},
        {"switched off",
         {"--settings", folder + "off.ini", "--to", "61711111111", pdf},
         "",
         kSendCheckFailed,
         "zelto-send: Print to Fax is switched off in the settings (ISPRINTTOFAX); nothing was sent"},
        {"missing settings file",
         {"--settings=" + folder + "none.ini", "--to", "61711111111", pdf},
         "",
         kSendCheckFailed,
         "zelto-send: settings file " + folder + "none.ini: no such file"},
        {"empty standard input",
         {"--to", "61711111111", "-"},
         "",
         kSendCheckFailed,
         "zelto-send: standard input: the file is empty; nothing was sent"},
        {"text on standard input",
         {"--to", "61711111111", "-"},
         "hello\n",
         kSendCheckFailed,
         "zelto-send: standard input: not a PDF document (it does not start with %PDF-); nothing was sent"},
        {"unreachable service",
         {"--settings", folder + "far.ini", "--to=61711111111", pdf},
         "",
         kSendTransportFailed,
         ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.args, c.input), c.status) << c.name;
        std::string line = ErrorLine();
        if (!c.line.empty()) {
            EXPECT_EQ(line, c.line + "\n") << c.name;
        }
        // Nothing goes to standard output when no fax was sent, so a script that reads it cannot
        // take an error for a result.
        EXPECT_EQ(out.str(), "") << c.name;
    }
    // The unreachable case names the address and the reason, and says nothing went.
    EXPECT_NE(err.str().find("http://127.0.0.1:1/ could not be reached: "), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("; the fax was not sent"), std::string::npos) << err.str();
    EXPECT_TRUE(sandbox.SentFaxes().empty());
}

TEST_F(ZeltoSendTest, StandardInputAndValueFormsSendTheDocument) {
    // The 70000 control bytes make the document longer than a 64 KiB block and unlike text, so a
    // copy that stops after one block or alters bytes fails the comparison below.
    const std::string document = "%PDF-1.7\n" + std::string(70000, '\x01') + "\n%%EOF\n";
    const char* oldTmp = std::getenv("TMPDIR");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    // Afterwards oldTmp serves only to tell whether the variable was set.
    std::string savedTmp = oldTmp ? oldTmp : "";
    // Sends temporary files to the scratch folder, where the search for leftovers further down can
    // find them.
    setenv("TMPDIR", dir.path().c_str(), 1);
    // Only the first equals sign separates option and value, so --subject=a=b gives the subject
    // "a=b".
    int status = Run({"--to=61711111111", "--subject=a=b", "-"}, document);
    // Restored before the first ASSERT, which could otherwise end the test with TMPDIR still
    // changed. A variable that was unset is removed again, because an empty one is not the same.
    if (oldTmp)
        setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
    ASSERT_EQ(status, kSendAccepted) << err.str();
    EXPECT_EQ(err.str(), "");
    auto sent = sandbox.SentFaxes();
    ASSERT_EQ(sent.size(), 1u);
    // Compared inside EXPECT_TRUE so that a mismatch does not print both 70000-byte documents.
    EXPECT_TRUE(sent[0].document == document);
    // Standard input has no file name, and without --name the document gets this one.
    EXPECT_EQ(sent[0].filename, "document.pdf");
    EXPECT_EQ(sent[0].subject, "a=b");
    EXPECT_EQ(sent[0].sendTo, "61711111111");
    // The human result only; the raw answer is for --json.
    EXPECT_EQ(out.str().rfind("Document submitted successfully!. \nReference Fax ID ", 0), 0u) << out.str();
    EXPECT_EQ(out.str().find("\"Success\""), std::string::npos) << out.str();
    // No spooled copy is left behind in the temporary folder.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().rfind("zelto-send-", 0), std::string::npos) << entry.path();

    // With --json the service's raw answer takes the place of the readable text; the two are not
    // printed together.
    ASSERT_EQ(Run({"--json", "--to", "61711111111", pdf}), kSendAccepted) << err.str();
    EXPECT_EQ(out.str().rfind("{\"Success\":true", 0), 0u) << out.str();
    EXPECT_EQ(out.str().find("Document submitted"), std::string::npos) << out.str();
}

TEST_F(ZeltoSendTest, NoAnswerAfterTheWholeDocumentHasItsOwnStatus) {
    TransportLimits saved = GetTransportLimits();
    // Short limits let the run give up soon on an answer that the sandbox holds back. They apply
    // to the whole process, so the saved ones return right after the run and before any check.
    SetTransportLimits({5, 1, 1});
    sandbox.SetBehaviour(kToken, SandboxBehaviour::Hold().Times(1), SandboxRequest::SendFaxes);
    int status = Run({"--to", "61711111111", pdf});
    SetTransportLimits(saved);
    EXPECT_EQ(status, kSendMayBeSent);
    EXPECT_EQ(ErrorLine(), "zelto-send: " + std::string(kMsgNoAnswerMayBeSent) + "\n");
    // The fax may have gone out, so the message must not call it failed; a user who believed that
    // might send it twice.
    EXPECT_EQ(err.str().find("Failed"), std::string::npos);
    // Lets the held request finish before the fixture is torn down.
    sandbox.ReleaseStalled();
}

// A name from the address book stands for its number; a name that is unknown or
// names two numbers sends nothing.
TEST_F(ZeltoSendTest, BookNamesInToStandForTheirNumbers) {
    {
        // The inner block closes this history before zelto-send opens the same file.
        FaxHistory history(FaxHistory::DefaultFileName());
        history.AddBookEntry({0, "Reception", "+61 7 1111 1111"});
        history.AddBookEntry({0, "Zürich Office", "41 44 123 4567"});
        history.AddBookEntry({0, "Twin", "61733330001"});
        // The book takes two names that differ only in case. Since lookup ignores case, both then
        // answer to "twin".
        history.AddBookEntry({0, "TWIN", "61733330002"});
    }
    // Names are matched without regard to case, also beyond ASCII as in "ZÜRICH", and the blank
    // after the semicolon is not part of the name. Names and plain numbers may stand in one list.
    ASSERT_EQ(Run({"--to", "reception; ZÜRICH office;61722222222", pdf}), kSendAccepted) << err.str();
    auto sent = sandbox.SentFaxes();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].sendTo, "61711111111");
    EXPECT_EQ(sent[1].sendTo, "41441234567");
    EXPECT_EQ(sent[2].sendTo, "61722222222");
    // The header gets the numbers as the book stores them, blanks included, in place of the typed
    // names; sendTo holds the digits alone.
    EXPECT_EQ(sent[0].faxesHeader, "+61 7 1111 1111;41 44 123 4567;61722222222");

    struct Case {
        std::string to;
        std::string line;
    };
    // Part of a name is not enough, so "Recep" does not find Reception. One unknown name also
    // stops the valid number beside it. For an ambiguous name the message lists both numbers, that
    // of TWIN, which was added last, coming first.
    const Case cases[] = {
        {"Recep", "zelto-send: \"Recep\" is neither a fax number nor a name in the address book; nothing was sent\n"},
        {"61722222222;Nobody",
         "zelto-send: \"Nobody\" is neither a fax number nor a name in the address book; nothing was sent\n"},
        {"twin",
         "zelto-send: \"twin\" names more than one entry of the address book (61733330002, 61733330001); nothing "
         "was sent\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run({"--to", c.to, pdf}), kSendCheckFailed) << c.to;
        EXPECT_EQ(ErrorLine(), c.line);
    }
    // Still the three faxes of the accepted run, so 61722222222 got nothing from the list with
    // "Nobody" in it.
    EXPECT_EQ(sandbox.SentFaxes().size(), 3u);

    // --help says so.
    ASSERT_EQ(Run({"--help"}), kSendAccepted);
    EXPECT_NE(out.str().find("name from the address book"), std::string::npos) << out.str();
}

// A broken history file is named and left alone; nothing is sent for a name.
TEST_F(ZeltoSendTest, AnUnreadableAddressBookSendsNothingForAName) {
    std::string file = FaxHistory::DefaultFileName();
    // With an empty name there would be no file to spoil, and the rest of the test would prove
    // nothing.
    ASSERT_FALSE(file.empty());
    WriteAll(file, "this is not a database file, whatever its name says, and it stays so");
    EXPECT_EQ(Run({"--to", "Reception", pdf}), kSendCheckFailed);
    std::string line = ErrorLine();
    EXPECT_EQ(line.rfind("zelto-send: the address book cannot be read: ", 0), 0u) << line;
    EXPECT_NE(line.find(file), std::string::npos) << line;
    EXPECT_TRUE(sandbox.SentFaxes().empty());
    // Numbers alone still go, the history's trouble only logged.
    EXPECT_EQ(Run({"--to", "61711111111", pdf}), kSendAccepted) << err.str();
    EXPECT_EQ(sandbox.SentFaxes().size(), 1u);
    EXPECT_EQ(ReadAll(file), "this is not a database file, whatever its name says, and it stays so");
}

// The real program, with its settings given on the command line.
TEST_F(ZeltoSendTest, ProgramExitsWithTheOutcome) {
    // The path is passed with --settings in these runs, as the program is not handed a folder the
    // way RunZeltoSend is.
    std::string settings = folder + "Settings.ini";
    EXPECT_EQ(platform::RunAndWait({ZELTO_SEND_PROGRAM, "--settings", settings, "--to", "61711111111", pdf}), 0);
    EXPECT_EQ(sandbox.SentFaxes().size(), 1u);
    EXPECT_EQ(platform::RunAndWait({ZELTO_SEND_PROGRAM, "--settings", settings, "--to", "123", pdf}), kSendCheckFailed);
    // The count covers the whole test, so an unchanged 1 shows that the refused number sent
    // nothing.
    EXPECT_EQ(sandbox.SentFaxes().size(), 1u);
    EXPECT_EQ(
        platform::RunAndWait({ZELTO_SEND_PROGRAM, "--settings", folder + "nothing.ini", "--to", "61711111111", pdf}),
        kSendCheckFailed);
    EXPECT_EQ(platform::RunAndWait({ZELTO_SEND_PROGRAM, "--version"}), kSendAccepted);
    EXPECT_EQ(sandbox.SentFaxes().size(), 1u);

    // What the program itself writes: the result text alone on standard output, one
    // line on standard error for an unreachable service, nothing from the transport.
    auto runCaptured = [&](std::vector<std::string> args) {
        // The shell takes the first two arguments as the output files, shifts them away and runs
        // the rest. Because of exec the program replaces the shell, so the status waited for is
        // the program's own. The lone "sh" fills $0. Paths travel as arguments and not inside the
        // script, so the blank in "Invoice 7.pdf" needs no quoting.
        std::vector<std::string> argv = {"/bin/sh",
                                         "-c",
                                         "o=$1; e=$2; shift 2; exec \"$@\" >\"$o\" 2>\"$e\"",
                                         "sh",
                                         folder + "out.txt",
                                         folder + "err.txt",
                                         ZELTO_SEND_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        return platform::RunAndWait(argv);
    };
    EXPECT_EQ(runCaptured({"--settings", settings, "--to", "61711111111", pdf}), kSendAccepted);
    EXPECT_EQ(ReadAll(folder + "out.txt").rfind("Document submitted successfully!. \nReference Fax ID ", 0), 0u);
    // The search is case-sensitive: "successfully" in the readable text does not match, while the
    // "Success" member of the raw answer would.
    EXPECT_EQ(ReadAll(folder + "out.txt").find("Success"), std::string::npos);
    EXPECT_EQ(ReadAll(folder + "err.txt"), "");
    // Only the server changes. The token written by SetUp has to remain in the file, or the run
    // would end at the token check and not at the connection.
    Settings({{"HTTP_PRINT_SERVER", "http://127.0.0.1:1/"}});
    EXPECT_EQ(runCaptured({"--settings", settings, "--to", "61711111111", pdf}), kSendTransportFailed);
    std::string errText = ReadAll(folder + "err.txt");
    EXPECT_EQ(std::count(errText.begin(), errText.end(), '\n'), 1) << errText;
    EXPECT_EQ(errText.rfind("zelto-send: the fax service at http://127.0.0.1:1/ could not be reached: ", 0), 0u)
        << errText;
    // The shell's redirection empties out.txt at the start of each run, so the text of the
    // accepted fax is gone by now.
    EXPECT_EQ(ReadAll(folder + "out.txt"), "");
}

}  // namespace
}  // namespace zelto::ui
