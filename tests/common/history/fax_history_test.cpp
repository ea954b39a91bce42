/*
 * Runs FaxHistory on real SQLite files, with a fresh temporary directory for each test or case.
 * The tests add sent faxes, received faxes and book entries, then check order, search, completion
 * and recent numbers through the reading methods. Others cover the file itself: its access mode,
 * refusal of foreign content, and several connections or processes writing at once. Phone numbers
 * are matched by their digits, so differently spaced spellings of one number belong together.
 */
#include "common/history/fax_history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include "tests/support/temp_dir.h"

using namespace zelto;

namespace {

// The value for a missing file lies outside the 07777 mask, so it can't equal a real mode.
unsigned ModeOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return 0xFFFF;
    return st.st_mode & 07777;
}

// Pages, detail and source are fixed here, and the first store test expects exactly these values
// back. Change them in both places.
SentFax Sent(std::string time, std::string doc, std::vector<std::string> numbers, std::string subject = {},
             SentOutcome outcome = SentOutcome::Accepted) {
    SentFax f;
    f.time = std::move(time);
    f.documentName = std::move(doc);
    f.pages = 2;
    f.numbers = std::move(numbers);
    f.subject = std::move(subject);
    f.outcome = outcome;
    f.detail = "ref 1";
    f.source = "dialog";
    return f;
}

std::vector<std::string> Docs(const std::vector<SentFax>& faxes) {
    std::vector<std::string> out;
    for (const auto& f : faxes) out.push_back(f.documentName);
    return out;
}

// Runs SQL on a file with SQLite itself, as another program would.
void RunSql(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    // ASSERT needs a function that returns void, and on failure it leaves just this function, not
    // the calling test.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

}  // namespace

TEST(FaxHistoryStore, NewFileIsTheUsersOnlyAndKeepsWhatWasWritten) {
    TempDir dir;
    std::string file = dir / "History.db";
    {
        // The inner scope closes this connection before the file is opened again, so the later
        // checks read what was really stored.
        FaxHistory h(file);
        h.AddSent(Sent("2026-12-14 10:00:00", "Invoice.pdf", {"+49 30 1234"}, "Invoice 7"));
        EXPECT_EQ(ModeOf(file), 0600u);
        // SQLite normally deletes the -wal and -shm files when the last connection closes, so
        // their modes must be checked while h is still open.
        EXPECT_EQ(ModeOf(file + "-wal"), 0600u);
        EXPECT_EQ(ModeOf(file + "-shm"), 0600u);
    }
    FaxHistory again(file);
    auto sent = again.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].documentName, "Invoice.pdf");
    EXPECT_EQ(sent[0].numbers, std::vector<std::string>{"+49 30 1234"});
    EXPECT_EQ(sent[0].subject, "Invoice 7");
    EXPECT_EQ(sent[0].pages, 2);
    EXPECT_EQ(sent[0].outcome, SentOutcome::Accepted);
    EXPECT_EQ(sent[0].detail, "ref 1");
    EXPECT_EQ(sent[0].source, "dialog");
    EXPECT_EQ(sent[0].time, "2026-12-14 10:00:00");
    EXPECT_GT(sent[0].id, 0);
}

TEST(FaxHistoryStore, UnusableFileIsRefusedWithItsNameAndLeftAsItIs) {
    struct Case {
        const char* what;
        std::string content;  // written as bytes; empty: made by `sql`
        std::string sql;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"text file", "Name,Number\nAlice,123\n", "", "not a database"},
        {"other program's database", "", "create table notes(t text); insert into notes values('mine');",
         "another program"},
        {"newer fax history", "", "pragma application_id=1514559560; pragma user_version=99; create table x(a);",
         "newer version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string file = dir / "History.db";
        if (c.sql.empty())
            WriteAll(file, c.content);
        else
            RunSql(file, c.sql);
        // Taken after RunSql has closed its connection, so a later difference can only come from
        // the attempt to open the history.
        std::string before = ReadAll(file);
        try {
            FaxHistory h(file);
            ADD_FAILURE() << "opened";
        } catch (const HistoryError& e) {
            std::string message = e.what();
            EXPECT_NE(message.find(file), std::string::npos) << message;
            EXPECT_NE(message.find(c.says), std::string::npos) << message;
        }
        EXPECT_EQ(ReadAll(file), before);
    }
}

TEST(FaxHistoryStore, EmptyFileBecomesAHistory) {
    TempDir dir;
    std::string file = dir / "History.db";
    // SQLite takes a file of zero bytes as an empty database, so it is set up as a new history
    // instead of being refused like the text file.
    WriteAll(file, "");
    FaxHistory h(file);
    h.AddBookEntry({0, "Reception", "030 1"});
    EXPECT_EQ(h.Book().size(), 1u);
}

TEST(FaxHistoryStore, NewestFirstWithLimit) {
    TempDir dir;
    FaxHistory h(dir / "History.db");
    // Added out of time order, so that sorting by insertion alone would fail.
    h.AddSent(Sent("2026-12-14 10:00:00", "b", {"1"}));
    h.AddSent(Sent("2026-12-13 09:00:00", "a", {"1"}));
    h.AddSent(Sent("2026-12-15 08:00:00", "c", {"1"}));
    h.AddSent(Sent("2026-12-15 08:00:00", "d", {"1"}));  // same second: the later one first
    EXPECT_EQ(Docs(h.Sent()), (std::vector<std::string>{"d", "c", "b", "a"}));
    // The limit applies after sorting and keeps the newest: d and c out of four.
    EXPECT_EQ(Docs(h.Sent("", 2)), (std::vector<std::string>{"d", "c"}));
}

TEST(FaxHistoryStore, SearchFindsNumbersNamesSubjectsAndBookNames) {
    TempDir dir;
    FaxHistory h(dir / "History.db");
    // Written differently from the number of the first fax, but both have the digits 49305551000.
    // That match lets a search for the book name find the fax.
    h.AddBookEntry({0, "Smith Accountants", "+49 (30) 555-1000"});
    h.AddSent(Sent("2026-12-14 10:00:00", "Tax return 2026.pdf", {"+4930 5551000"}, "Year end"));
    h.AddSent(Sent("2026-12-14 11:00:00", "Zürich offer", {"+41 44 1234567", "+49 40 9999"}, "Quote"));
    h.AddSent(Sent("2026-12-14 12:00:00", "100% done", {"0800 111"}, "it's \"done\""));
    struct Case {
        std::string search;
        std::vector<std::string> docs;
    };
    // Results come newest first. "+49 30 555" is compared as 4930555, which starts 49305551000. A
    // percent sign is plain text here; as an SQL wildcard it would match all three faxes. All
    // three times contain 2026, yet that search finds one fax, so times are not searched.
    const std::vector<Case> cases = {
        {"", {"100% done", "Zürich offer", "Tax return 2026.pdf"}},
        {"tax RETURN", {"Tax return 2026.pdf"}},
        {"year END", {"Tax return 2026.pdf"}},
        {"acc", {"Tax return 2026.pdf"}},  // the book's name for the number
        {"+49 30 555", {"Tax return 2026.pdf"}},
        {"409999", {"Zürich offer"}},  // the second number of a fax
        {"ZÜR", {"Zürich offer"}},
        {"zürich", {"Zürich offer"}},
        {"2026", {"Tax return 2026.pdf"}},  // a document name, not a number
        {"%", {"100% done"}},
        {"\"done\"", {"100% done"}},
        {"'; drop table sent; --", {}},
        {"nowhere", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        EXPECT_EQ(Docs(h.Sent(c.search)), c.docs);
    }
    // The search text with the drop statement must have been treated as data: all three faxes are
    // still there.
    EXPECT_EQ(h.Sent().size(), 3u);
}

TEST(FaxHistoryStore, ReceivedJournal) {
    TempDir dir;
    FaxHistory h(dir / "History.db");
    h.AddReceived({0, "2026-12-14 09:00:00", "FAX-1", "+49 30 777", "Office Laser", true, ""});
    h.AddReceived({0, "2026-12-14 09:05:00", "FAX-2", "+49 30 778", "", false, "/home/u/Faxes/x.pdf"});
    // The fax from 09:05 comes before the one from 09:00, newest first as with sent faxes.
    auto all = h.Received();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].faxId, "FAX-2");
    EXPECT_FALSE(all[0].printed);
    EXPECT_EQ(all[0].keptPath, "/home/u/Faxes/x.pdf");
    EXPECT_EQ(all[1].printer, "Office Laser");
    EXPECT_TRUE(all[1].printed);
    EXPECT_EQ(all[1].number, "+49 30 777");
    // The digits of +49 30 777 are 4930777, which contain 30777; the other number ends in 778 and
    // stays out.
    ASSERT_EQ(h.Received("30777").size(), 1u);
    EXPECT_EQ(h.Received("30777")[0].faxId, "FAX-1");
    ASSERT_EQ(h.Received("fax-2").size(), 1u);
    EXPECT_EQ(h.Received("laser").size(), 1u);
}

TEST(FaxHistoryStore, BookEntriesAreAddedChangedAndRemoved) {
    TempDir dir;
    FaxHistory h(dir / "History.db");
    // The id in the argument is 0; the returned id is the one needed to change or remove the entry
    // later.
    int64_t b = h.AddBookEntry({0, "reception", "1"});
    int64_t a = h.AddBookEntry({0, "Accounts", "2"});
    h.AddBookEntry({0, "O'Brien; \"Legal\"", "3"});
    auto book = h.Book();
    ASSERT_EQ(book.size(), 3u);
    // Sorted by name, not by order of adding: "Accounts" was added second.
    EXPECT_EQ(book[0].name, "Accounts");
    EXPECT_EQ(book[0].id, a);
    EXPECT_EQ(book[1].name, "O'Brien; \"Legal\"");
    EXPECT_EQ(book[2].name, "reception");
    h.UpdateBookEntry({b, "Front desk", "+49 1"});
    h.RemoveBookEntry(a);
    book = h.Book();
    ASSERT_EQ(book.size(), 2u);
    // The renamed entry keeps its id b but moves to the front, as the book is sorted by the new
    // name.
    EXPECT_EQ(book[0].name, "Front desk");
    EXPECT_EQ(book[0].number, "+49 1");
    EXPECT_EQ(book[0].id, b);
}

TEST(FaxHistoryStore, RecentNumbersAreDistinctMostRecentFirst) {
    TempDir dir;
    FaxHistory h(dir / "History.db");
    h.AddSent(Sent("2026-12-14 10:00:00", "a", {"+49 30 1", "040 2"}));
    h.AddSent(Sent("2026-12-14 11:00:00", "b", {"0303"}));
    h.AddSent(Sent("2026-12-14 12:00:00", "c", {"+4930 1"}, "", SentOutcome::Failed));
    // "+4930 1" and "+49 30 1" share the digits 49301, so they appear once, in the newest
    // spelling. A failed fax counts as recent too.
    EXPECT_EQ(h.RecentNumbers(), (std::vector<std::string>{"+4930 1", "0303", "040 2"}));
    EXPECT_EQ(h.RecentNumbers(2), (std::vector<std::string>{"+4930 1", "0303"}));
}

TEST(FaxHistoryStore, CompletionFromBookThenRecentNumbers) {
    TempDir dir;
    FaxHistory h(dir / "History.db");
    h.AddBookEntry({0, "Smith Accountants", "+49 30 1000"});
    h.AddBookEntry({0, "Accounts", "030 2000"});
    h.AddBookEntry({0, "Baccarat Club", "030 3000"});
    h.AddBookEntry({0, "Zürich Office", "+41 44 1"});
    h.AddBookEntry({0, "Ärzte-Zentrum", "+49 89 5"});
    h.AddSent(Sent("2026-12-14 10:00:00", "x", {"+49 30 9999", "030 2000"}));
    h.AddSent(Sent("2026-12-14 11:00:00", "y", {"+49 30 1000"}));
    // Flattens each suggestion to "text|number", with "|b" added if it came from the book.
    auto texts = [&](std::string_view typed, size_t limit = 10) {
        std::vector<std::string> out;
        for (const auto& c : h.Complete(typed, limit))
            out.push_back(c.text + "|" + c.number + (c.fromBook ? "|b" : ""));
        return out;
    };
    struct Case {
        std::string typed;
        size_t limit;
        std::vector<std::string> expected;
    };
    // A name matches at the start of any of its words, and a hyphen also begins a word, so "acc"
    // finds Smith Accountants but not Baccarat Club. With "fax; 030", just the part after the
    // semicolon is completed. Empty input offers recent numbers alone, without book names, even
    // for numbers that are in the book.
    const std::vector<Case> cases = {
        {"acc", 10, {"Accounts (030 2000)|030 2000|b", "Smith Accountants (+49 30 1000)|+49 30 1000|b"}},
        {"ACC", 10, {"Accounts (030 2000)|030 2000|b", "Smith Accountants (+49 30 1000)|+49 30 1000|b"}},
        {"ccount", 10, {}},  // not the start of a word
        {"zür", 10, {"Zürich Office (+41 44 1)|+41 44 1|b"}},
        {"ZÜR", 10, {"Zürich Office (+41 44 1)|+41 44 1|b"}},
        {"zentrum", 10, {"Ärzte-Zentrum (+49 89 5)|+49 89 5|b"}},
        {"är", 10, {"Ärzte-Zentrum (+49 89 5)|+49 89 5|b"}},
        // book by number prefix, then recent numbers, the book's number not twice
        {"+49 30", 10, {"Smith Accountants (+49 30 1000)|+49 30 1000|b", "+49 30 9999|+49 30 9999"}},
        {"4930", 1, {"Smith Accountants (+49 30 1000)|+49 30 1000|b"}},
        {"fax; 030", 10, {"Accounts (030 2000)|030 2000|b", "Baccarat Club (030 3000)|030 3000|b"}},
        {"", 10, {"+49 30 1000|+49 30 1000", "+49 30 9999|+49 30 9999", "030 2000|030 2000"}},
        {"nobody", 10, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(texts(c.typed, c.limit), c.expected);
    }
}

TEST(FaxHistoryStore, ChangeCountSeesOtherConnectionsCommits) {
    TempDir dir;
    FaxHistory window(dir / "History.db");
    FaxHistory other(dir / "History.db");
    // Only equality of counts is tested, not their size: the value must hold still without writes
    // and differ after a commit by either connection.
    int64_t start = window.ChangeCount();
    EXPECT_EQ(window.ChangeCount(), start);
    other.AddSent(Sent("2026-12-14 10:00:00", "a", {"1"}));
    int64_t afterOther = window.ChangeCount();
    EXPECT_NE(afterOther, start);
    window.AddBookEntry({0, "A", "1"});
    EXPECT_NE(window.ChangeCount(), afterOther);
}

TEST(FaxHistoryStore, WritersInSeveralProcessesLoseNothing) {
    TempDir dir;
    std::string file = dir / "History.db";
    constexpr int kProcesses = 3;
    constexpr int kEach = 40;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        // Forks before this test opens any FaxHistory, since an SQLite connection must not be
        // carried into a child process. Each child opens its own.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            // An exception must not escape into the child's copy of the test runner; it becomes
            // exit status 1 for the parent.
            try {
                FaxHistory h(file);
                for (int i = 0; i < kEach; ++i) {
                    // The numbers are distinct across processes: process 2 writes 2000 to 2039. A
                    // lost fax would therefore also show in the count of recent numbers.
                    h.AddSent(Sent("2026-12-14 10:00:00", "p" + std::to_string(p), {std::to_string(p * 1000 + i)}));
                    h.AddBookEntry({0, "n" + std::to_string(p), "1"});
                }
            } catch (const std::exception& e) {
                fprintf(stderr, "writer %d: %s\n", p, e.what());
                failures = 1;
            }
            // Ends the child at once, without running destructors or the remaining tests a second
            // time.
            _exit(failures);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The exit status means something only after a normal exit, so WIFEXITED is tested first;
        // a crashed child fails as well.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    FaxHistory h(file);
    EXPECT_EQ(h.Sent().size(), static_cast<size_t>(kProcesses * kEach));
    // Each process adds the same name and number 40 times, so 120 entries also show that
    // duplicates are kept.
    EXPECT_EQ(h.Book().size(), static_cast<size_t>(kProcesses * kEach));
    // A limit of 0 means no limit here, as all 120 numbers are expected.
    EXPECT_EQ(h.RecentNumbers(0).size(), static_cast<size_t>(kProcesses * kEach));
}
