/*
 * Checks a fax ledger kept in an SQLite file against real files in a temporary folder. The fixture
 * hands a folder path to the ledger, the tests drive its calls, and a separate connection then
 * reads the file, so stored content is judged independently of the ledger's own answers. The calls
 * report failure through return values and a last-error text instead of exceptions, and much of
 * the checking is about telling those values apart. The remaining tests cover locking, tables left
 * by older runs, odd table names and folders that cannot be used.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "ZeltoSRV/ledger/fax_ledger.h"
#include "temp_dir.h"

using namespace zelto;
using namespace zelto::srv;

namespace {

class LedgerTest : public ::testing::Test {
protected:
    LedgerTest() : ledger(dir / "Zelto") {
        // The view is copied into an owned string, so the collected text stays valid after the
        // callback returns.
        ledger.trace = [this](std::string_view t) { traces.emplace_back(t); };
    }

    // Reads the file with its own connection, as a second program would.
    std::vector<std::string> Query(const std::string& sql) {
        SqliteConnection con;
        con.Open(ledger.FileName());
        SqliteCommand cmd(con, sql);
        std::vector<std::string> rows;
        while (cmd.Read()) {
            std::string row;
            // Columns are joined with a bar and no trailing one, so a whole row compares as one
            // string, such as "57|2024-01-05 09:00:00|1".
            for (int c = 0; c < cmd.ColumnCount(); ++c) row += (c ? "|" : "") + cmd.ColumnText(c);
            rows.push_back(row);
        }
        return rows;
    }

    // Returning a set makes the comparison independent of the order in which sqlite_master lists
    // its rows. The type filter keeps indexes out.
    std::set<std::string> Tables() {
        auto rows = Query("select name from sqlite_master where type='table'");
        return {rows.begin(), rows.end()};
    }

    // Must stay declared before the ledger: members are initialized in declaration order and the
    // ledger's path is built from this one. It is also destroyed after the ledger, in reverse
    // order.
    TempDir dir;
    CFaxLedger ledger;
    std::vector<std::string> traces;
};

TEST_F(LedgerTest, FirstUseMakesFoldersFileAndTable) {
    // Constructing the ledger in the fixture has touched nothing on disk; the first call below
    // does.
    ASSERT_FALSE(std::filesystem::exists(dir / "Zelto"));
    // The result separates three cases: 2 when the table was created, 1 when it already existed,
    // and 0 or less on failure. The repeated call below therefore gives 1.
    EXPECT_EQ(ledger.CreateTableIfMissing("TBabc123"), 2);
    EXPECT_TRUE(std::filesystem::exists(dir / "Zelto/Database/Zelto.db"));
    EXPECT_EQ(ledger.FileName(), dir / "Zelto/Database/Zelto.db");
    EXPECT_EQ(ledger.CreateTableIfMissing("TBabc123"), 1);
    EXPECT_EQ(Tables(), std::set<std::string>{"tbabc123"});
    // The declared type is lowered in the query, so only the type itself matters and not how the
    // ledger spells it.
    EXPECT_EQ(Query("select cid, name, lower(type) from pragma_table_info('tbabc123')"),
              (std::vector<std::string>{"0|fileid|text", "1|filedate|text", "2|processed|tinyint"}));
    // Lookups by fileid use an index.
    EXPECT_EQ(Query("select name from sqlite_master where type='index'"), std::vector<std::string>{"ix_tbabc123"});
    EXPECT_FALSE(ledger.IsOpen());
}

TEST_F(LedgerTest, RowsPerSightingAllMarkedProcessedTogether) {
    // Three rows for one fax that differ only in the minute, 09:00 to 09:02. AddFaxRow gives 1 on
    // success and 2 on failure.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ledger.AddFaxRow("TBtok", "57", "2024-01-05 09:0" + std::to_string(i) + ":00", 0), 1);
    EXPECT_EQ(ledger.AddFaxRow("TBtok", "58", "2024-01-05 09:03:00", 0), 1);

    ledger.FindUnprocessed("TBtok", "57");
    // One entry comes back per unprocessed row, not per distinct fax, hence the same id three
    // times.
    EXPECT_EQ(ledger.Results(), (std::vector<std::string>{"57", "57", "57"}));
    EXPECT_FALSE(ledger.IsProcessed("TBtok", "57"));

    // The result is 1 although three rows change, so it signals success and is not a row count.
    EXPECT_EQ(ledger.MarkProcessed("TBtok", "57"), 1);
    ledger.FindUnprocessed("TBtok", "57");
    EXPECT_TRUE(ledger.Results().empty());
    EXPECT_TRUE(ledger.IsProcessed("TBtok", "57"));
    ledger.FindUnprocessed("TBtok", "58");
    EXPECT_EQ(ledger.Results().size(), 1u);
    EXPECT_FALSE(ledger.IsProcessed("TBtok", "58"));

    EXPECT_EQ(Query("select fileid, filedate, processed from tbtok order by filedate"),
              (std::vector<std::string>{"57|2024-01-05 09:00:00|1", "57|2024-01-05 09:01:00|1",
                                        "57|2024-01-05 09:02:00|1", "58|2024-01-05 09:03:00|0"}));
}

TEST_F(LedgerTest, TableNamesAreCaseInsensitive) {
    EXPECT_EQ(ledger.CreateTableIfMissing("TBAbCdEf"), 2);
    EXPECT_EQ(ledger.CreateTableIfMissing("tbabcdef"), 1);
    EXPECT_EQ(ledger.AddFaxRow("TBABCDEF", "9", "2024-01-05 09:00:00", 0), 1);
    ledger.FindUnprocessed("tbAbcDef", "9");
    EXPECT_EQ(ledger.Results().size(), 1u);
    EXPECT_EQ(ledger.MarkProcessed("TbAbCdEf", "9"), 1);
    EXPECT_TRUE(ledger.IsProcessed("TBabcdef", "9"));
    // Five spellings were used above and still share one lower-case table, so no call created a
    // sibling.
    EXPECT_EQ(Tables(), std::set<std::string>{"tbabcdef"});
}

TEST_F(LedgerTest, HostileTokensCannotChangeWhatTheSqlDoes) {
    // This row is the control: a dropped table would lose it, and an update that reached too far
    // would turn its processed flag to 1.
    ASSERT_EQ(ledger.AddFaxRow("TBvictim", "1", "2024-01-05 09:00:00", 0), 1);
    // Each name would break a different way of building SQL: a bare name followed by more
    // statements, a closing double quote, a single quote inside a literal, bracket and backtick
    // quoting, and a plain space.
    const std::string hostile[] = {
        "TBx(fileid text, filedate text, processed tinyint); drop table tbvictim; --",
        "TB\"; drop table tbvictim; --",
        "TB' or name like '%",
        "TBa]b`c[d",
        "TB x",
    };
    for (const auto& table : hostile) {
        SCOPED_TRACE(table);
        EXPECT_GE(ledger.CreateTableIfMissing(table), 1);
        // The file id carries a quote too. Pasted into a where clause it would become a condition
        // that is true for every row, so it has to be stored and matched as plain text.
        EXPECT_EQ(ledger.AddFaxRow(table, "1' or '1'='1", "2024-01-05 09:00:00", 0), 1);
        ledger.FindUnprocessed(table, "1' or '1'='1");
        EXPECT_EQ(ledger.Results(), std::vector<std::string>{"1' or '1'='1"});
        EXPECT_EQ(ledger.MarkProcessed(table, "1' or '1'='1"), 1);
        EXPECT_TRUE(ledger.IsProcessed(table, "1' or '1'='1"));
    }
    // Every hostile name became one table of its own; the victim is untouched.
    EXPECT_EQ(Tables().size(), 1 + std::size(hostile));
    EXPECT_EQ(Query("select fileid, processed from tbvictim"), std::vector<std::string>{"1|0"});

    // A name with control characters cannot be a table at all.
    EXPECT_LE(ledger.CreateTableIfMissing(std::string("TBa\0b", 5)), 0);
    EXPECT_LE(ledger.CreateTableIfMissing("TBa\nb"), 0);
    EXPECT_EQ(ledger.AddFaxRow("TBa\nb", "1", "x", 0), 2);
    // The count is still 1 + 5 = 6, so the refused names left no table behind.
    EXPECT_EQ(Tables().size(), 1 + std::size(hostile));

    // Table names are tokens: traced statements and errors show them masked.
    ASSERT_FALSE(traces.empty());
    for (const auto& t : traces) {
        EXPECT_EQ(t.find("drop table"), std::string::npos) << t;
        EXPECT_EQ(t.find("tbvictim"), std::string::npos) << t;
    }
}

TEST_F(LedgerTest, EscapeCharactersLeaveTheStoredValues) {
    // The literal is split because a hex escape takes in every hex digit that follows: "\x1b7"
    // would be read as one oversized character. In the date the hyphen ends the escape by itself.
    EXPECT_EQ(ledger.AddFaxRow("TBesc",
                               "5\x1b"
                               "7",
                               "2024\x1b-01-05 09:00:00", 1),
              1);
    EXPECT_EQ(Query("select fileid, filedate, processed from tbesc"),
              std::vector<std::string>{"57|2024-01-05 09:00:00|1"});
}

TEST_F(LedgerTest, FaxIdWithEscIsFoundUnderTheIdItWasAddedWith) {
    // Stored without its ESC characters, looked up by the same rule.
    const std::string id =
        "\x1b[31m5\x1b"
        "7";
    // Only the ESC characters go; the printable rest of the sequence stays, so ESC "[31m5" ESC "7"
    // becomes "[31m57".
    EXPECT_EQ(CFaxLedger::LedgerFileId(id), "[31m57");
    ASSERT_EQ(ledger.AddFaxRow("TBesc", id, "2024-01-05 09:00:00", 0), 1);
    ledger.FindUnprocessed("TBesc", id);
    EXPECT_EQ(ledger.Results(), std::vector<std::string>{"[31m57"});
    EXPECT_EQ(ledger.ProcessedState("TBesc", id), LedgerAnswer::No);
    EXPECT_EQ(ledger.MarkProcessed("TBesc", id), 1);
    EXPECT_EQ(ledger.ProcessedState("TBesc", id), LedgerAnswer::Yes);
    // The stripped id finds the same row, because stripping it again changes nothing.
    EXPECT_TRUE(ledger.IsProcessed("TBesc", "[31m57"));
    ledger.FindUnprocessed("TBesc", id);
    EXPECT_TRUE(ledger.Results().empty());
    ledger.Close();
    EXPECT_EQ(Query("select fileid, processed from tbesc"), std::vector<std::string>{"[31m57|1"});
}

TEST_F(LedgerTest, OneRunAtATimePerLedger) {
    // Starts as true so that the check for false below proves the call wrote to it.
    bool heldElsewhere = true;
    auto first = ledger.LockForRun(&heldElsewhere);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(heldElsewhere);
    EXPECT_EQ(ledger.LockFileName(), dir / "Zelto/Database/ZeltoSRV.lock");
    // Another run on the same ledger, whatever its session folder, is refused.
    CFaxLedger other(dir / "Zelto");
    EXPECT_EQ(other.LockForRun(&heldElsewhere), nullptr);
    // The flag explains the null result: the lock is held by another holder.
    EXPECT_TRUE(heldElsewhere);
    // Releasing the returned handle frees the lock, after which the second ledger can take it.
    first.reset();
    EXPECT_NE(other.LockForRun(&heldElsewhere), nullptr);
}

TEST_F(LedgerTest, ExistingLedgerWithoutIndexStaysReadable) {
    {
        // A ledger as earlier versions left it: same table, no index.
        std::filesystem::create_directories(dir / "Zelto/Database");
        // The inner scope ends this connection before the ledger first opens the file.
        SqliteConnection con;
        con.Open(dir / "Zelto/Database/Zelto.db");
        SqliteCommand(con, "create table tbold(fileid text, filedate text, processed tinyint);").ExecuteNonQuery();
        SqliteCommand(con, "insert into tbold values('41', '2023-12-01 10:00:00', 1);").ExecuteNonQuery();
        SqliteCommand(con, "insert into tbold values('42', '2023-12-01 10:00:00', 0);").ExecuteNonQuery();
    }
    // The table counts as existing even though its index is absent; by the end of the test the
    // index has been added.
    EXPECT_EQ(ledger.CreateTableIfMissing("TBOLD"), 1);
    EXPECT_TRUE(ledger.IsProcessed("TBOLD", "41"));
    ledger.FindUnprocessed("TBOLD", "42");
    EXPECT_EQ(ledger.Results().size(), 1u);
    EXPECT_EQ(Query("select name from sqlite_master where type='index'"), std::vector<std::string>{"ix_tbold"});
}

TEST(Ledger, UnusableFolderFailsEveryStepWithoutThrowing) {
    TempDir dir;
    WriteAll(dir / "file", "not a folder");
    // A regular file stands where a parent folder is needed, so the directories cannot be created
    // whatever the user's permissions.
    CFaxLedger ledger(dir / "file/Zelto");
    ledger.trace = [](std::string_view) {};
    EXPECT_EQ(ledger.CreateTableIfMissing("TBx"), 0);
    EXPECT_EQ(ledger.AddFaxRow("TBx", "1", "2024-01-05 09:00:00", 0), 2);
    ledger.FindUnprocessed("TBx", "1");
    EXPECT_TRUE(ledger.Results().empty());
    EXPECT_EQ(ledger.MarkProcessed("TBx", "1"), 0);
    // False here comes from a failure, not from a row; the last-error text is what shows the
    // difference.
    EXPECT_FALSE(ledger.IsProcessed("TBx", "1"));
    EXPECT_FALSE(ledger.LastError().empty());
}

TEST(Ledger, OnlyAPrivateFolderOfTheUserHoldsTheLedger) {
    // No data folder must not mean a ledger in the working folder, and a Database folder
    // that leads elsewhere must not receive one: either would forget what was printed.
    TempDir dir;
    // With this folder in place, a relative "Database/Zelto.db" could really be created from the
    // working folder, so the final check would notice it.
    std::filesystem::create_directories(dir / "work/Database");
    std::filesystem::create_directories(dir / "elsewhere");
    std::filesystem::create_directories(dir / "linked/Zelto");
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "linked/Zelto/Database");
    const auto working = std::filesystem::current_path();
    std::filesystem::current_path(dir / "work");
    for (const std::string& folder : {std::string(), dir / "linked/Zelto"}) {
        CFaxLedger ledger(folder);
        ledger.trace = [](std::string_view) {};
        EXPECT_EQ(ledger.CreateTableIfMissing("TBx"), 0) << folder;
        EXPECT_EQ(ledger.AddFaxRow("TBx", "1", "2024-01-05 09:00:00", 0), 2) << folder;
        EXPECT_FALSE(ledger.IsOpen()) << folder;
        EXPECT_FALSE(ledger.LastError().empty()) << folder;
    }
    // The working folder belongs to the whole process, so later tests depend on this restore. The
    // loop uses EXPECT rather than ASSERT, which lets a failed check still reach it.
    std::filesystem::current_path(working);
    EXPECT_FALSE(std::filesystem::exists(dir / "work/Database/Zelto.db"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
}

TEST_F(LedgerTest, ScalarAndNonQueryReportErrorsAsValues) {
    EXPECT_EQ(ledger.ExecuteNonQuery("create table t1(a int);"), 1);
    // A count yields a row even for an empty table, giving 0, while the plain select below yields
    // none and gives -1.
    EXPECT_EQ(ledger.ExecuteScalar("select count(*) from t1;"), 0);
    EXPECT_EQ(ledger.ExecuteScalar("select a from t1;"), -1);  // no row to read
    EXPECT_EQ(ledger.LastError(), "nothing to read");
    EXPECT_EQ(ledger.ExecuteNonQuery("this is not sql"), 0);
    EXPECT_NE(ledger.LastError().find("syntax error"), std::string::npos);
    EXPECT_FALSE(ledger.IsOpen());
    // An earlier error does not stick: the next statement opens the file again and works.
    EXPECT_EQ(ledger.ExecuteScalar("select 41 + 1;"), 42);
}

}  // namespace

TEST_F(LedgerTest, HandOffsOutliveTheConnectionUntilCleared) {
    ASSERT_TRUE(ledger.RecordHandOff({"TBtok", "57", "ZeltoSpooler_a.pdf", "/f/a.pdf"}));
    ASSERT_TRUE(ledger.RecordHandOff({"TBtok", "58", "ZeltoSpooler_b.pdf", "/f/b.pdf"}));
    // A second hand-off of the same fax replaces the first.
    ASSERT_TRUE(ledger.RecordHandOff({"TBtok", "57", "ZeltoSpooler_c.pdf", "/f/c.pdf"}));
    ledger.Close();

    CFaxLedger later(dir / "Zelto");
    later.trace = [](std::string_view) {};
    // Read through a second ledger object, so the list must come from the file and not from
    // memory.
    auto list = later.HandOffs();
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 2u);
    // Three records leave two entries. The replacement for 57 moves to the end, which puts 58
    // first.
    EXPECT_EQ((*list)[0].fileId, "58");
    EXPECT_EQ((*list)[1].fileId, "57");
    EXPECT_EQ((*list)[1].title, "ZeltoSpooler_c.pdf");
    EXPECT_EQ((*list)[1].path, "/f/c.pdf");

    ASSERT_TRUE(later.ClearHandOff("TBtok", "58"));
    list = later.HandOffs();
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].fileId, "57");
}

TEST_F(LedgerTest, LockedFileIsAnErrorNotAnAnswer) {
    ASSERT_EQ(ledger.AddFaxRow("TBtok", "57", "2024-01-05 09:03:07", 0), 1);
    ASSERT_EQ(ledger.MarkProcessed("TBtok", "57"), 1);
    ledger.Close();
    // With no waiting time, calls on the locked file fail at once instead of holding up the test.
    ledger.SetBusyTimeoutMs(0);

    SqliteConnection other;
    other.Open(ledger.FileName());
    // The exclusive transaction stays open until the commit below, so reads by the ledger are
    // refused as well as writes.
    SqliteCommand(other, "begin exclusive;").ExecuteNonQuery();
    EXPECT_EQ(ledger.ProcessedState("TBtok", "57"), LedgerAnswer::Error);
    EXPECT_EQ(ledger.ProcessedState("TBtok", "58"), LedgerAnswer::Error);
    // An empty optional means the list could not be read, which differs from a list with no
    // entries.
    EXPECT_FALSE(ledger.HandOffs().has_value());
    EXPECT_FALSE(ledger.RecordHandOff({"TBtok", "58", "t", "p"}));
    SqliteCommand(other, "commit;").ExecuteNonQuery();

    EXPECT_EQ(ledger.ProcessedState("TBtok", "57"), LedgerAnswer::Yes);
    // A fax that was never added is answered with No once the file can be read; Error is kept for
    // failures.
    EXPECT_EQ(ledger.ProcessedState("TBtok", "58"), LedgerAnswer::No);
}

// A ledger whose hand-off table an older run made (four columns) takes the receiving
// number and the kept file; an older run still reads and writes its four columns.
TEST_F(LedgerTest, HandOffTableOfAnOlderRunGainsNumberAndKeptFile) {
    ASSERT_EQ(ledger.ExecuteNonQuery("create table handoff(tbl text, fileid text, title text, path text);"), 1);
    ASSERT_EQ(ledger.ExecuteNonQuery("insert into handoff(tbl, fileid, title, path) values "
                                     "('TBtok', '56', 'ZeltoSpooler_o.pdf', '/f/o.pdf');"),
              1);
    ASSERT_TRUE(ledger.RecordHandOff({"TBtok", "57", "ZeltoSpooler_a.pdf", "/f/a.pdf", "6171", "/k/a.pdf"}));
    auto list = ledger.HandOffs();
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 2u);
    // The row written before the two columns existed reads back with empty strings for them.
    EXPECT_EQ((*list)[0].number, "");
    EXPECT_EQ((*list)[0].kept, "");
    EXPECT_EQ((*list)[1].number, "6171");
    EXPECT_EQ((*list)[1].kept, "/k/a.pdf");
    // What an older run asks and writes.
    EXPECT_EQ(ledger.ExecuteNonQuery("insert into handoff(tbl, fileid, title, path) values ('TBtok', '58', 't', 'p');"),
              1);
    // The inner select names the four old columns, so it would fail if one had gone. The three
    // rows are 56, 57 and 58.
    EXPECT_EQ(ledger.ExecuteScalar("select count(*) from (select tbl, fileid, title, path from handoff);"), 3);
}

TEST_F(LedgerTest, FaxDateIsTheNewestRowOfTheFax) {
    ASSERT_EQ(ledger.AddFaxRow("TBtok", "57", "2024-01-05 09:03:07", 0), 1);
    ASSERT_EQ(ledger.AddFaxRow("TBtok", "57", "2024-01-05 09:04:07", 0), 1);
    ASSERT_EQ(ledger.AddFaxRow("TBtok", "58", "2024-01-06 10:00:00", 0), 1);
    // Fax 58 has a later date in the same table, so this also shows that only rows of the
    // requested fax count.
    EXPECT_EQ(ledger.FaxDate("TBtok", "57"), "2024-01-05 09:04:07");
    EXPECT_EQ(ledger.FaxDate("TBtok", "59"), "");
    // A missing table gives the same empty string as an unknown fax.
    EXPECT_EQ(ledger.FaxDate("TBnone", "57"), "");
}
