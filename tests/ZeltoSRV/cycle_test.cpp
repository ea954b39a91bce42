/*
 * Runs whole fax cycles against a fake service, a fake clock and recorded program starts, and
 * checks what was printed, acknowledged, recorded and left on disk. A test writes the settings
 * file, fills the fake inbox and calls CheckForPrint once per cycle; settings changed in between
 * take effect in the next one. Ledger, downloads and logs are real files in a temporary folder.
 * The restart tests use a Machine that outlives its SrvRun objects and throw Killed from a hook to
 * end a run midway. The kept-fax tests add a folder for copies and a journal.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "ZeltoSRV/fax_to_print.h"
#include "common/base64.h"
#include "common/http_transport.h"
#include "common/ini.h"
#include "common/logfile.h"
#include "common/text.h"
#include "common/timetext.h"
#include "fake_clock.h"
#include "temp_dir.h"

using namespace zelto;
using namespace zelto::srv;

namespace {

// Must keep its closing slash: the fake service cuts ids and tokens out of addresses by this
// length.
const std::string kBase = "https://api.test/v1/";

// What a web server makes of a percent-encoded part of an address.
std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A percent sign without two hex digits after it stays as it is: "%2B" becomes "+", "50%"
        // is unchanged. The casts matter because isxdigit is undefined for negative char values.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The fax service as the cycle sees it: an inbox per token, answers in the service's
// text form, and every request remembered with the headers it carried.
class FakeService : public IFaxHttp {
public:
    struct Fax {
        // The id goes into the JSON answer without quotes, so 101 arrives as a number; a test that
        // wants a text id has to put the quotes into the id itself.
        std::string id, number;
        int pages = 1;
        std::string pdf = "%PDF-1.4 fax";
        // Set by a successful Put. The fax is then no longer listed, though its document can still
        // be fetched.
        bool retrieved = false;
    };
    // The headers are a copy made at the time of the request, so a header changed later does not
    // alter what an earlier request shows.
    struct Get_ {
        std::string url, userAgent;
        std::map<std::string, std::string> headers;
    };

    void SetUserAgent(const std::string& a) override { agent = a; }
    void SetHeader(const std::string& n, const std::string& v) override { headers[n] = v; }

    // Answers by the shape of the address: the list of unretrieved faxes, a document, or else 404.
    // The request and its bounds are recorded before a failure is played, so attempts at an
    // unreachable service can be counted too.
    FaxGetResult Get(const std::string& url, uint64_t maxBodyBytes, long totalSeconds) override {
        gets.push_back({url, agent, headers});
        limits.push_back({maxBodyBytes, totalSeconds});
        FaxGetResult r;
        if (unreachable) {
            r.errorCode = 7;
            r.codeText = "Couldn't connect to server";
            r.message = "Failed to connect to api.test port 443";
            return r;
        }
        // ok says only that an answer arrived. A 404 or 500 still comes back with ok set and is
        // told by the status alone.
        r.ok = true;
        r.status = 200;
        const std::string q = "ReceiveFaxes/UnretrievedFaxes?token=";
        // rfind from position 0 can match only at the start, so this is a test for the prefix.
        if (url.rfind(kBase + q, 0) == 0) {
            std::string token = url.substr(kBase.size() + q.size());
            // The token is cut at the raw "&dateFrom=" before it is decoded, so an encoded "&"
            // inside a token cannot end it early.
            token = Unescape(token.substr(0, token.find("&dateFrom=")));
            std::string body = "{\"Success\":true,\"Response\":[";
            bool first = true;
            // An unknown token gets an empty inbox from operator[], and so a successful answer
            // with an empty list.
            for (const auto& f : inbox[token]) {
                if (f.retrieved) continue;
                body += std::string(first ? "" : ",") + "{\"ID\":" + f.id + ",\"Number\":\"" + f.number +
                        "\",\"NumberOfPages\":" + std::to_string(f.pages) + ",\"Date\":\"2024-01-05\"}";
                first = false;
            }
            r.body = body + "]}";
            return r;
        }
        size_t doc = url.find("/Document?token=");
        if (doc != std::string::npos) {
            // 11 is the length of "ReceiveFax/" and 16 that of "/Document?token=". An address
            // ending in ReceiveFax/5/Document?token=tok&outputType=pdf gives the id 5 and the
            // token tok.
            std::string id = Unescape(url.substr(kBase.size() + 11, doc - kBase.size() - 11));
            std::string token = Unescape(url.substr(doc + 16, url.find("&outputType=pdf") - doc - 16));
            // Status and answer text are set independently, so a test can pair an error status
            // with a good document, or status 200 with a bad one.
            if (documentStatus.count(id)) r.status = documentStatus[id];
            if (documentAnswer.count(id)) {
                r.body = documentAnswer[id];
                return r;
            }
            // An id that is not in this token's inbox leaves the body empty.
            for (const auto& f : inbox[token])
                if (f.id == id) r.body = "{\"Success\":true,\"Response\":\"" + Base64Encode(f.pdf) + "\"}";
            return r;
        }
        r.status = 404;
        return r;
    }

    // The body in small pieces, as a network hands it over; a document named in
    // `documentBreaksAfter` stops after that many bytes with a transport error.
    FaxGetResult GetStreamed(const std::string& url, const BodySink& sink, uint64_t maxBodyBytes,
                             long totalSeconds) override {
        // Get makes the whole answer and records the request; the body is then taken out of the
        // result, so that the caller can get it only through the sink.
        FaxGetResult r = Get(url, maxBodyBytes, totalSeconds);
        std::string body = std::move(r.body);
        r.body.clear();
        if (!r.ok) return r;
        // The transport ends an answer past its bound.
        if (maxBodyBytes > 0 && body.size() > maxBodyBytes) {
            // Decided before the first piece, so the sink sees nothing of an oversized answer. A
            // bound of 0 means no bound.
            r.ok = false;
            r.message = std::string(kAnswerTooLarge);
            return r;
        }
        size_t end = body.size();
        // Without an entry for the id the whole body is delivered; min keeps a break point past
        // the end from reaching beyond the body.
        for (const auto& [id, bytes] : documentBreaksAfter)
            if (url.find("/ReceiveFax/" + id + "/Document?") != std::string::npos) end = std::min(end, bytes);
        for (size_t at = 0; at < end; at += pieceBytes) {
            // A sink that returns false stops the transfer and turns the answer into a failure.
            // The last piece may be short: 10 bytes at 7 per piece arrive as 7 and 3.
            if (!sink(std::string_view(body).substr(at, std::min(pieceBytes, end - at)))) {
                r.ok = false;
                r.message = "Failed : Failed writing received data to disk/application";
                return r;
            }
        }
        // The failure is reported after the pieces, so the caller has already handled part of the
        // document when it learns that the rest will not come.
        if (end < body.size()) {
            r.ok = false;
            r.message = "Failed : Timeout was reached";
        }
        return r;
    }

    // The attempt is recorded before failAcks is looked at. Acked therefore tells that an
    // acknowledgement was sent, not that the service took it; the fax's retrieved flag tells that.
    int Put(const std::string& url) override {
        puts.push_back(url);
        if (failAcks) return -1;
        size_t at = url.find("/Retrieved?token=");
        // 11 is again the length of "ReceiveFax/", and the 17 below is that of
        // "/Retrieved?token=".
        std::string id = Unescape(url.substr(kBase.size() + 11, at - kBase.size() - 11));
        std::string token = Unescape(url.substr(at + 17));
        for (auto& f : inbox[token])
            if (f.id == id) f.retrieved = true;
        return 1;
    }

    // The address is compared as sent, still encoded, so this works for tokens that need no
    // encoding. The closing "&" keeps "tok" from matching "tok-one".
    int GetsFor(const std::string& token) const {
        int n = 0;
        for (const auto& g : gets)
            if (g.url.find("UnretrievedFaxes?token=" + token + "&") != std::string::npos) ++n;
        return n;
    }
    // The slashes on both sides keep id 1 from matching id 10. The id is compared in its encoded
    // form.
    bool Acked(const std::string& id) const {
        for (const auto& p : puts)
            if (p.find("/ReceiveFax/" + id + "/Retrieved?") != std::string::npos) return true;
        return false;
    }

    std::map<std::string, std::vector<Fax>> inbox;
    std::map<std::string, std::string> documentAnswer;  // id -> answer text
    std::map<std::string, long> documentStatus;         // id -> HTTP status of its document answer
    std::map<std::string, size_t> documentBreaksAfter;  // id -> bytes delivered before a failure
    // Not a multiple of 4, so the pieces cut Base64 text in the middle of its groups of four
    // characters and the receiver has to join them.
    size_t pieceBytes = 7;
    bool unreachable = false;
    bool failAcks = false;
    std::string agent;
    std::map<std::string, std::string> headers;
    std::vector<Get_> gets;
    std::vector<std::pair<uint64_t, long>> limits;  // of each GET
    std::vector<std::string> puts;
};

// The line of a single entry that is switched on, for tests that do not use the CycleTest fixture.
// Its fields follow the order of CycleTest::Item, with P as the printer.
std::string CycleTestItem(const std::string& token, const std::string& numbers) {
    return "ITEM0=1|" + EncodeToken(token) + "|" + numbers + "|P|1|2024-01-05T08%3A00%3A00|\n";
}

// A PDF-sized document whose bytes take every value, so that its Base64 text does too.
std::string LargePdf(size_t size) {
    std::string pdf = "%PDF-1.4\n";
    // 131 is odd, so its multiples alone run through all 256 byte values; i / 7 shifts the pattern
    // so that it does not repeat every 256 bytes. The loop stops at exactly `size` bytes, and the
    // 9 bytes of the heading count towards them.
    for (size_t i = 0; pdf.size() < size; ++i) pdf += static_cast<char>(i * 131 + i / 7);
    return pdf;
}

// One start of Prindle, captured while the program would be running: after a successful print the
// download is removed and could no longer be read.
struct Printed {
    std::vector<std::string> argv;
    std::string content;  // the PDF as Prindle found it
    std::string path;
    std::filesystem::perms perms = std::filesystem::perms::unknown;
};

class CycleTest : public ::testing::Test {
protected:
    // Makes the folders a run expects, except data/Files, which is left to the code under test.
    // The hooks then replace message boxes, debug output and program starts with lists the tests
    // can read.
    CycleTest() : ledger(dir / "data/Zelto"), core(g, service, ledger, clock) {
        std::filesystem::create_directories(dir / "install");
        std::filesystem::create_directories(dir / "data");
        std::filesystem::create_directories(dir / "logs");
        std::filesystem::create_directories(dir / "user");
        core.SetApiBase(kBase);
        core.SetDownloadFolder(dir / "data/Files/");
        core.debugOut = [this](std::string_view t) { traces.emplace_back(t); };
        ledger.trace = [](std::string_view) {};
        core.showMessage = [this](const std::string& t) { popups.push_back(t); };
        core.runProgram = [this](const std::vector<std::string>& argv, const std::string&) {
            ProgramOutcome o;
            // Returned before `started` is set, and `printed` gains nothing: this plays a Prindle
            // that could not be started at all.
            if (!prindleStarts) return o;
            o.started = true;
            o.exitCode = prindleExit;
            std::string f = argv.size() > 1 ? argv[1] : "";
            // Takes the path out of -f"...": three characters go at the front and the quote at the
            // end. For -f"/a.pdf", 10 characters long, substr(3, 6) gives /a.pdf.
            std::string path = f.size() > 3 ? f.substr(3, f.size() - 4) : "";
            std::error_code ec;
            // symlink_status looks at the name itself, so a link would not pass for the file it
            // points to.
            printed.push_back({argv, ReadAll(path), path, std::filesystem::symlink_status(path, ec).permissions()});
            return o;
        };
        core.InitPaths(dir / "install/", dir / "user/Settings.ini", dir / "logs/");
    }
    // g_logFile is shared by the whole program; unset here, it cannot carry this test's log path
    // into the next test.
    ~CycleTest() override { g_logFile.SetLogFile(""); }

    // Replaces the whole file each time, so a key left out of the new text is absent and falls
    // back to its default.
    void Settings(const std::string& text) { WriteAll(dir / "install/Settings.ini", "[Settings]\n" + text); }
    // n counts from 0 in the key and from 1 in the first field, so n = 0 gives "ITEM0=1|". An
    // empty `saved` leaves the last field out altogether instead of writing it empty.
    static std::string Item(int n, const std::string& token, const std::string& numbers, const std::string& printer,
                            const std::string& enabled, const std::string& saved = "2024-01-05T08%3A00%3A00") {
        return "ITEM" + std::to_string(n) + "=" + std::to_string(n + 1) + "|" + EncodeToken(token) + "|" + numbers +
               "|" + printer + "|" + enabled + "|" + (saved.empty() ? "" : saved + "|") + "\n";
    }
    // Joins all files of the log folder, because the log's name depends on the day and one test
    // can fill more than one file.
    std::string Log() const {
        std::string all;
        for (const auto& e : std::filesystem::directory_iterator(dir / "logs")) all += ReadAll(e.path());
        return all;
    }
    bool Traced(const std::string& text) const {
        for (const auto& t : traces)
            if (t.find(text) != std::string::npos) return true;
        return false;
    }
    // Counts whatever lies in the folder, receipts and links as well as PDFs. A folder that was
    // never made counts as 0.
    size_t FilesWaiting() const {
        if (!std::filesystem::exists(dir / "data/Files")) return 0;
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir / "data/Files")) ++n;
        return n;
    }

    // The order of these members matters: the ledger's path is made from `dir`, and `core` is
    // built from g, service, ledger and clock, so each has to be declared before what uses it.
    TempDir dir;
    FakeClock clock;
    ZeltoSrvGlobals g;
    FakeService service;
    CFaxLedger ledger;
    CFaxToPrint core;
    std::vector<std::string> traces, popups;
    std::vector<Printed> printed;
    bool prindleStarts = true;
    int prindleExit = 0;
};

// A cycle ends with its first printed fax. Three faxes on two entries therefore take three cycles:
// both faxes of the first entry, then the one of the second.
TEST_F(CycleTest, OneFaxPerCycleInEntryOrder) {
    Settings("COUNT=2\n" + Item(0, "tok-one", "61711111111,61711111199", "Office Laser", "1") +
             Item(1, "tok-two", "61722222222", "Back Office", "1"));
    service.inbox["tok-one"] = {{"101", "61711111111", 2, "%PDF-first"}, {"102", "61711111199", 1, "%PDF-second"}};
    service.inbox["tok-two"] = {{"201", "61722222222", 1, "%PDF-third"}};

    core.CheckForPrint();
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].content, "%PDF-first");
    const auto& argv = printed[0].argv;
    ASSERT_EQ(argv.size(), 3u);
    EXPECT_EQ(argv[0], dir / "install/Xtra/Prindle/Prindle");
    // Only the folder and the opening quote are compared, as the file's own name follows the
    // clock.
    EXPECT_EQ(argv[1].substr(0, 3 + (dir / "data/Files/").size()), "-f\"" + (dir / "data/Files/"));
    EXPECT_EQ(argv[1].back(), '"');
    EXPECT_EQ(argv[2], "-p\"Office Laser\"");
    EXPECT_EQ(service.GetsFor("tok-one"), 1);
    EXPECT_EQ(service.GetsFor("tok-two"), 0);  // not queried until the first entry is done
    EXPECT_TRUE(service.Acked("101"));
    EXPECT_EQ(FilesWaiting(), 0u);
    EXPECT_EQ(popups, std::vector<std::string>{"New Fax on:61711111111 - Printing"});  // the entry's first number

    core.CheckForPrint();
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[1].content, "%PDF-second");
    // Fax 102 came in on 61711111199, yet the notice still names the first number of the entry.
    EXPECT_EQ(popups.back(), "New Fax on:61711111111 - Printing");

    core.CheckForPrint();
    ASSERT_EQ(printed.size(), 3u);
    EXPECT_EQ(printed[2].content, "%PDF-third");
    EXPECT_EQ(printed[2].argv[2], "-p\"Back Office\"");

    core.CheckForPrint();
    // The fourth cycle finds nothing new: three prints and three acknowledgements remain.
    EXPECT_EQ(printed.size(), 3u);
    EXPECT_EQ(service.puts.size(), 3u);

    // Both tables hold their rows, marked processed; names lose the token's dashes.
    ledger.FindUnprocessed("TBtokone", "101");
    EXPECT_TRUE(ledger.Results().empty());
    EXPECT_TRUE(ledger.IsProcessed("TBtokone", "102"));
    EXPECT_TRUE(ledger.IsProcessed("TBtoktwo", "201"));
}

TEST_F(CycleTest, NoEntriesMeansNoRequests) {
    Settings("COUNT=0\n");
    core.CheckForPrint();
    // Now even the section heading is gone; a file without any keys has to count as no entries,
    // just like COUNT=0.
    WriteAll(dir / "install/Settings.ini", "");
    core.CheckForPrint();
    EXPECT_TRUE(service.gets.empty());
    EXPECT_TRUE(service.puts.empty());
}

// A fax without pages is acknowledged so that the service stops listing it. Its document is never
// asked for and the ledger never marks it as processed.
TEST_F(CycleTest, ZeroPageFaxIsAcknowledgedAndNeverPrinted) {
    Settings("COUNT=1\n" + Item(0, "tok", "61711111111", "P", "1"));
    service.inbox["tok"] = {{"7", "61711111111", 0}, {"8", "61711111111", 3}};
    core.CheckForPrint();
    EXPECT_TRUE(service.Acked("7"));
    ASSERT_EQ(printed.size(), 1u);
    // The list of pending faxes holds only those with pages, and it still names fax 8 after its
    // print.
    ASSERT_EQ(g.g_pendingFaxes.size(), 1u);
    EXPECT_EQ(g.g_pendingFaxes[0].id, "8");
    for (const auto& get : service.gets) EXPECT_EQ(get.url.find("ReceiveFax/7/"), std::string::npos);
    EXPECT_FALSE(ledger.IsProcessed("TBtok", "7"));
}

TEST_F(CycleTest, DisabledEntryIsQueriedButNeverPrinted) {
    Settings("COUNT=2\n" + Item(0, "off", "61711111111", "P", "0") + Item(1, "on", "61722222222", "P", "1"));
    service.inbox["off"] = {{"1", "61711111111", 0}, {"2", "61711111111", 1}};
    service.inbox["on"] = {{"3", "61722222222", 1}};
    core.CheckForPrint();
    core.CheckForPrint();
    // One query in each of the two cycles: a disabled entry prints nothing, so it never ends a
    // cycle before the next entry has its turn.
    EXPECT_EQ(service.GetsFor("off"), 2);
    EXPECT_TRUE(service.Acked("1"));  // its faxes without pages are still acknowledged
    EXPECT_FALSE(service.Acked("2"));
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].content, "%PDF-1.4 fax");
    EXPECT_TRUE(service.Acked("3"));
    ledger.FindUnprocessed("TBoff", "2");
    EXPECT_TRUE(ledger.Results().empty());  // never recorded
}

// For the entry 0299998888 the fax on 99998888 is the one that matches. A cycle prints at most one
// fax, so the count alone would not tell which; the acknowledgements do.
TEST_F(CycleTest, OnlyFaxesForTheEntrysNumbersArePrinted) {
    Settings("COUNT=1\n" + Item(0, "tok", "0299998888", "P", "1"));
    service.inbox["tok"] = {{"1", "0299998888", 1}, {"2", "61299998888", 1}, {"3", "99998888", 1}};
    core.CheckForPrint();
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_TRUE(service.Acked("3"));
    EXPECT_FALSE(service.Acked("1"));
    EXPECT_FALSE(service.Acked("2"));
}

TEST_F(CycleTest, RequestsCarryTheClientHeadersAndTheQueryWindow) {
    clock.Set({2024, 1, 5, 9, 3, 7});
    Settings("COUNT=1\n" + Item(0, "tok", "6171", "P", "1", "2024-01-05T08%3A00%3A00"));
    service.inbox["tok"] = {{"5", "6171", 1}};
    core.CheckForPrint();
    ASSERT_EQ(service.gets.size(), 2u);
    // The window opens three hours before the saved time, 08:00 becoming 05:00, and closes a day
    // after the present, 5 January 09:03:07 becoming 6 January at the same time. The colons travel
    // as %3A.
    EXPECT_EQ(service.gets[0].url, kBase +
                                       "ReceiveFaxes/UnretrievedFaxes?token=tok&dateFrom=2024-01-05T05%3A00%3A00"
                                       "&dateTo=2024-01-06T09%3A03%3A07");
    EXPECT_EQ(service.gets[1].url, kBase + "ReceiveFax/5/Document?token=tok&outputType=pdf");
    EXPECT_EQ(service.puts, std::vector<std::string>{kBase + "ReceiveFax/5/Retrieved?token=tok"});
    for (const auto& get : service.gets) {
        EXPECT_EQ(get.userAgent, "My User Agent v1.0");
        EXPECT_EQ(get.headers.at("Vantu-Magic"), "My Magic Header");
        EXPECT_EQ(get.headers.at("User-Magic"), "User's Magic Header");
    }
}

TEST_F(CycleTest, FileThatCannotBeWrittenIsAFailedDownload) {
    Settings("COUNT=1\n" + Item(0, "tok", "6171", "P", "1"));
    service.inbox["tok"] = {{"5", "6171", 1}};
    WriteAll(dir / "blocker", "a file where the folder should be");
    // No folder can be made below a plain file, so the download fails at its first step on disk,
    // whatever rights the test runs with.
    core.SetDownloadFolder(dir / "blocker/Files/");
    core.CheckForPrint();
    EXPECT_TRUE(printed.empty());
    EXPECT_FALSE(service.Acked("5"));
    EXPECT_NE(Log().find("ERROR:Fax data download failed for Fax ID:5"), std::string::npos);  // DEBUG is off
    ledger.FindUnprocessed("TBtok", "5");
    // The failed fax stays in the ledger as one unprocessed row, and the next cycle can take it up
    // again.
    EXPECT_EQ(ledger.Results().size(), 1u);

    // Once the folder can be written the fax comes out.
    core.SetDownloadFolder(dir / "data/Files/");
    core.CheckForPrint();
    EXPECT_EQ(printed.size(), 1u);
    EXPECT_TRUE(service.Acked("5"));
}

TEST_F(CycleTest, DownloadsAreNewFilesOfTheUserAloneThatFollowNoLink) {
    // Whatever already sits under the next download's name (the clock stands still, so
    // the name is known) is left alone, and the fax goes into a file of its own.
    struct Case {
        const char* what;
        bool link;
    };
    for (const Case& c : {Case{"a link planted under the name", true}, Case{"a file under the name", false}}) {
        TempDir run;
        CFaxLedger runLedger(run / "Zelto");
        // Shares the service, the globals and the settings with the fixture's core, but has a
        // ledger and a download folder of its own, so that the second case does not find fax 5
        // already processed.
        CFaxToPrint runCore(g, service, runLedger, clock);
        runCore.SetApiBase(kBase);
        runCore.SetDownloadFolder(run / "Files/");
        runCore.runProgram = core.runProgram;
        runCore.InitPaths(dir / "install/", dir / "user/Settings.ini", dir / "logs/");
        Settings("COUNT=1\n" + Item(0, "tok", "6171", "P", "1"));
        // With an empty inbox this cycle does only the cleaning at start-up. It has to run before
        // the file is planted, whose name fits the service's own pattern and would be removed as a
        // leftover.
        service.inbox["tok"] = {};
        runCore.CheckForPrint();  // start-up: leftovers of an earlier run are gone

        std::filesystem::create_directories(run / "Files");
        // The fake clock's starting time, 5 January 2024 at 09:03:07 and 0 milliseconds, written
        // with the month first. Another starting time would make this name miss and the test prove
        // nothing.
        const std::string taken = run / "Files/ZeltoSpooler_01052024-090307-000.pdf";
        WriteAll(run / "elsewhere", "not the service's");
        if (c.link)
            std::filesystem::create_symlink(run / "elsewhere", taken);
        else
            WriteAll(taken, "not the service's");
        service.inbox["tok"] = {{"5", "6171", 1, "%PDF-the fax"}};
        printed.clear();
        runCore.CheckForPrint();

        ASSERT_EQ(printed.size(), 1u) << c.what;
        EXPECT_EQ(printed[0].content, "%PDF-the fax") << c.what;
        EXPECT_NE(printed[0].path, taken) << c.what;
        EXPECT_EQ(printed[0].perms, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write) << c.what;
        // A download written through the planted link would have ended up in this file.
        EXPECT_EQ(ReadAll(run / "elsewhere"), "not the service's") << c.what;
        EXPECT_EQ(ReadAll(taken), "not the service's") << c.what;
        EXPECT_TRUE(service.Acked("5")) << c.what;
    }
}

// A failed print keeps its download. The second attempt, at the same clock reading, has to find
// another name first, and only then may the older file go.
TEST_F(CycleTest, FailedPrintRetriedInTheSameMillisecondKeepsOnlyTheNewestDownload) {
    Settings("COUNT=1\n" + Item(0, "tok", "6171", "P", "1"));
    service.inbox["tok"] = {{"5", "6171", 1}};
    prindleExit = 1;
    core.CheckForPrint();
    core.CheckForPrint();  // same time: the kept file's name is taken
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_NE(printed[0].path, printed[1].path);
    EXPECT_EQ(printed[1].content, "%PDF-1.4 fax");
    // The earlier file is gone although its print never succeeded: one waiting copy per fax is
    // enough, and failed prints must not pile up files.
    EXPECT_FALSE(std::filesystem::exists(printed[0].path));
    EXPECT_EQ(FilesWaiting(), 1u);

    prindleExit = 0;
    core.CheckForPrint();
    ASSERT_EQ(printed.size(), 3u);
    EXPECT_TRUE(service.Acked("5"));
    EXPECT_EQ(FilesWaiting(), 0u);
}

TEST_F(CycleTest, LargeFaxArrivesWholeThroughTheStream) {
    Settings("COUNT=1\n" + Item(0, "tok", "6171", "P", "1"));
    const std::string pdf = LargePdf(300000);
    service.inbox["tok"] = {{"5", "6171", 1, pdf}};
    // 300000 bytes become 400000 characters of Base64, so the answer comes in about 400 pieces and
    // no single piece holds the document.
    service.pieceBytes = 1000;
    core.CheckForPrint();
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].content, pdf);
    EXPECT_TRUE(service.Acked("5"));
}

TEST_F(CycleTest, FaxIdWithEscIsPrintedOnceAndGainsNoRowPerCycle) {
    Settings("COUNT=1\n" + Item(0, "tok", "6171", "P", "1"));
    // The quotes belong to the id, because the fake writes ids into its JSON without any. The
    // literal is split after \x1b because the escape would otherwise swallow the "b" as another
    // hex digit.
    const std::string id =
        "\"a\x1b"
        "b\"";
    service.inbox["tok"] = {{id, "6171", 1, "%PDF-esc"}};
    for (int i = 0; i < 3; ++i) core.CheckForPrint();
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].content, "%PDF-esc");
    EXPECT_TRUE(service.inbox["tok"][0].retrieved);
    EXPECT_EQ(service.puts.size(), 1u);
    EXPECT_TRUE(ledger.IsProcessed("TBtok", id));
    // An id that changed on its way into the table would not be found again, and each cycle would
    // add a row; three cycles have to leave one. SQLite ignores the case of table names.
    EXPECT_EQ(ledger.ExecuteScalar("select count(*) from tbtok;"), 1);
}

TEST_F(CycleTest, LeftoverDownloadsGoAtStartButLpAnswersOfOpenHandOffsStay) {
    std::filesystem::create_directories(dir / "data/Files");
    const std::string files = dir / "data/Files/";
    // Makes "a" an open hand-off. Its receipt may be the only proof that lp submitted the job, so
    // the cleaning has to spare it.
    ASSERT_TRUE(ledger.RecordHandOff({"TBtok", "5", "ZeltoSpooler_a.pdf", files + "ZeltoSpooler_a.pdf"}));
    for (const char* name :
         {"ZeltoSpooler_a.pdf", "ZeltoSpooler_a.pdf.job", "ZeltoSpooler_b.pdf", "ZeltoSpooler_b.pdf.job", "other.job"})
        WriteAll(files + name, "x");
    core.RemoveLeftoverDownloads();
    std::set<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(files)) left.insert(e.path().filename().string());
    // The PDFs go in both cases, open hand-off or not. The receipt of "b" goes because no hand-off
    // needs it, and other.job stays because it is not named like a download.
    EXPECT_EQ(left, (std::set<std::string>{"ZeltoSpooler_a.pdf.job", "other.job"}));
}

// The download file is made afresh under a name nothing holds, readable by the user
// alone; nothing already in the folder is written through or replaced.
TEST_F(CycleTest, DownloadNeverReusesAFileOrLinkUnderItsName) {
    Settings("COUNT=1\n" + Item(0, "tok", "6171", "P", "1"));
    service.inbox["tok"] = {{"5", "6171", 1, "%PDF-1.4 fax five"}};
    // Runs the start-up cleaning now, so that the first cycle does not take the files planted
    // below for leftovers and remove them.
    core.RemoveLeftoverDownloads();
    std::filesystem::create_directories(dir / "data/Files");
    const std::string stamp = dir / ("data/Files/ZeltoSpooler_" + FileStamp(clock.Now()));
    WriteAll(stamp + ".pdf", "an older file");
    WriteAll(dir / "elsewhere", "not the service's to write");
    std::filesystem::create_symlink(dir / "elsewhere", stamp + "_2.pdf");
    // This link points to nothing. A check that follows links would call the name free, and
    // opening it would create "nowhere".
    std::filesystem::create_symlink(dir / "nowhere", stamp + "_3.pdf");

    std::string modeSeen;
    core.runProgram = [&](const std::vector<std::string>& argv, const std::string&) {
        std::string path = argv[1].substr(3, argv[1].size() - 4);
        struct stat st {};
        // lstat does not follow a link, so the mode is recorded only if the name is a regular
        // file. It is kept as decimal text, which is why the check below compares it with
        // to_string(0600).
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) modeSeen = std::to_string(st.st_mode & 07777);
        printed.push_back({argv, ReadAll(path), path});
        return ProgramOutcome{true, 0, {}};
    };
    core.CheckForPrint();
    ASSERT_EQ(printed.size(), 1u);
    // The plain name, _2 and _3 are taken by a file, a link and a dangling link, so _4 is the
    // first one free.
    EXPECT_EQ(printed[0].argv[1], "-f\"" + stamp + "_4.pdf\"");
    EXPECT_EQ(printed[0].content, "%PDF-1.4 fax five");
    EXPECT_EQ(modeSeen, std::to_string(0600));
    EXPECT_EQ(ReadAll(stamp + ".pdf"), "an older file");
    EXPECT_EQ(ReadAll(dir / "elsewhere"), "not the service's to write");
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
    EXPECT_TRUE(service.Acked("5"));
}

// However a download ends short of a whole document, no file is left, nothing is
// printed or acknowledged, and the next cycle tries again. The faxes are large enough
// that part of each was on disk before the end came.
TEST_F(CycleTest, DownloadThatEndsBadlyLeavesNoFile) {
    Settings("DEBUG=1\nCOUNT=1\n" + Item(0, "tok", "6171", "P", "1"));
    const std::string pdf = LargePdf(400000);
    const std::string encoded = Base64Encode(pdf);
    service.inbox["tok"] = {{"5", "6171", 1, pdf},
                            {"6", "6171", 1, pdf},
                            {"7", "6171", 1, pdf},
                            {"8", "6171", 1, pdf},
                            {"9", "6171", 1, pdf}};
    service.pieceBytes = 4096;
    service.documentBreaksAfter["5"] = encoded.size() / 2;                                // time limit or too large
    service.documentAnswer["6"] = R"({"Success":true,"Response":")" + encoded;            // cut short
    // "\/" is a proper JSON escape for a slash but no Base64 text, so the flaw shows only after
    // the whole document has passed.
    service.documentAnswer["7"] = R"({"Response":")" + encoded + R"(\/"})";               // broken at the end
    // The document text itself is whole and valid here; the further key behind it is enough for
    // the answer to be refused.
    service.documentAnswer["8"] = R"({"Response":")" + encoded + R"(","Success":true})";  // keys after it
    core.CheckForPrint();
    // All five are tried in one cycle: a failed download does not end it, only a printed fax does.
    ASSERT_EQ(printed.size(), 1u);  // fax 9
    EXPECT_EQ(printed[0].content, pdf);
    EXPECT_EQ(FilesWaiting(), 0u);
    std::string log = Log();
    for (const char* id : {"5", "6", "7", "8"}) {
        EXPECT_FALSE(service.Acked(id)) << id;
        EXPECT_NE(log.find(std::string("ERROR:Fax data download failed for Fax ID:") + id), std::string::npos) << id;
        ledger.FindUnprocessed("TBtok", id);
        // Each failed fax keeps a single unprocessed row, so the next cycle sees it as still to be
        // done.
        EXPECT_EQ(ledger.Results().size(), 1u) << id;
    }
    EXPECT_NE(log.find("Timeout was reached"), std::string::npos);
    EXPECT_TRUE(Traced("Fax document is empty, Fax ID: 6"));
    EXPECT_TRUE(Traced("DownLoadFax() exception The text is not valid Base64"));
}

// A disk that fills during the download: the write fails, the reason is logged, the
// partial file goes and the fax is neither printed nor acknowledged. The file-size
// limit makes the write fail as a full disk would; it stays in a child process.
TEST_F(CycleTest, WriteFailureIsAFailedDownloadWithItsReason) {
    Settings("COUNT=1\n" + Item(0, "tok", "6171", "P", "1"));
    const std::string pdf = LargePdf(1000000);
    service.inbox["tok"] = {{"5", "6171", 1, pdf}};
    service.pieceBytes = 16384;
    // In the fast style the child is forked right here and goes on with the fixture as it stands;
    // the threadsafe style would run the test again from its beginning.
    GTEST_FLAG_SET(death_test_style, "fast");
    auto cycleOnAFullDisk = [&] {
        // Crossing the file-size limit raises SIGXFSZ, which ends a process by default. Ignored,
        // it lets the write fail with EFBIG, the reason looked for below.
        std::signal(SIGXFSZ, SIG_IGN);
        // 256 KiB is well below the 1000000 bytes of the fax, so part of it is on disk when the
        // write fails. The limit holds for every file of the process, log and ledger included.
        rlimit limit{256 * 1024, 256 * 1024};
        // Code 2 tells a failed set-up from failed checks, which end with 1.
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(2);
        core.CheckForPrint();
        std::string log = Log();
        bool ok = true;
        // Failed expectations in the child would not reach the parent, so each check prints what
        // did not hold and is summed up in the exit code.
        auto check = [&ok](bool holds, const char* what) {
            if (!holds) std::fprintf(stderr, "not so: %s\n", what);
            ok = ok && holds;
        };
        check(printed.empty(), "nothing printed");
        check(!service.Acked("5"), "not acknowledged");
        check(FilesWaiting() == 0, "no file left");
        check(log.find("Could not write fax file: " + (dir / "data/Files/ZeltoSpooler_")) != std::string::npos,
              "the file named in the log");
        check(log.find(std::strerror(EFBIG)) != std::string::npos, "the reason in the log");
        check(log.find("ERROR:Fax data download failed for Fax ID:5") != std::string::npos, "the failure logged");
        // _Exit runs no destructors, so the child leaves alone the fixture's folder that the
        // parent still uses. It need not flush either, so stderr is flushed by hand.
        std::fflush(stderr);
        std::_Exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(cycleOnAFullDisk(), ::testing::ExitedWithCode(0), "");
}

TEST_F(CycleTest, FailedPrintKeepsTheFaxForTheNextCycle) {
    Settings("COUNT=1\n" + Item(0, "tok", "6171", "P", "1"));
    service.inbox["tok"] = {{"5", "6171", 1}};
    prindleExit = 1;
    core.CheckForPrint();
    EXPECT_EQ(printed.size(), 1u);
    EXPECT_FALSE(service.Acked("5"));
    EXPECT_EQ(FilesWaiting(), 1u);
    // Unmarked and unacknowledged, the fax stays both listed at the service and open in the
    // ledger, which is what brings it back in the next cycle.
    EXPECT_FALSE(ledger.IsProcessed("TBtok", "5"));

    prindleStarts = false;  // missing Prindle: not started at all
    // A later second gives the next download a name of its own, so this test does not depend on
    // how taken names are avoided.
    clock.Set({2024, 1, 5, 9, 3, 8});
    core.CheckForPrint();
    EXPECT_EQ(printed.size(), 1u);
    EXPECT_FALSE(service.Acked("5"));
    EXPECT_EQ(FilesWaiting(), 1u);  // the new download replaced the earlier one

    prindleStarts = true;
    prindleExit = 0;
    clock.Set({2024, 1, 5, 9, 3, 9});
    core.CheckForPrint();
    EXPECT_EQ(printed.size(), 2u);
    EXPECT_TRUE(service.Acked("5"));
    EXPECT_TRUE(ledger.IsProcessed("TBtok", "5"));
    EXPECT_EQ(FilesWaiting(), 0u);
}

TEST_F(CycleTest, PrintedFaxWhoseAcknowledgementFailedIsNotPrintedAgain) {
    Settings("COUNT=1\n" + Item(0, "tok", "6171", "P", "1"));
    service.inbox["tok"] = {{"5", "6171", 1}, {"6", "6171", 1}};
    service.failAcks = true;
    core.CheckForPrint();
    ASSERT_EQ(printed.size(), 1u);
    // The mark is set although the acknowledgement failed. It is what keeps fax 5 from being
    // printed again while the service goes on listing it.
    EXPECT_TRUE(ledger.IsProcessed("TBtok", "5"));

    // The service still lists fax 5: it is acknowledged again, and the cycle moves on to 6.
    service.failAcks = false;
    core.CheckForPrint();
    ASSERT_EQ(printed.size(), 2u);
    // One failed attempt for fax 5, then a second one for fax 5 and one for fax 6.
    EXPECT_EQ(service.puts.size(), 3u);
    EXPECT_EQ(service.puts[1], kBase + "ReceiveFax/5/Retrieved?token=tok");
    EXPECT_TRUE(service.Acked("6"));
    core.CheckForPrint();
    EXPECT_EQ(printed.size(), 2u);
}

TEST_F(CycleTest, DocumentProblemsSkipTheFax) {
    Settings("DEBUG=1\nCOUNT=1\n" + Item(0, "secret-token", "6171", "P", "1"));
    service.inbox["secret-token"] = {{"5", "6171", 1}, {"6", "6171", 1}, {"7", "6171", 1},
                                     {"8", "6171", 1}, {"9", "6171", 1}, {"10", "6171", 1}};
    service.documentAnswer["5"] = R"({"Success":true,"Response":null})";
    service.documentAnswer["6"] = R"({"Success":true,"Response":"JVBER\/i0x"})";  // JSON escapes: not Base64
    service.documentAnswer["7"] = R"({"Success":false,"Message":"gone"})";
    service.documentAnswer["8"] = R"({"Success":true,"Response":""})";
    // Only the closing quote and brace are missing. An answer without its end is not taken for a
    // document, since nothing shows that the text before it is complete.
    service.documentAnswer["9"] = R"({"Success":true,"Response":"JVBERi0xLjQgZmF4)";  // cut short
    core.CheckForPrint();
    // None of them is a document: nothing printed, nothing acknowledged, all tried again.
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].content, "%PDF-1.4 fax");  // fax 10, the one with a document
    // None of the failures may be acknowledged: the service would then stop listing a fax that
    // never came out.
    for (const char* id : {"5", "6", "7", "8", "9"}) EXPECT_FALSE(service.Acked(id)) << id;
    EXPECT_TRUE(service.Acked("10"));
    EXPECT_TRUE(Traced("DownLoadFax() exception"));
    std::string log = Log();
    // The debug log shows the whole address except for the token, which is replaced by asterisks.
    EXPECT_NE(log.find("ReceiveFax/5/Document?token=********&outputType=pdf"), std::string::npos);
    for (const char* id : {"5", "6", "7", "8", "9"})
        EXPECT_NE(log.find(std::string("ERROR:Fax data download failed for Fax ID:") + id), std::string::npos) << id;
    EXPECT_FALSE(ledger.IsProcessed("TBsecrettoken", "8"));
    EXPECT_EQ(FilesWaiting(), 0u);
}

TEST_F(CycleTest, ErrorAnswersAndDocumentsThatAreNoPdfAreNotPrinted) {
    Settings("DEBUG=1\nCOUNT=1\n" + Item(0, "tok", "6171", "P", "1"));
    const std::string page = "<html><body>Internal error</body></html>";
    std::string bigPage = "<html>";
    while (bigPage.size() < 300000) bigPage += "<p>Internal error</p>";
    const std::string pdf = "%PDF-1.4 the fax";
    auto answer = [](const std::string& bytes) {
        return "{\"Success\":false,\"Message\":\"error\",\"Response\":\"" + Base64Encode(bytes) + "\"}";
    };
    struct Case {
        const char* id;
        long status;
        // What the answer carries in its Response, encoded as Base64 by `answer`.
        std::string document;
    };
    const Case cases[] = {
        {"5", 404, page},    {"6", 500, page}, {"7", 500, pdf},  // the status alone decides
        {"8", 200, page},                                        // no PDF
        {"9", 200, bigPage},                                     // no PDF, long enough to reach the file before its end
        {"10", 200, "%PD"},                                      // shorter than any PDF
    };
    for (const Case& c : cases) {
        // The inbox holds a good document from the start, and the status and answer set below
        // cover it up. Clearing those two maps later is therefore enough to make the service
        // answer properly. The id in the text tells the prints apart.
        service.inbox["tok"].push_back({c.id, "6171", 1, pdf + " " + c.id});
        service.documentStatus[c.id] = c.status;
        service.documentAnswer[c.id] = answer(c.document);
    }
    core.CheckForPrint();
    EXPECT_TRUE(printed.empty());
    // No acknowledgement at all may leave in this cycle, because none of the faxes was printed.
    EXPECT_TRUE(service.puts.empty());
    EXPECT_EQ(FilesWaiting(), 0u);
    std::string log = Log();
    for (const Case& c : cases)
        EXPECT_NE(log.find(std::string("ERROR:Fax data download failed for Fax ID:") + c.id), std::string::npos)
            << c.id;
    EXPECT_TRUE(Traced("Fax document answer has HTTP status 404, Fax ID: 5"));
    EXPECT_TRUE(Traced("Fax document is not a PDF, Fax ID: 8"));

    // The faxes stayed waiting: once the service answers properly each prints once.
    service.documentStatus.clear();
    service.documentAnswer.clear();
    // Six faxes need six cycles, one print each; the two further cycles show that none of them is
    // printed again.
    for (int i = 0; i < 8; ++i) core.CheckForPrint();
    ASSERT_EQ(printed.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(printed[i].content, pdf + " " + cases[i].id);
        EXPECT_TRUE(service.Acked(cases[i].id));
    }
    EXPECT_EQ(service.puts.size(), std::size(cases));
}

TEST(ExactlyOnce, LpAnswerNamesTheJob) {
    // The queue's own name contains a dash, so the 12 has to come from behind the last one.
    EXPECT_EQ(SubmittedJobId("request id is Office-Laser-12 (1 file(s))\n"), 12);
    // lp answers in the user's language. The wording differs, and the queue name with the number
    // behind it is what both answers share.
    EXPECT_EQ(SubmittedJobId("Anfrage-ID ist FaxOut-7 (1 Datei(en))"), 7);
    // 0 stands for an answer that names no job.
    EXPECT_EQ(SubmittedJobId(""), 0);
    EXPECT_EQ(SubmittedJobId("lp: Error - unable to access \"x.pdf\" - No such file or directory"), 0);
    EXPECT_EQ(SubmittedJobId("request id is Q-99999999999 (1 file(s))"), 0);  // no job id is that long
    EXPECT_EQ(SubmissionReceipt("/f/ZeltoSpooler_1.pdf"), "/f/ZeltoSpooler_1.pdf.job");
}

TEST(ExactlyOnce, OnlyIncompleteJobsOfTheTitleAreCanceled) {
    // A print system that reports a fixed list of jobs and remembers which ones it was told to
    // cancel.
    class Queue : public platform::PrintQueue {
    public:
        platform::QueueJobs ActiveJobs(const std::string&) override { return {}; }
        platform::QueueJobs MyJobs() override { return jobs; }
        bool CancelJob(int id) override {
            // Recorded before the refusal, so `canceled` lists attempts. With `refuse` at 0 no job
            // is refused, as the ids here start at 1.
            canceled.push_back(id);
            return id != refuse;
        }
        platform::QueueJobs jobs;
        std::vector<int> canceled;
        int refuse = 0;
    } queue;
    using platform::JobState;
    queue.jobs.opened = true;
    queue.jobs.jobs = {{1, "me", {}, "ZeltoSpooler_x.pdf", 0, JobState::Held, {"job-incoming"}, 0},
                       {2, "me", {}, "ZeltoSpooler_x.pdf", 1, JobState::Completed, {}, 1},
                       {3, "me", {}, "ZeltoSpooler_y.pdf", 0, JobState::Held, {"job-incoming"}, 0},
                       {4, "me", {}, "ZeltoSpooler_x.pdf", 0, JobState::Pending, {"none"}, 0}};
    EXPECT_TRUE(CancelIncompleteJobs(queue, "ZeltoSpooler_x.pdf"));
    // Job 2 is completed and job 3 has another title. Job 4 gives no job-incoming reason, but it
    // is pending with no document, which makes it incomplete as well.
    EXPECT_EQ(queue.canceled, (std::vector<int>{1, 4}));
    queue.refuse = 4;
    // One refused job is enough for a false result, and so is a print system that cannot be
    // opened: in both cases an incomplete job may still be in the queue.
    EXPECT_FALSE(CancelIncompleteJobs(queue, "ZeltoSpooler_x.pdf"));
    queue.jobs.opened = false;
    EXPECT_FALSE(CancelIncompleteJobs(queue, "ZeltoSpooler_x.pdf"));
}

TEST_F(CycleTest, TokensNeverReachLogOrTrace) {
    // Contains characters that are encoded in an address and others that need no encoding, so a
    // leak would show in whole or in part.
    const std::string token = "Tk&9+/=xyz-SECRET";
    Settings("DEBUG=1\nSUPPORT=QX\nCOUNT=1\n" + Item(0, token, "6171", "P", "1"));
    // The two cycles pass through a query, an acknowledgement, a refused document and an
    // unreachable service; each of these handles an address that contains the token.
    service.inbox[token] = {{"4", "6171", 0}, {"5", "6171", 1}};
    service.documentAnswer["5"] = R"({"Response":null})";
    // The fixture silences the ledger's trace; here it is collected too, because table names are
    // formed from the token.
    ledger.trace = [this](std::string_view t) { traces.emplace_back(t); };
    core.CheckForPrint();
    service.unreachable = true;
    core.CheckForPrint();
    std::string log = Log();
    EXPECT_NE(log.find("token=********&dateFrom="), std::string::npos);  // the support trace
    EXPECT_NE(log.find("Couldn't connect to server"), std::string::npos);
    EXPECT_NE(log.find("Table:TB******** : Created row for 'FileID':5"), std::string::npos);
    // Short parts of the token are looked for, in lower case as well, so that a token with some
    // characters encoded, dropped or folded would still be found.
    for (const char* part : {"Tk&9", "tk&9", "SECRET", "secret"}) {
        EXPECT_EQ(log.find(part), std::string::npos) << part;
        for (const auto& t : traces) EXPECT_EQ(t.find(part), std::string::npos) << t;
    }
}

TEST_F(CycleTest, UnreachableServiceLeavesNothingToDo) {
    Settings("DEBUG=1\nCOUNT=1\n" + Item(0, "tok", "6171", "P", "1"));
    service.inbox["tok"] = {{"5", "6171", 1}};
    // Left from an earlier cycle. If the failed query did not clear it, this fax would be handled
    // as though the service had just listed it.
    g.g_pendingFaxes = {{"stale", "6171", false}};
    service.unreachable = true;
    core.CheckForPrint();
    EXPECT_TRUE(g.g_pendingFaxes.empty());
    EXPECT_TRUE(printed.empty());
    EXPECT_NE(Log().find("Couldn't connect to server Failed to connect to api.test port 443"), std::string::npos);
}

TEST_F(CycleTest, EmptyPrinterFailsWithoutStartingPrindle) {
    // An entry that is on but has no printer: its fields stay in place, its faxes wait
    // at the service, and the log says why once, not every cycle.
    Settings("COUNT=2\nITEM0=1|" + EncodeToken("a") + "|6171||1|2024-01-05T08%3A00%3A00|\n" +
             Item(1, "b", "6172", "", "1"));
    service.inbox["a"] = {{"1", "6171", 1}};
    service.inbox["b"] = {{"2", "6172", 1}};
    core.CheckForPrint();
    ASSERT_EQ(g.g_entries.size(), 2u);
    // The empty field between two bars has to keep its place. If it were dropped, the "1" would
    // move up and be taken for the printer.
    EXPECT_EQ(g.g_entries[0].printer, "");
    EXPECT_EQ(g.g_entries[0].enabled, "1");
    EXPECT_EQ(g.g_entries[0].savedTime, "2024-01-05T08%3A00%3A00");
    EXPECT_TRUE(printed.empty());
    EXPECT_FALSE(service.Acked("1"));
    EXPECT_FALSE(service.Acked("2"));
    core.CheckForPrint();
    const std::string log = Log();
    const std::string line = "Fax to Print entry 1 (fax numbers 6171) has no printer";
    ASSERT_NE(log.find(line), std::string::npos) << log;
    // The second search starts one past the first hit, so it finds a repeated line if the second
    // cycle wrote one.
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << log;
    EXPECT_NE(log.find("Fax to Print entry 2 (fax numbers 6172) has no printer"), std::string::npos) << log;
    // The token must not appear in its encoded form either, as it stands in the settings line the
    // warning is about.
    EXPECT_EQ(log.find(EncodeToken("a")), std::string::npos);

    // A stored line with an empty printer never reaches Prindle; asked directly, neither.
    WriteAll(dir / "waiting.pdf", "%PDF");
    EXPECT_FALSE(core.PrintPDF("", dir / "waiting.pdf"));
    EXPECT_TRUE(printed.empty());
    // The same file with a printer named does go out, so the refusal above was due to the empty
    // name alone.
    EXPECT_TRUE(core.PrintPDF("Office Laser", dir / "waiting.pdf"));
    EXPECT_EQ(printed.size(), 1u);
}

TEST_F(CycleTest, NotifyOffPrintsWithoutPopup) {
    Settings("NOTIFY=0\nCOUNT=1\n" + Item(0, "tok", ",,", "P", "1"));
    service.inbox["tok"] = {{"5", "", 1}};  // an empty number matches any entry
    core.CheckForPrint();
    EXPECT_EQ(printed.size(), 1u);
    EXPECT_TRUE(popups.empty());
    Settings("NOTIFY=1\nCOUNT=1\n" + Item(0, "tok", ",,", "P", "1"));
    // A new id, because fax 5 is already marked as processed in the ledger.
    service.inbox["tok"] = {{"6", "", 1}};
    core.CheckForPrint();
    EXPECT_EQ(printed.size(), 2u);
    // The entry's list consists of commas only, so it holds no first number and the notice has
    // nothing to put after "on:".
    EXPECT_EQ(popups, std::vector<std::string>{"New Fax on: - Printing"});
}

TEST_F(CycleTest, LedgerThatCannotBeMadeSkipsTheEntryAfterTheQuery) {
    // A file takes the place of the ledger's folder, so no table can be made.
    WriteAll(dir / "data/Zelto", "not a folder");
    Settings("DEBUG=1\nCOUNT=1\n" + Item(0, "tok", "6171", "P", "1"));
    service.inbox["tok"] = {{"4", "6171", 0}, {"5", "6171", 1}};
    core.CheckForPrint();
    // A fax without pages needs no ledger row, so it is acknowledged all the same. Fax 5 is not
    // printed, since its print could not be recorded and it might come out again every cycle.
    EXPECT_TRUE(service.Acked("4"));
    EXPECT_TRUE(printed.empty());
    EXPECT_TRUE(Traced("ERROR!!! Skipping all faxes for this token. Could not create table: TB********"));
}

TEST_F(CycleTest, LoadSettingsReadsLevelsPeriodAndEntries) {
    // A number below 15000 is raised to 15000, and a value that is no number ends there too. A
    // missing or empty value gives 60000, and 90000 is taken as it is.
    struct Case {
        const char* text;
        int period;
    } periods[] = {{"SETDURATION=5000\n", 15000},
                   {"", 60000},
                   {"SETDURATION=abc\n", 15000},
                   {"SETDURATION=\n", 60000},
                   {"SETDURATION=90000\n", 90000}};
    for (const auto& c : periods) {
        Settings(c.text);
        core.LoadSettings();
        EXPECT_EQ(g.g_nPeriod, c.period) << c.text;
    }

    Settings("SUPPORT=QX\nDEBUG=1\nNOTIFY=0\nNOTIFYSTYLE=1\n");
    core.LoadSettings();
    EXPECT_EQ(g.g_nSupport, 1);
    EXPECT_TRUE(g.g_bDebug);
    EXPECT_FALSE(g.g_bNotify);
    EXPECT_EQ(g.g_strNotifyStyle, "1");
    Settings("SUPPORT=\nDEBUG=yes\n");
    core.LoadSettings();
    EXPECT_EQ(g.g_nSupport, 1);  // never back to 0
    // DEBUG=yes does not switch debugging on. NOTIFY and NOTIFYSTYLE are absent from this text and
    // return to their defaults, on and "0".
    EXPECT_FALSE(g.g_bDebug);
    EXPECT_TRUE(g.g_bNotify);
    EXPECT_EQ(g.g_strNotifyStyle, "0");
    Settings("SUPPORT=VLT\n");
    core.LoadSettings();
    EXPECT_EQ(g.g_nSupport, 2);

    // The time that entry 1, whose line has no saved time, is expected to get in its place.
    clock.Set({2024, 3, 2, 11, 22, 33});
    Settings("COUNT=3\n" + Item(0, "t0", "1,2", "P0", "1") + Item(1, "t1", "3", "P1", "0", "") +
             "ITEM2=3|not base64!|4|P2|1|\nITEM3=stale|\n");
    // COUNT=3 covers ITEM0 to ITEM2. ITEM2 is dropped because its token is not Base64, and ITEM3
    // lies beyond the count, so two entries remain.
    core.LoadSettings();
    // Collects one field of all entries, so that each comparison below also checks how many
    // entries there are and in what order.
    auto field = [&](std::string FaxToPrintEntry::*member) {
        std::vector<std::string> values;
        for (const auto& e : g.g_entries) values.push_back(e.*member);
        return values;
    };
    EXPECT_EQ(field(&FaxToPrintEntry::token), (std::vector<std::string>{"t0", "t1"}));
    EXPECT_EQ(field(&FaxToPrintEntry::faxNumbers), (std::vector<std::string>{"1,2", "3"}));
    EXPECT_EQ(field(&FaxToPrintEntry::printer), (std::vector<std::string>{"P0", "P1"}));
    EXPECT_EQ(field(&FaxToPrintEntry::enabled), (std::vector<std::string>{"1", "0"}));
    EXPECT_EQ(field(&FaxToPrintEntry::savedTime),
              (std::vector<std::string>{"2024-01-05T08%3A00%3A00", "2024-03-02T11%3A22%3A33"}));
}

TEST_F(CycleTest, DebugTraceGoesToTheLogOnlyWhileDebugIsOn) {
    Settings("DEBUG=1\n");
    core.LoadSettings();
    core.SetUpLog();
    core.DebugTrace("hello", "world");
    // A line is the text, a space, the extra text, a space and the line end. A null extra text is
    // written as nothing, which leaves the two spaces side by side.
    core.DebugTrace("no extra", nullptr);
    Settings("DEBUG=0\n");
    core.LoadSettings();
    // Loading the settings again is what turns the trace off; the log stays set up.
    core.DebugTrace("hidden", "entry");
    std::string log = Log();
    EXPECT_NE(log.find("hello world \n"), std::string::npos);
    EXPECT_NE(log.find("no extra  \n"), std::string::npos);
    EXPECT_EQ(log.find("hidden"), std::string::npos);
    // The new log path itself went into the first file, then the day's file took over.
    EXPECT_NE(ReadAll(g_logFile.LogFile()).find("FaxtoPrint\t"), std::string::npos);
    // The day's log is named by month, day and year, so 5 January 2024 gives 01052024.log.
    EXPECT_EQ(g_logFile.LogFile(), dir / "logs/" + std::string("01052024.log"));
}

}  // namespace

namespace {

// Thrown from inside a cycle to stop the run where a SIGKILL would.
struct Killed {};

// DuringSend: lp dies while it still sends the document, so nothing prints.
enum class KillAt { None, BeforeSubmit, DuringSend, AfterSubmit, AtAcknowledgement };

// One run of ZeltoSRV on a machine whose folders outlive it.
struct SrvRun {
    // The globals, the ledger and the core are new for each run, as after a real restart; the
    // folders, service, clock and paper come from outside. The comma expression makes the data
    // folder before the ledger gets its path, as initializers run before the constructor's body.
    SrvRun(const TempDir& dir, FakeService& service, FakeClock& clock, std::vector<std::string>& printedLog)
        : ledger((std::filesystem::create_directories(dir / "data"), dir / "data/Zelto")),
          core(g, service, ledger, clock) {
        core.SetApiBase(kBase);
        core.SetDownloadFolder(dir / "data/Files/");
        core.debugOut = [](std::string_view) {};
        ledger.trace = [](std::string_view) {};
        core.runProgram = [this, &printedLog](const std::vector<std::string>& argv, const std::string& receipt) {
            // Both kills come before the paper log grows, so in neither case was anything printed.
            // They differ only in what the print system says about the job afterwards.
            if (killAt == KillAt::BeforeSubmit || killAt == KillAt::DuringSend) throw Killed{};
            // This line is the moment of printing. The receipt is written after it, and the
            // AfterSubmit kill comes after both, so lpAnswers decides whether the next run finds a
            // receipt.
            printedLog.push_back(ReadAll(argv[1].substr(3, argv[1].size() - 4)));
            // lp's answer once the print system has the whole job.
            if (lpAnswers) WriteAll(receipt, "request id is Office-Laser-12 (1 file(s))\n");
            if (killAt == KillAt::AfterSubmit) throw Killed{};
            return ProgramOutcome{true, 0, {}};
        };
        core.findPrintJob = [this](const std::string& title) {
            askedTitles.push_back(title);
            // An empty list answers Unknown. Further down an answer is dropped only while another
            // one follows it, so a list of one serves any number of questions.
            JobRecord answer = printSystem.empty() ? JobRecord::Unknown : printSystem.front();
            if (printSystem.size() > 1) printSystem.erase(printSystem.begin());
            return answer;
        };
        core.cancelIncompleteJobs = [this](const std::string& title) {
            canceledTitles.push_back(title);
            return true;
        };
        core.InitPaths(dir / "install/");
    }
    ~SrvRun() { g_logFile.SetLogFile(""); }

    ZeltoSrvGlobals g;
    CFaxLedger ledger;
    CFaxToPrint core;
    KillAt killAt = KillAt::None;
    bool lpAnswers = true;
    // What the print system says of a job, one answer per question; the last one stays.
    std::vector<JobRecord> printSystem = {JobRecord::Unknown};
    // The titles in the order they came, so that a test can count the questions and compare them
    // with the cancellations.
    std::vector<std::string> askedTitles, canceledTitles;
};

class KillingService : public FakeService {
public:
    int Put(const std::string& url) override {
        if (killOnAck) {
            // Switched off before the throw, so that the next run can acknowledge.
            // FakeService::Put is not reached, so the attempt is not in `puts` and Acked stays
            // false.
            killOnAck = false;  // dies before the request leaves
            throw Killed{};
        }
        return FakeService::Put(url);
    }
    bool killOnAck = false;
};

// What outlives a run: the folders, the service, the clock and the paper.
struct Machine {
    explicit Machine(std::vector<FakeService::Fax> faxes) {
        std::filesystem::create_directories(dir / "install");
        WriteAll(dir / "install/Settings.ini", "[Settings]\nCOUNT=1\n" + CycleTestItem("tok", "6171"));
        service.inbox["tok"] = std::move(faxes);
    }
    // The tests unpack a Machine with a structured binding, which goes by position: a change in
    // the order of these members would change what each name there refers to.
    TempDir dir;
    FakeClock clock;
    KillingService service;
    std::vector<std::string> printed;
};

size_t PdfFiles(const std::string& folder) {
    size_t n = 0;
    // The error code makes a missing folder an empty walk, which counts as 0. A receipt ends in
    // .job and is not counted.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.path().extension() == ".pdf") ++n;
    return n;
}

}  // namespace

// Each case kills the first run at one point and then lets a second run find out from receipt,
// ledger or print system whether fax 5 came out. In the end each fax must have been printed
// exactly once.
TEST(ExactlyOnce, RestartAfterAKillNeitherReprintsNorLoses) {
    using R = JobRecord;
    struct Case {
        const char* name;
        KillAt killAt;
        bool lpAnswered;                     // lp's answer naming the job reached its file
        std::vector<JobRecord> printSystem;  // what the print system says of the job on restart
        // 0 where lp's answer or the ledger's mark already settles the matter. Otherwise one
        // question per cycle until the print system gives a definite answer, which makes 3 in the
        // last case.
        size_t titlesAsked;
        // 1 only where lp left a job without its document, which would otherwise stay in the queue
        // beside the new print.
        size_t canceled;
    };
    const Case cases[] = {
        {"killed after download, before Prindle submitted", KillAt::BeforeSubmit, false, {R::NotPrinted}, 1, 0},
        {"killed while lp sent the document", KillAt::DuringSend, false, {R::Incomplete}, 1, 1},
        {"killed while Prindle ran, job submitted", KillAt::AfterSubmit, false, {R::Printed}, 1, 0},
        // lp named the job: the print system had all of it, listed or not, reachable or not.
        {"killed after lp reported the job, print system forgot it", KillAt::AfterSubmit, true, {R::NotPrinted}, 0, 0},
        {"killed after lp reported the job, print system silent", KillAt::AfterSubmit, true, {R::Unknown}, 0, 0},
        {"killed after the mark, before the acknowledgement", KillAt::AtAcknowledgement, false, {R::Unknown}, 0, 0},
        // Nothing new is printed while the print system cannot answer.
        {"killed while Prindle ran, print system silent, then back",
         KillAt::AfterSubmit,
         false,
         {R::Unknown, R::Unknown, R::Printed},
         3,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m({{"5", "6171", 1, "%PDF-five"}, {"6", "6171", 1, "%PDF-six"}});
        auto& [dir, clock, service, printed] = m;
        {
            // The inner block ends the first run, so its ledger is gone before the second run
            // opens the same file.
            SrvRun first(dir, service, clock, printed);
            // The kill at the acknowledgement is thrown by the service and not by the start of
            // Prindle, so the run itself goes through unharmed.
            first.killAt = c.killAt == KillAt::AtAcknowledgement ? KillAt::None : c.killAt;
            first.lpAnswers = c.lpAnswered;
            service.killOnAck = c.killAt == KillAt::AtAcknowledgement;
            EXPECT_THROW(first.core.CheckForPrint(), Killed);
        }
        EXPECT_FALSE(service.Acked("5"));
        const size_t printedBefore = printed.size();

        // Downloads of the second run get a later time in their names and cannot be confused with
        // those the killed run left.
        clock.Set({2024, 1, 5, 9, 4, 0});
        SrvRun second(dir, service, clock, printed);
        second.printSystem = c.printSystem;
        // The answers before the last one are rounds of silence. For {Unknown, Unknown, Printed}
        // two cycles run here, and in neither may fax 5 or 6 be printed or acknowledged.
        for (size_t silent = 1; silent < c.printSystem.size(); ++silent) {
            second.core.CheckForPrint();
            EXPECT_EQ(printed.size(), printedBefore);
            EXPECT_FALSE(service.Acked("5"));
            EXPECT_FALSE(service.Acked("6"));
        }
        // At most two prints are still due, one per cycle; the third cycle shows that nothing more
        // comes out.
        for (int i = 0; i < 3; ++i) second.core.CheckForPrint();

        // Sorted, because only the contents count: a lost fax would make the list shorter, a
        // second copy longer.
        std::sort(printed.begin(), printed.end());
        EXPECT_EQ(printed, (std::vector<std::string>{"%PDF-five", "%PDF-six"}));
        EXPECT_TRUE(service.Acked("5"));
        EXPECT_TRUE(service.Acked("6"));
        EXPECT_TRUE(second.ledger.IsProcessed("TBtok", "5"));
        EXPECT_EQ(PdfFiles(dir / "data/Files"), 0u);                 // nothing left behind by the killed run
        EXPECT_TRUE(std::filesystem::is_empty(dir / "data/Files"));  // no receipt either
        auto handOffs = second.ledger.HandOffs();
        ASSERT_TRUE(handOffs.has_value());
        EXPECT_TRUE(handOffs->empty());
        // The print system is asked for the job by the downloaded file's name.
        EXPECT_EQ(second.askedTitles.size(), c.titlesAsked);
        for (const auto& t : second.askedTitles) EXPECT_EQ(t.rfind("ZeltoSpooler_", 0), 0u);
        EXPECT_EQ(second.canceledTitles.size(), c.canceled);
        if (c.canceled) {
            // The job canceled is the very one the print system was asked about.
            EXPECT_EQ(second.canceledTitles[0], second.askedTitles[0]);
        }
    }
}

TEST(ExactlyOnce, PrintWhoseMarkFailsIsHeldAndMarkedBeforeAnythingElse) {
    Machine m({{"5", "6171", 1, "%PDF-five"}, {"6", "6171", 1, "%PDF-six"}});
    auto& [dir, clock, service, printed] = m;
    SrvRun run(dir, service, clock, printed);
    // The print system would say "not printed": a held fax must not depend on it.
    run.printSystem = {JobRecord::NotPrinted};

    // The ledger refuses the mark while Prindle runs (its table taken away by another program).
    auto other = [&](const std::string& sql) {
        // A connection of its own, as another program would have; the run's ledger learns nothing
        // of the change.
        SqliteConnection con;
        con.Open(run.ledger.FileName());
        SqliteCommand(con, sql).ExecuteNonQuery();
    };
    run.core.runProgram = [&](const std::vector<std::string>& argv, const std::string&) {
        printed.push_back(ReadAll(argv[1].substr(3, argv[1].size() - 4)));
        // The table goes away after the paper is out and before the print can be marked, the one
        // moment at which a finished print cannot be recorded.
        other("alter table tbtok rename to aside;");
        return ProgramOutcome{true, 0, {}};
    };
    run.core.CheckForPrint();
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_FALSE(service.Acked("5"));  // not recorded, so not acknowledged

    // Still refused: nothing else is printed meanwhile, though the entry is still queried.
    clock.Set({2024, 1, 5, 9, 4, 0});
    run.core.CheckForPrint();
    // Fax 6 could be fetched and printed, but it waits: fax 5 has to be marked first, or a restart
    // now could print it a second time.
    EXPECT_EQ(printed.size(), 1u);
    EXPECT_FALSE(service.Acked("5"));
    EXPECT_EQ(service.GetsFor("tok"), 2);

    // The refused cycles may have made a new, empty table. It has to go before the old one, with
    // the row of fax 5, can take its name back.
    other("drop table if exists tbtok;");
    other("alter table aside rename to tbtok;");
    // Replaced by a plain print, as the earlier hook would rename the table again.
    run.core.runProgram = [&](const std::vector<std::string>& argv, const std::string&) {
        printed.push_back(ReadAll(argv[1].substr(3, argv[1].size() - 4)));
        return ProgramOutcome{true, 0, {}};
    };
    clock.Set({2024, 1, 5, 9, 5, 0});
    run.core.CheckForPrint();
    EXPECT_TRUE(service.Acked("5"));
    EXPECT_TRUE(run.ledger.IsProcessed("TBtok", "5"));
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[1], "%PDF-six");  // fax 5 was not printed again
    // The run saw Prindle succeed itself, so it holds the fax on its own knowledge and never asks
    // the print system.
    EXPECT_TRUE(run.askedTitles.empty());
    EXPECT_EQ(PdfFiles(dir / "data/Files"), 0u);
}

TEST(ExactlyOnce, LockedLedgerSkipsTheFaxInsteadOfPrintingItAgain) {
    Machine m({{"5", "6171", 1, "%PDF-five"}});
    auto& [dir, clock, service, printed] = m;
    // Failed acknowledgements keep fax 5 on the service's list, so each later cycle has to ask the
    // ledger whether it was printed already.
    service.failAcks = true;
    SrvRun run(dir, service, clock, printed);
    // Without a waiting time a locked ledger fails at once instead of holding up the test.
    run.ledger.SetBusyTimeoutMs(0);
    run.core.CheckForPrint();
    ASSERT_EQ(printed.size(), 1u);
    ASSERT_TRUE(run.ledger.IsProcessed("TBtok", "5"));

    // Another program holds the file while the next cycles run.
    SqliteConnection other;
    other.Open(run.ledger.FileName());
    SqliteCommand(other, "begin exclusive;").ExecuteNonQuery();
    // A ledger that cannot answer must be told apart from one that says "not processed"; taken for
    // the latter, fax 5 would be printed again.
    EXPECT_EQ(run.ledger.ProcessedState("TBtok", "5"), LedgerAnswer::Error);
    // Makes the next cycle open the file anew while the other program holds it.
    run.ledger.Close();
    clock.Set({2024, 1, 5, 9, 4, 0});
    run.core.CheckForPrint();
    EXPECT_EQ(printed.size(), 1u);
    SqliteCommand(other, "commit;").ExecuteNonQuery();

    service.failAcks = false;
    clock.Set({2024, 1, 5, 9, 5, 0});
    run.core.CheckForPrint();
    EXPECT_EQ(printed.size(), 1u);
    EXPECT_TRUE(service.Acked("5"));
}

TEST(ExactlyOnce, PrintSystemRecordDecidesWhetherTheHandOffHappened) {
    using platform::JobState;
    auto jobs = [](std::vector<std::pair<std::string, JobState>> list, bool opened = true) {
        platform::QueueJobs q;
        q.opened = opened;
        int id = 1;
        // These jobs give no reasons and -1 for their documents, so title and state decide alone.
        // A pending or held job counts as printed, because the print system already has it.
        for (auto& [title, state] : list) q.jobs.push_back({id++, "me", {}, title, 1, state, {}, -1});
        return q;
    };
    auto incoming = [](JobState state, std::vector<std::string> reasons, int documents) {
        platform::QueueJobs q;
        q.opened = true;
        // One job for the cases where the state is not enough. A held or pending job is incomplete
        // if its reasons name job-incoming or if it has 0 documents; a job in processing is not,
        // and a canceled one was not printed.
        q.jobs.push_back({7, "me", {}, "ZeltoSpooler_x.pdf", 0, state, std::move(reasons), documents});
        return q;
    };
    struct Case {
        const char* name;
        platform::QueueJobs jobs;
        JobRecord expected;
    };
    const Case cases[] = {
        {"completed", jobs({{"other.pdf", JobState::Completed}, {"ZeltoSpooler_x.pdf", JobState::Completed}}),
         JobRecord::Printed},
        {"still pending", jobs({{"ZeltoSpooler_x.pdf", JobState::Pending}}), JobRecord::Printed},
        {"held", jobs({{"ZeltoSpooler_x.pdf", JobState::Held}}), JobRecord::Printed},
        {"canceled only", jobs({{"ZeltoSpooler_x.pdf", JobState::Canceled}}), JobRecord::NotPrinted},
        {"aborted, then printed",
         jobs({{"ZeltoSpooler_x.pdf", JobState::Aborted}, {"ZeltoSpooler_x.pdf", JobState::Processing}}),
         JobRecord::Printed},
        {"other titles only", jobs({{"ZeltoSpooler_y.pdf", JobState::Completed}}), JobRecord::NotPrinted},
        {"print system unreachable", jobs({}, false), JobRecord::Unknown},
        // lp died while it sent the document: the job waits for a document that never comes.
        {"held, still incoming", incoming(JobState::Held, {"job-incoming"}, -1), JobRecord::Incomplete},
        {"held without a document", incoming(JobState::Held, {"job-hold-until-specified"}, 0), JobRecord::Incomplete},
        {"pending, incoming", incoming(JobState::Pending, {"job-incoming"}, 0), JobRecord::Incomplete},
        {"held with its document", incoming(JobState::Held, {"job-hold-until-specified"}, 1), JobRecord::Printed},
        {"processing without a count", incoming(JobState::Processing, {"job-printing"}, 0), JobRecord::Printed},
        {"incomplete beside a whole one",
         [&] {
             auto q = incoming(JobState::Held, {"job-incoming"}, 0);
             // A second job of the same title that is whole. It outweighs the incomplete one, as
             // the fax did come out.
             q.jobs.push_back({9, "me", {}, "ZeltoSpooler_x.pdf", 1, JobState::Completed, {}, 1});
             return q;
         }(),
         JobRecord::Printed},
        {"incomplete, then canceled", incoming(JobState::Canceled, {"job-incoming"}, 0), JobRecord::NotPrinted},
    };
    for (const auto& c : cases) EXPECT_EQ(JobRecordFor(c.jobs, "ZeltoSpooler_x.pdf"), c.expected) << c.name;
}

TEST_F(CycleTest, EveryAnswerIsBounded) {
    Settings("COUNT=1\n" + Item(0, "tok", "6171", "P", "1"));
    service.inbox["tok"] = {{"5", "6171", 1}};
    core.CheckForPrint();
    ASSERT_EQ(service.gets.size(), 2u);
    EXPECT_NE(service.gets[1].url.find("/Document?"), std::string::npos);
    using Bound = std::pair<uint64_t, long>;
    // Each request adds one entry to `gets` and one to `limits`, so equal positions belong
    // together: 0 is the query, 1 the document.
    EXPECT_EQ(service.limits[0], Bound(kMaxQueryAnswerBytes, kQueryAnswerSeconds));
    EXPECT_EQ(service.limits[1], Bound(kMaxDocumentAnswerBytes, kDocumentAnswerSeconds));
}

// After a printed fax the next cycle may start at once while faxes may be waiting:
// those of the entry after the printed one, or entries not yet asked.
TEST_F(CycleTest, PrintedFaxWithMoreWaitingAsksForTheNextCycleAtOnce) {
    Settings("COUNT=2\n" + Item(0, "tok-one", "6171", "P", "1") + Item(1, "tok-two", "6172", "P", "1"));
    service.inbox["tok-one"] = {{"101", "6171", 1}, {"102", "6171", 1}};
    service.inbox["tok-two"] = {{"201", "6172", 1}};
    // After 101 fax 102 still waits, and after 102 the second entry has not been asked yet. After
    // 201 nothing is left, and the fourth cycle prints nothing, so neither asks for another one at
    // once.
    const bool expected[] = {true, true, false, false};  // the last fax of the last entry, then idle
    for (size_t cycle = 0; cycle < std::size(expected); ++cycle) {
        core.CheckForPrint();
        EXPECT_EQ(printed.size(), std::min<size_t>(cycle + 1, 3)) << "cycle " << cycle;
        EXPECT_EQ(core.PrintedWithMoreWaiting(), expected[cycle]) << "cycle " << cycle;
    }
}

TEST_F(CycleTest, FaxThatDidNotPrintLeavesTheNextCycleToTheTimer) {
    Settings("COUNT=1\n" + Item(0, "tok", "6171", "P", "1"));
    service.inbox["tok"] = {{"1", "6171", 1}, {"2", "6171", 1}};
    prindleExit = 1;
    core.CheckForPrint();
    EXPECT_EQ(printed.size(), 2u);  // both tried, neither printed
    // Faxes are waiting, but starting again at once would only repeat the failure without a pause.
    EXPECT_FALSE(core.PrintedWithMoreWaiting());
}

// A document answer past the bound is retried every cycle (the bound may be raised),
// but the user hears of it once, even with the new-fax popup off: the fax will not
// come out by itself. MAXFAXANSWERMB sets the bound in MiB.
TEST_F(CycleTest, FaxTooLargeIsToldOnceAndTheBoundIsASetting) {
    const std::string item = Item(0, "tok", "6171", "P", "1");
    // 1048576 bytes become 1398104 characters of Base64, which is over a bound of 1 MiB and under
    // one of 2 MiB.
    service.inbox["tok"] = {{"9", "6171", 1, LargePdf(1 << 20)}};  // its answer is 1.33 MiB
    Settings("NOTIFY=0\nMAXFAXANSWERMB=1\nCOUNT=1\n" + item);
    core.CheckForPrint();
    // The second cycle meets the same oversized answer and must not add a second message.
    core.CheckForPrint();
    EXPECT_TRUE(printed.empty());
    EXPECT_EQ(popups, std::vector<std::string>{"Fax 9 is too large to be printed"});
    EXPECT_FALSE(service.Acked("9"));
    EXPECT_EQ(FilesWaiting(), 0u);
    // The setting is turned into bytes by a shift of 20 bits, and that number is what the
    // transport is given.
    EXPECT_EQ(service.limits.back().first, 1ull << 20);

    Settings("MAXFAXANSWERMB=2\nCOUNT=1\n" + item);
    core.CheckForPrint();
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].content, service.inbox["tok"][0].pdf);
    EXPECT_EQ(popups.back(), "New Fax on:6171 - Printing");
}

TEST_F(CycleTest, DocumentBoundFallsBackToItsDefault) {
    // Missing, empty, zero, negative and non-numeric values all give the default. 2048 MiB are
    // 2147483648 bytes, one more than a signed 32-bit number can hold, so the conversion must not
    // be done in int.
    const struct {
        const char* line;
        uint64_t bound;
    } cases[] = {
        {"", kMaxDocumentAnswerBytes},
        {"MAXFAXANSWERMB=\n", kMaxDocumentAnswerBytes},
        {"MAXFAXANSWERMB=0\n", kMaxDocumentAnswerBytes},
        {"MAXFAXANSWERMB=-3\n", kMaxDocumentAnswerBytes},
        {"MAXFAXANSWERMB=abc\n", kMaxDocumentAnswerBytes},
        {"MAXFAXANSWERMB=2048\n", 2048ull << 20},
    };
    for (const auto& c : cases) {
        Settings(c.line);
        core.LoadSettings();
        EXPECT_EQ(g.g_nMaxDocumentAnswerBytes, c.bound) << c.line;
    }
}

// Kept faxes and the received journal.

namespace {

// Sorted, as a directory lists its entries in no fixed order. A missing folder gives an empty
// list.
std::vector<std::string> KeptFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The mask takes off the file type and leaves the permission bits. A link is not followed, and 0
// stands for a path that cannot be looked up.
unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

TEST(KeptFaxName, DateTimeAndTheNumbersDigitsOnly) {
    const struct {
        const char* number;
        const char* name;
    } cases[] = {
        {"61730001234", "2026-12-14 09.31.05 +61730001234"},
        {"+61 7 3000 1234", "2026-12-14 09.31.05 +61730001234"},
        {"../../etc/6171", "2026-12-14 09.31.05 +6171"},  // the service's text never makes a path
        {"", "2026-12-14 09.31.05 unknown"},
        {"anonymous", "2026-12-14 09.31.05 unknown"},
    };
    // The colons of the time become dots, and everything but digits leaves the number, so
    // "../../etc/6171" keeps only 6171. If no digit is left, the name says "unknown".
    for (const auto& c : cases) EXPECT_EQ(KeptFaxBaseName("2026-12-14 09:31:05", c.number), c.name) << c.number;
}

class KeptFaxTest : public CycleTest {
protected:
    // Runs after the CycleTest constructor, so the hooks set there stay in place and these are
    // added to them.
    KeptFaxTest() {
        kept = dir / "user/Faxes/";
        core.recordReceived = [this](const ReceivedFax& fax) {
            journal.push_back(fax);
            // The fax is listed even when a failure is reported, so `journal` counts what was
            // offered. An empty text means that the entry was written.
            return journalFailure;
        };
        // A kept fax is announced through this hook together with its file, in place of
        // showMessage, so a test looks for a notice in one list or the other.
        core.showKeptNotice = [this](const std::string& text, const std::string& path) {
            keptNotices.push_back({text, path});
        };
    }
    void KeepSettings(const std::string& folder, const std::string& items) {
        Settings("KEEPFAXES=1\nKEEPFAXFOLDER=" + folder + "\nCOUNT=1\n" + items);
    }
    size_t LogCount(const std::string& text) const {
        const std::string log = Log();
        size_t n = 0;
        // The search goes on one character after each hit, which also ends the loop once no
        // further hit is left.
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }

    std::string kept;
    std::vector<ReceivedFax> journal;
    std::string journalFailure;
    std::vector<std::pair<std::string, std::string>> keptNotices;
};

TEST_F(KeptFaxTest, KeptPrivateNamedAndOnDiskBeforePrintAndAcknowledgement) {
    KeepSettings(kept, Item(0, "tok", "61730001234", "Office Laser", "1"));
    service.inbox["tok"] = {{"5", "61730001234", 2, "%PDF-1.4 kept fax"}};
    clock.Set({2026, 12, 14, 9, 31, 5, 0});
    const std::string name = kept + "2026-12-14 09.31.05 +61730001234.pdf";
    std::string seenAtPrint;
    // No real count of acknowledgements here, so the 0 expected below also proves that the hook
    // ran.
    size_t acksAtPrint = 99;
    core.runProgram = [&](const std::vector<std::string>& argv, const std::string&) {
        seenAtPrint = ReadAll(name);
        acksAtPrint = service.puts.size();
        printed.push_back({argv, ReadAll(argv[1].substr(3, argv[1].size() - 4)), ""});
        return ProgramOutcome{true, 0, {}};
    };
    core.CheckForPrint();

    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(seenAtPrint, "%PDF-1.4 kept fax");  // whole on disk when Prindle started
    EXPECT_EQ(acksAtPrint, 0u);                   // and before the acknowledgement
    EXPECT_TRUE(service.Acked("5"));
    EXPECT_EQ(KeptFiles(kept), std::vector<std::string>{"2026-12-14 09.31.05 +61730001234.pdf"});
    EXPECT_EQ(ModeOf(name), 0600u);
    EXPECT_EQ(ModeOf(dir / "user/Faxes"), 0700u);  // made by us
    EXPECT_EQ(FilesWaiting(), 0u);                 // the download itself goes as before
    EXPECT_TRUE(popups.empty());
    ASSERT_EQ(keptNotices.size(), 1u);
    EXPECT_EQ(keptNotices[0].first, "New Fax on:61730001234 - Printing");
    EXPECT_EQ(keptNotices[0].second, name);

    ASSERT_EQ(journal.size(), 1u);
    // The journal keeps the colons of the time while the file's name has dots; both come from the
    // same clock reading.
    EXPECT_EQ(journal[0].time, "2026-12-14 09:31:05");
    EXPECT_EQ(journal[0].faxId, "5");
    EXPECT_EQ(journal[0].number, "61730001234");
    EXPECT_EQ(journal[0].printer, "Office Laser");
    EXPECT_TRUE(journal[0].printed);
    EXPECT_EQ(journal[0].keptPath, name);
}

TEST_F(KeptFaxTest, SecondFaxInTheSameSecondGetsANumberAndAChosenFolderIsUsedAsItIs) {
    std::filesystem::create_directories(kept);
    // Unlike the 0700 of a folder the service makes itself, so a changed mode would show.
    std::filesystem::permissions(kept, std::filesystem::perms(0755));
    KeepSettings(kept.substr(0, kept.size() - 1), Item(0, "tok", "6171", "P", "1"));  // without the slash
    service.inbox["tok"] = {{"5", "6171", 1, "%PDF-five"}, {"6", "6171", 1, "%PDF-six"}};
    core.CheckForPrint();
    core.CheckForPrint();
    // The clock stands still over both cycles, so both faxes get the same base name and the second
    // has to take " (2)". The path also shows that the missing slash was added.
    const std::string base = kept + KeptFaxBaseName("2024-01-05 09:03:07", "6171");
    EXPECT_EQ(ReadAll(base + ".pdf"), "%PDF-five");
    EXPECT_EQ(ReadAll(base + " (2).pdf"), "%PDF-six");
    EXPECT_EQ(ModeOf(base + " (2).pdf"), 0600u);
    EXPECT_EQ(ModeOf(kept), 0755u);  // the user's folder keeps its own mode
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[1].keptPath, base + " (2).pdf");
}

// A folder that cannot be used holds every fax at the service: nothing printed,
// marked or acknowledged, told once; once the folder is fixed each fax goes through once.
TEST_F(KeptFaxTest, RefusedFolderHoldsTheFaxUntilItCanBeKept) {
    WriteAll(dir / "user/notafolder", "x");
    const struct {
        const char* name;
        std::string folder;
    } cases[] = {
        {"a file", dir / "user/notafolder"},
        {"below a file", dir / "user/notafolder/Faxes"},
        {"not a full path", "Faxes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case its own account, so its ledger table starts empty.
        const std::string token = "tok" + std::string(1, char('a' + (&c - cases)));
        service.inbox.clear();
        service.puts.clear();
        printed.clear();
        popups.clear();
        journal.clear();
        KeepSettings(c.folder, Item(0, token, "6171", "P", "1"));
        service.inbox[token] = {{"5", "6171", 1, "%PDF-five"}};
        // The log grows from case to case, so only the increase is checked.
        const size_t logBefore = LogCount("Could not keep the received fax as a PDF file");
        // Three cycles with the same refusal have to give one line in the log and one message.
        for (int i = 0; i < 3; ++i) core.CheckForPrint();
        EXPECT_TRUE(printed.empty());
        EXPECT_TRUE(service.puts.empty());
        EXPECT_FALSE(ledger.IsProcessed("TB" + token, "5"));
        EXPECT_TRUE(journal.empty());
        // The download does not wait either: the fax is still at the service and is fetched again
        // in the next cycle.
        EXPECT_EQ(FilesWaiting(), 0u);
        EXPECT_EQ(LogCount("Could not keep the received fax as a PDF file"), logBefore + 1);
        ASSERT_EQ(popups.size(), 1u);
        EXPECT_EQ(popups[0].rfind("Received faxes cannot be kept as PDF files: ", 0), 0u);

        KeepSettings(kept, Item(0, token, "6171", "P", "1"));
        // The first of these two cycles keeps, prints and acknowledges the fax; the second shows
        // that it does not come back.
        core.CheckForPrint();
        core.CheckForPrint();
        ASSERT_EQ(printed.size(), 1u);
        EXPECT_EQ(service.puts.size(), 1u);
        EXPECT_TRUE(service.Acked("5"));
        EXPECT_EQ(journal.size(), 1u);
        // The next case uses the same folder and the same clock reading, so a file left here would
        // change the name of its copy.
        std::filesystem::remove_all(kept);
    }
}

// A disk that is full: a small file system of its own for the kept folder (needs root
// to mount; skipped otherwise). Nothing half-written stays behind.
TEST_F(KeptFaxTest, FullDiskHoldsTheFaxUnacknowledgedThenKeepsItOnce) {
    std::filesystem::create_directories(kept);
    // 64 KiB cannot hold the fax of 200000 bytes; the 1 MiB it is enlarged to later can.
    const std::string options = "size=64k,mode=0700,uid=" + std::to_string(geteuid());
    if (geteuid() != 0 ||
        std::system(("mount -t tmpfs -o " + options + " zelto-test '" + kept + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "a small file system cannot be mounted here (not root)";
    // Unmounts in its destructor, so that a failed ASSERT, which returns from the test at once,
    // does not leave the file system mounted. As a local it goes before the fixture and its
    // folder.
    struct Unmount {
        std::string path;
        ~Unmount() { std::system(("umount '" + path + "'").c_str()); }
    } unmount{kept};

    KeepSettings(kept, Item(0, "tok", "6171", "P", "1"));
    const std::string pdf = LargePdf(200000);
    service.inbox["tok"] = {{"5", "6171", 1, pdf}};
    service.pieceBytes = 65536;
    for (int i = 0; i < 2; ++i) core.CheckForPrint();
    EXPECT_TRUE(printed.empty());
    EXPECT_TRUE(service.puts.empty());
    EXPECT_FALSE(ledger.IsProcessed("TBtok", "5"));
    // The part that still fitted on the disk was removed again.
    EXPECT_TRUE(KeptFiles(kept).empty());
    // Two failed cycles, but one line in the log and one message, as the reason stayed the same.
    EXPECT_EQ(LogCount("No space left on device"), 1u);
    EXPECT_EQ(popups.size(), 1u);

    // Enlarges the mounted file system in place, so the fault goes away without a change of
    // settings.
    ASSERT_EQ(std::system(("mount -o remount,size=1m '" + kept + "'").c_str()), 0);
    for (int i = 0; i < 2; ++i) core.CheckForPrint();
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].content, pdf);
    EXPECT_EQ(service.puts.size(), 1u);
    ASSERT_EQ(KeptFiles(kept).size(), 1u);
    EXPECT_EQ(ReadAll(kept + KeptFiles(kept)[0]), pdf);
    EXPECT_EQ(journal.size(), 1u);
}

TEST_F(KeptFaxTest, HistoryThatCannotBeWrittenIsLoggedOnceAndNeverStopsPrinting) {
    KeepSettings(kept, Item(0, "tok", "6171", "P", "1"));
    service.inbox["tok"] = {{"5", "6171", 1, "%PDF-five"}, {"6", "6171", 1, "%PDF-six"}};
    journalFailure = "database is locked";
    core.CheckForPrint();
    core.CheckForPrint();
    EXPECT_EQ(printed.size(), 2u);
    EXPECT_TRUE(service.Acked("5"));
    EXPECT_TRUE(service.Acked("6"));
    // An entry that failed is not offered again: two faxes, two attempts.
    EXPECT_EQ(journal.size(), 2u);  // both were offered
    EXPECT_EQ(LogCount("Received fax not added to the fax history: database is locked"), 1u);
}

// With the setting off nothing is kept anywhere and the notice is today's; the journal
// still names each fax, without a kept file.
TEST_F(KeptFaxTest, SettingOffKeepsNothingAndJournalsWithoutAFile) {
    // A folder is named but KEEPFAXES is absent, and the folder alone does not switch the keeping
    // on.
    Settings("KEEPFAXFOLDER=" + kept + "\nCOUNT=1\n" + Item(0, "tok", "61730001234", "P", "1"));
    service.inbox["tok"] = {
        {"\"a\x1b"
         "b\"",
         "61730001234", 1, "%PDF-five"}};
    core.CheckForPrint();
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(kept));
    EXPECT_TRUE(keptNotices.empty());
    EXPECT_EQ(popups, std::vector<std::string>{"New Fax on:61730001234 - Printing"});
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_TRUE(journal[0].keptPath.empty());
    // The journal gets the id as EscapeControls writes it, not with the raw control byte in it.
    EXPECT_EQ(journal[0].faxId, EscapeControls("\"a\x1b"
                                               "b\""));
}

// A run killed anywhere between keeping and acknowledging: the next run, a minute
// later, neither keeps a second copy nor journals the fax twice, and journals it with
// the file the first run kept.
TEST(ExactlyOnce, KeptFaxSurvivesARestartWithOneCopyAndOneJournalEntry) {
    using R = JobRecord;
    const struct {
        const char* name;
        KillAt killAt;
        bool lpAnswered;
        JobRecord printSystem;
    } cases[] = {
        {"killed before Prindle submitted", KillAt::BeforeSubmit, false, R::NotPrinted},
        {"killed after lp reported the job", KillAt::AfterSubmit, true, R::Unknown},
        {"killed while Prindle ran, job printed", KillAt::AfterSubmit, false, R::Printed},
        {"killed at the acknowledgement", KillAt::AtAcknowledgement, false, R::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m({{"5", "6171", 1, "%PDF-five"}});
        auto& [dir, clock, service, printed] = m;
        const std::string kept = dir / "kept/";
        // Replaces the settings written by the Machine's constructor with the same account plus a
        // kept folder.
        WriteAll(dir / "install/Settings.ini",
                 "[Settings]\nKEEPFAXES=1\nKEEPFAXFOLDER=" + kept + "\nCOUNT=1\n" + CycleTestItem("tok", "6171"));
        std::vector<ReceivedFax> journal;
        // Both runs use this one journal, so an entry made by the first and repeated by the second
        // would show as two.
        auto record = [&journal](const ReceivedFax& fax) {
            journal.push_back(fax);
            return std::string();
        };
        {
            SrvRun first(dir, service, clock, printed);
            first.core.recordReceived = record;
            first.killAt = c.killAt == KillAt::AtAcknowledgement ? KillAt::None : c.killAt;
            first.lpAnswers = c.lpAnswered;
            service.killOnAck = c.killAt == KillAt::AtAcknowledgement;
            EXPECT_THROW(first.core.CheckForPrint(), Killed);
        }
        // The copy exists in all cases, even where the run was killed before Prindle submitted
        // anything: keeping comes before printing.
        ASSERT_EQ(KeptFiles(kept).size(), 1u);
        const std::string first = kept + KeptFiles(kept)[0];

        // The later time matters for the copy too: if the second run kept the fax again, it would
        // be under another name and show up as an extra file.
        clock.Set({2024, 1, 5, 9, 4, 0});
        SrvRun second(dir, service, clock, printed);
        second.core.recordReceived = record;
        second.printSystem = {c.printSystem};
        for (int i = 0; i < 3; ++i) second.core.CheckForPrint();

        EXPECT_TRUE(service.Acked("5"));
        EXPECT_EQ(KeptFiles(kept), std::vector<std::string>{std::filesystem::path(first).filename().string()});
        EXPECT_EQ(ReadAll(first), "%PDF-five");
        // Whichever of the two runs wrote the entry, there is one in total.
        ASSERT_EQ(journal.size(), 1u);
        EXPECT_EQ(journal[0].faxId, "5");
        EXPECT_EQ(journal[0].number, "6171");
        EXPECT_EQ(journal[0].printer, "P");
        // The path is that of the first run's copy, so a second run that makes the entry has to
        // learn it from what the first one left behind.
        EXPECT_EQ(journal[0].keptPath, first);
    }
}
