/*
 * Exercises the settings class CIni and the helpers built on it for the token and the fax-to-print
 * list. Most tests put raw text at a path in a temporary folder and read it through CIni, or write
 * through CIni and compare the bytes. One CIni object serves many cases because a read reflects
 * what the file holds at that moment, not what it held when the object was made. Tests that need a
 * second process fork a child, which reports through its exit code. The layered fixture adds a
 * machine-wide file that supplies values the user's file lacks and is left untouched by writes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/fax_entries.h"
#include "common/ini.h"
#include "fake_clock.h"
#include "temp_dir.h"

using namespace zelto;

namespace {

class IniTest : public ::testing::Test {
protected:
    TempDir dir;
    // Members are initialised in the order they are declared, so the folder must come before the
    // path and the path before the CIni that uses it.
    std::string path = dir / "Settings.ini";
    CIni ini{path};
    // Stands at 1 May 2024, 09:05:00, which the list helpers write as 2024-05-01T09%3A05%3A00 when
    // a row has no saved time of its own.
    FakeClock clock{{2024, 5, 1, 9, 5, 0, 0}};
};

// A missing file is no error for a reader: each call falls back to its default, and the list and
// the token come back empty.
TEST_F(IniTest, MissingFileGivesEveryDefault) {
    EXPECT_EQ(ini.ReadString("TOKEN"), "");
    EXPECT_EQ(ini.ReadString("HTTP_PRINT_SERVER", "https://x/"), "https://x/");
    EXPECT_EQ(ini.ReadInt("SETDURATION", 60000), 60000);
    EXPECT_TRUE(ini.ReadFlag("ISPRINTTOFAX", true));
    EXPECT_FALSE(ini.ReadFlag("CHECKFORUPDATES", false));
    EXPECT_TRUE(ReadFaxToPrintEntries(ini, clock).empty());
    EXPECT_EQ(ReadToken(ini), "");
}

TEST_F(IniTest, ReadIntTakesLeadingDigitsOfTheTrimmedValue) {
    struct Case {
        const char* stored;
        int expected;
    };
    // Only an empty value yields the default of 60000. Text without a leading digit gives 0, and
    // so does "-5", since the minus sign is not a digit. Digits before other text count, so
    // "15000ms" is 15000, and a number too large for an int stops at INT_MAX.
    const Case cases[] = {
        {"5000", 5000}, {"abc", 0}, {"", 60000}, {" 1", 1}, {"15000ms", 15000}, {"-5", 0}, {"99999999999999", INT_MAX}};
    for (const auto& c : cases) {
        WriteAll(path, std::string("[Settings]\nSETDURATION=") + c.stored + "\n");
        EXPECT_EQ(ini.ReadInt("SETDURATION", 60000), c.expected) << '"' << c.stored << '"';
    }
}

TEST_F(IniTest, FlagIsOnOnlyForExactlyOne) {
    struct Case {
        const char* stored;
        bool on;
    };
    // The value is trimmed and then compared as text, which is why "01" is off although it equals
    // one as a number.
    const Case cases[] = {{"1", true},    {" 1", true}, {"1 ", true}, {"true", false},
                          {"yes", false}, {"2", false}, {"", false},  {"01", false}};
    for (const auto& c : cases) {
        WriteAll(path, std::string("[Settings]\nNOTIFY=") + c.stored + "\r\n");
        // The default is true here, so the off result for an empty value shows that a key present
        // without a value does not fall back to the default.
        EXPECT_EQ(ini.ReadFlag("NOTIFY", true), c.on) << '"' << c.stored << '"';
    }
}

TEST_F(IniTest, KeysAndSectionMatchWithoutRegardToCase) {
    // The same key in another section is ignored, and of two matching keys in the section the
    // first wins, so "second" is not returned.
    WriteAll(path, "[other]\nTOKEN=wrong\n[settings]\r\ntoken = abc \r\nToken=second\r\n");
    EXPECT_EQ(ini.ReadString("TOKEN"), "abc");
    EXPECT_EQ(ini.ReadString("Token"), "abc");
}

TEST_F(IniTest, OnePairOfSurroundingQuotesIsDropped) {
    struct Case {
        const char* stored;
        const char* read;
    };
    // Outer blanks are trimmed first, then one pair of equal quotes is removed, and what was
    // inside is not trimmed again: " spaced " keeps its blanks. A lone quote, a mixed pair and
    // quotes in the middle stay as they are. An empty pair reads as an empty string, not as the
    // default.
    const Case cases[] = {
        {"\"https://h.test/\"", "https://h.test/"},
        {"  \"https://h.test/\"  ", "https://h.test/"},
        {"'https://h.test/'", "https://h.test/"},
        {"\" spaced \"", " spaced "},
        {"\"\"", ""},
        {"\"\"twice\"\"", "\"twice\""},
        {"\"one", "\"one"},
        {"one\"", "one\""},
        {"\"mixed'", "\"mixed'"},
        {"\"", "\""},
        {"a\"b\"c", "a\"b\"c"},
    };
    for (const auto& c : cases) {
        WriteAll(path, std::string("[Settings]\nHTTP_PRINT_SERVER=") + c.stored + "\n");
        EXPECT_EQ(ini.ReadString("HTTP_PRINT_SERVER", "default"), c.read) << c.stored;
    }
    // A flag in quotes is the flag.
    WriteAll(path, "[Settings]\nNOTIFY=\"0\"\nSETDURATION=\"20000\"\n");
    EXPECT_FALSE(ini.ReadFlag("NOTIFY", true));
    EXPECT_EQ(ini.ReadInt("SETDURATION", 60000), 20000);
}

TEST_F(IniTest, AWrittenValueInQuotesReadsBackAsWritten) {
    // Reading drops one pair of quotes, so writing has to make up for it; otherwise "quoted" with
    // its quotes would come back without them.
    for (const std::string value : {"\"quoted\"", "'single'", "\"\"", "\"open", "plain"}) {
        ASSERT_TRUE(ini.WriteString("DEFAULT_EMAIL", value));
        EXPECT_EQ(ini.ReadString("DEFAULT_EMAIL"), value);
    }
}

TEST_F(IniTest, WriteCreatesFileAndSectionAndKeepsForeignLines) {
    EXPECT_TRUE(ini.WriteString("DEFAULT_EMAIL", "a@b.c"));
    EXPECT_EQ(ReadAll(path), "[Settings]\nDEFAULT_EMAIL=a@b.c\n");

    WriteAll(path,
             "; installer "
             "notes\r\n[Installer]\r\nDIR=/"
             "opt\r\n[Settings]\r\nINSTALLER_KEY=7\r\ndefault_email=old\r\n\r\n[Tail]\r\nX=1\r\n");
    // The existing key is replaced where it stands and takes the spelling of the caller, so
    // default_email becomes DEFAULT_EMAIL.
    EXPECT_TRUE(ini.WriteString("DEFAULT_EMAIL", "new@b.c"));
    // A new key goes after the last key of its section, ahead of the blank line before [Tail], and
    // takes the CRLF ending that the file already uses.
    EXPECT_TRUE(ini.WriteString("NOTIFY", "0"));
    EXPECT_EQ(
        ReadAll(path),
        "; installer notes\r\n[Installer]\r\nDIR=/opt\r\n[Settings]\r\nINSTALLER_KEY=7\r\nDEFAULT_EMAIL=new@b.c\r\n"
        "NOTIFY=0\r\n\r\n[Tail]\r\nX=1\r\n");
}

TEST_F(IniTest, ValuesHaveNoLengthLimitAndCannotInjectKeys) {
    std::string big(100000, 'x');
    ini.WriteString("DEFAULT_EMAIL", big);
    EXPECT_EQ(ini.ReadString("DEFAULT_EMAIL"), big);

    // A line break inside a value would start a new line in the file and thus a new key. The break
    // is dropped and the two halves join into one value.
    ini.WriteString("DEFAULT_EMAIL", "a@b.c\nTOKEN=stolen");
    EXPECT_EQ(ini.ReadString("TOKEN"), "");
    EXPECT_EQ(ini.ReadString("DEFAULT_EMAIL"), "a@b.cTOKEN=stolen");
}

// A file that exists but cannot be read must not be replaced by one holding only
// the keys being written: every other setting would be lost.
TEST_F(IniTest, WriteLeavesAFileItCannotReadAlone) {
    const std::string kept = "[Settings]\nHTTP_PRINT_SERVER=https://x/\nDEBUG=1\n";
    WriteAll(path, kept);
    // With no permission bits set, an ordinary user can neither read nor write the file, while the
    // open folder would still allow it to be replaced by a new one.
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);  // the folder itself stays writable
    // Root reads everything, so the write runs as an ordinary user.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed before the user, because the process loses the right to change its
        // group once it has stopped being root. Exit code 3 keeps a failure here apart from a
        // write that wrongly succeeded.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        CIni writer(path);
        // The code is inverted: 0 means that the write was refused, as it should be. _exit ends
        // the child without running the fixture's destructors or flushing output buffers copied
        // from the parent.
        _exit(writer.WriteString("NOTIFY", "0") ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write reported success or could not drop privileges";
    // Access is given back so that the parent can read the file even when it is not running as
    // root.
    chmod(path.c_str(), 0644);
    EXPECT_EQ(ReadAll(path), kept);
}

TEST_F(IniTest, FileCreatedByAWriteIsPrivateAnExistingOneKeepsItsBits) {
    ASSERT_TRUE(ini.WriteString("TOKEN", EncodeToken("secret")));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask removes the file type bits, leaving the permissions alone. The file may hold a
    // token, so a new one is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // 0640 differs from the mode of a newly created file, so a save that reset the permissions
    // would show up below.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(ini.WriteString("NOTIFY", "0"));
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(IniTest, FailedWriteNamesTheFileAndTheCause) {
    WriteAll(dir / "plain-file", "not a folder");
    // A regular file stands where the path needs a folder, so the system reports ENOTDIR whichever
    // user runs the test.
    CIni blocked(dir / "plain-file/Settings.ini");
    EXPECT_FALSE(blocked.WriteString("NOTIFY", "1"));
    ASSERT_TRUE(blocked.WriteError().has_value());
    EXPECT_EQ(blocked.WriteError()->path, blocked.Path());
    EXPECT_EQ(blocked.WriteError()->cause, std::strerror(ENOTDIR));

    EXPECT_TRUE(ini.WriteString("NOTIFY", "1"));
    EXPECT_FALSE(ini.WriteError().has_value());
}

TEST_F(IniTest, TokenRoundTripsThroughBase64) {
    // The samples hold characters with a meaning in URLs, text beyond ASCII, and outer blanks that
    // a plain value would lose to trimming.
    for (const std::string token : {"plain", "a&b=c+d/e?f%20", "Grüße-東京", " spaced "}) {
        WriteToken(ini, token);
        EXPECT_NE(ini.ReadString("TOKEN"), token);
        EXPECT_EQ(ReadToken(ini), token);
    }
    // A stored value that does not decode reads as an empty token, the same result as for a
    // missing key.
    WriteAll(path, "[Settings]\nTOKEN=not base64!\n");
    EXPECT_EQ(ReadToken(ini), "");
}

TEST_F(IniTest, WritingThreeRowsThenReadingThemBack) {
    std::vector<FaxToPrintRow> rows = {{"1", "tok&1", "61711111111", "Office Laser", "1"},
                                       {"2", "tök/2", "61722222222,61733333333", "Back Office", "0"},
                                       {"3", "t+3", "61744444444", "Front", "1"}};
    ASSERT_TRUE(WriteFaxToPrintEntries(ini, rows, clock));
    auto snap = ini.Load();
    EXPECT_EQ(snap.ReadString("COUNT"), "3");
    // The fields are number, encoded token, fax numbers, printer, on or off, and saved time, each
    // closed by a bar. Base64 has no bar in its alphabet, so a token cannot split the line, and
    // the colons of the time are stored as %3A.
    EXPECT_EQ(snap.ReadString("ITEM0"),
              "1|" + EncodeToken("tok&1") + "|61711111111|Office Laser|1|2024-05-01T09%3A05%3A00|");

    auto entries = ReadFaxToPrintEntries(ini, clock);
    ASSERT_EQ(entries.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i].itemNumber, rows[i].itemNumber);
        EXPECT_EQ(entries[i].token, rows[i].token);
        EXPECT_EQ(entries[i].faxNumbers, rows[i].faxNumbers);
        EXPECT_EQ(entries[i].printer, rows[i].printer);
        EXPECT_EQ(entries[i].IsEnabled(), rows[i].enabled == "1");
        EXPECT_EQ(entries[i].savedTime, "2024-05-01T09%3A05%3A00");
    }

    // A shorter list later leaves the stale ITEM2 in the file, and readers stop at COUNT.
    rows.pop_back();
    WriteFaxToPrintEntries(ini, rows, clock);
    EXPECT_FALSE(ini.ReadString("ITEM2").empty());
    EXPECT_EQ(ReadFaxToPrintEntries(ini, clock).size(), 2u);
}

TEST_F(IniTest, EntryLinesAreReadPieceByPiece) {
    const std::string t = EncodeToken("tok");
    WriteAll(path,
             "[Settings]\nCOUNT=5\n"
             "ITEM0=1|" +
                 t +
                 "|6171||1|2024-05-01T09%3A05%3A00|\n"  // empty printer: the fields stay in place
                 "ITEM1=2|" +
                 t +
                 "|6172|Laser|0|\n"  // no saved time
                 "ITEM2=3|" +
                 t +
                 "|6173|\n"                       // too few pieces: skipped
                 "ITEM3=4|%%%|6174|Laser|1|t|\n"  // token not Base64: skipped
                 "ITEM4=5|" +
                 t + "|6175|Laser|1|2024-01-01T00%3A00%3A00|\n");
    // The clock moves away from the times in the file, so a time filled in by the reader can be
    // told from one that was stored.
    clock.Set({2025, 2, 3, 4, 5, 6, 0});
    auto e = ReadFaxToPrintEntries(ini, clock);
    // Five lines minus the two that are skipped leave three. The result has no gaps, so the entry
    // at index 2 comes from ITEM4 and carries the number 5.
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].faxNumbers, "6171");
    EXPECT_EQ(e[0].printer, "");
    EXPECT_EQ(e[0].enabled, "1");
    EXPECT_TRUE(e[0].IsEnabled());
    EXPECT_EQ(e[0].savedTime, "2024-05-01T09%3A05%3A00");
    EXPECT_EQ(e[1].savedTime, "2025-02-03T04%3A05%3A06");
    EXPECT_FALSE(e[1].IsEnabled());
    EXPECT_EQ(e[2].itemNumber, "5");
    EXPECT_EQ(e[2].token, "tok");
}

TEST_F(IniTest, EmptyFieldsAnywhereStayInTheirPlace) {
    const std::string t = EncodeToken("tok");
    struct Case {
        std::string line;
        const char* numbers;
        const char* printer;
        const char* enabled;
        const char* time;
    };
    // A splitter that merged neighbouring bars would shift the later fields to the left, for
    // example reading the printer as the fax numbers. An empty time is replaced by the clock's,
    // and the closing bar may be absent.
    const Case cases[] = {
        {"1|" + t + "||Laser|1|2024-05-01T09%3A05%3A00|", "", "Laser", "1", "2024-05-01T09%3A05%3A00"},
        {"1|" + t + "|611||0|2024-05-01T09%3A05%3A00|", "611", "", "0", "2024-05-01T09%3A05%3A00"},
        {"1|" + t + "|||1|2024-05-01T09%3A05%3A00|", "", "", "1", "2024-05-01T09%3A05%3A00"},
        {"1|" + t + "|611|Laser|1||", "611", "Laser", "1", "2025-02-03T04%3A05%3A06"},
        {"1|" + t + "|611|Laser|1|2024-05-01T09%3A05%3A00", "611", "Laser", "1", "2024-05-01T09%3A05%3A00"},
    };
    clock.Set({2025, 2, 3, 4, 5, 6, 0});
    for (const auto& c : cases) {
        WriteAll(path, "[Settings]\nCOUNT=1\nITEM0=" + c.line + "\n");
        auto e = ReadFaxToPrintEntries(ini, clock);
        ASSERT_EQ(e.size(), 1u) << c.line;
        EXPECT_EQ(e[0].token, "tok") << c.line;
        EXPECT_EQ(e[0].faxNumbers, c.numbers) << c.line;
        EXPECT_EQ(e[0].printer, c.printer) << c.line;
        EXPECT_EQ(e[0].enabled, c.enabled) << c.line;
        EXPECT_EQ(e[0].savedTime, c.time) << c.line;
    }
    // What is written with an empty field reads back the same.
    ASSERT_TRUE(WriteFaxToPrintEntries(ini, {{"1", "tok", "611", "", "1"}, {"2", "tok", "", "Laser", "0"}}, clock));
    auto back = ReadFaxToPrintEntries(ini, clock);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].printer, "");
    EXPECT_TRUE(back[0].IsEnabled());
    EXPECT_EQ(back[1].faxNumbers, "");
    EXPECT_EQ(back[1].printer, "Laser");
}

TEST_F(IniTest, RowsKeepTheSavedTimeTheyCarry) {
    // The first row brings its own time and keeps it; the second has none and is stamped with the
    // clock's. Saving a list again therefore does not change the times of older rows.
    ASSERT_TRUE(WriteFaxToPrintEntries(
        ini, {{"1", "tok-a", "611", "Laser", "1", "2020-01-02T03%3A04%3A05"}, {"2", "tok-b", "622", "Laser", "1"}},
        clock));
    auto back = ReadFaxToPrintEntries(ini, clock);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].savedTime, "2020-01-02T03%3A04%3A05");
    EXPECT_EQ(back[1].savedTime, "2024-05-01T09%3A05%3A00");
}

TEST(EntryProblem, AnEntryThatIsOnWithoutAPrinterIsNamedWithoutItsToken) {
    FaxToPrintEntry e;
    e.itemNumber = "2";
    e.token = "secret-token";
    e.faxNumbers = "611,622";
    e.enabled = "1";
    std::string problem = EntryProblem(e);
    EXPECT_NE(problem.find("entry 2 (fax numbers 611,622) has no printer"), std::string::npos) << problem;
    EXPECT_EQ(problem.find("secret-token"), std::string::npos);
    e.printer = "  ";
    // A printer name made only of blanks counts as none, so the message is the same as for the
    // empty one.
    EXPECT_EQ(EntryProblem(e), problem);
    e.faxNumbers.clear();
    EXPECT_NE(EntryProblem(e).find("(no fax numbers)"), std::string::npos);
    e.enabled = "0";
    // An empty string means that nothing is wrong. An entry that is switched off needs no printer.
    EXPECT_EQ(EntryProblem(e), "");
    e.enabled = "1";
    e.printer = "Laser";
    EXPECT_EQ(EntryProblem(e), "");
}

TEST_F(IniTest, CountThatIsNotAPositiveNumberOrHugeIsHandled) {
    const std::string item = "ITEM0=1|" + EncodeToken("tok") + "|6171|P|1|t|\n";
    for (const char* count : {"abc", "", "0", "-1"}) {
        WriteAll(path, std::string("[Settings]\nCOUNT=") + count + "\n" + item);
        EXPECT_TRUE(ReadFaxToPrintEntries(ini, clock).empty()) << count;
    }
    // A loop from 0 to COUNT would make over two billion lookups here, so the work must depend on
    // the keys that exist.
    WriteAll(path, "[Settings]\nCOUNT=2147483647\n" + item);
    EXPECT_EQ(ReadFaxToPrintEntries(ini, clock).size(), 1u);
    // Only the keys present are visited, so a stray key far out costs nothing.
    WriteAll(path, "[Settings]\nCOUNT=2147483647\n" + item + "ITEM9999999999=x\nITEM7=" + item.substr(6) +
                       "ITEM01=" + item.substr(6));
    auto e = ReadFaxToPrintEntries(ini, clock);
    // ITEM0 and ITEM7 are the two entries. ITEM01 is not accepted as another spelling of ITEM1,
    // and the far key has too few fields to be an entry. The call substr(6) cuts off "ITEM0=" so
    // that the rest can be stored under another key.
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[1].token, "tok");
    // Keys at or past COUNT are not part of the list.
    WriteAll(path, "[Settings]\nCOUNT=7\n" + item + "ITEM7=" + item.substr(6));
    EXPECT_EQ(ReadFaxToPrintEntries(ini, clock).size(), 1u);
}

TEST_F(IniTest, ByteOrderMarkIsNotPartOfTheFirstLine) {
    // If the three mark bytes were taken as part of the line, [Settings] would not be recognised.
    // They must also survive the write below, and the section must not be added a second time.
    WriteAll(path, "\xEF\xBB\xBF[Settings]\r\nDEBUG=1\r\nNOTIFY=0\r\n");
    EXPECT_EQ(ini.ReadString("DEBUG"), "1");
    EXPECT_FALSE(ini.ReadFlag("NOTIFY", true));
    ASSERT_TRUE(ini.WriteString("SUPPORT", "QX"));
    EXPECT_EQ(ReadAll(path), "\xEF\xBB\xBF[Settings]\r\nDEBUG=1\r\nNOTIFY=0\r\nSUPPORT=QX\r\n");
}

// Two programs save different keys at the same time: neither loses the other's.
TEST_F(IniTest, SavesFromTwoProcessesAllSurvive) {
    constexpr int kKeys = 150;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CIni writer(path);
        bool ok = true;
        // The call stands before "&& ok", so the remaining keys are still written after a failure.
        // Each save has to read, change and store the file as one step against the other process,
        // or a key stored in between would be lost.
        for (int i = 0; i < kKeys; ++i) ok = writer.WriteString("CHILD" + std::to_string(i), "c") && ok;
        _exit(ok ? 0 : 1);
    }
    bool ok = true;
    for (int i = 0; i < kKeys; ++i) ok = ini.WriteString("PARENT" + std::to_string(i), "p") && ok;
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A failed expectation inside the child would not reach the parent's test result, so the exit
    // code carries it across.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(ok);
    auto snap = ini.Load();
    for (int i = 0; i < kKeys; ++i) {
        EXPECT_EQ(snap.ReadString("CHILD" + std::to_string(i)), "c") << i;
        EXPECT_EQ(snap.ReadString("PARENT" + std::to_string(i)), "p") << i;
    }
}

// Another process saves the list over and over; every read here must see one
// whole save: COUNT entries, all from the same generation.
TEST_F(IniTest, ReaderNeverSeesATornSaveFromAnotherProcess) {
    // The generation is stored in each token and fax number and also decides the length: 1 gives
    // three rows, 2 gives four and 3 gives two. A mix of two saves therefore shows in the fields
    // or in the count.
    auto rowsFor = [](int gen) {
        std::vector<FaxToPrintRow> rows;
        int n = 2 + gen % 3;
        for (int i = 0; i < n; ++i)
            rows.push_back({std::to_string(i + 1), "token" + std::to_string(gen), std::to_string(gen), "P", "1"});
        return rows;
    };
    // Generation 0 is stored before the fork, so that even the first read finds a list.
    WriteFaxToPrintEntries(ini, rowsFor(0), clock);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CIni writer(path);
        FakeClock c;
        bool ok = true;
        for (int gen = 1; gen <= 400; ++gen) ok = WriteFaxToPrintEntries(writer, rowsFor(gen), c) && ok;
        _exit(ok ? 0 : 1);
    }

    int reads = 0;
    int status = 0;
    for (;;) {
        // The child's state is taken before the read. When it has ended, one more full read
        // follows before the loop stops, and that read sees the final save.
        bool done = waitpid(child, &status, WNOHANG) == child;
        // The entries and COUNT come from one snapshot. Two separate loads could fall on either
        // side of a save and differ without any torn file.
        auto snap = ini.Load();
        auto entries = ReadFaxToPrintEntries(snap, clock);
        ASSERT_FALSE(entries.empty());
        int gen = std::stoi(entries[0].faxNumbers);
        ASSERT_EQ(static_cast<int>(entries.size()), 2 + gen % 3);
        ASSERT_EQ(snap.ReadInt("COUNT", -1), static_cast<int>(entries.size()));
        for (const auto& e : entries) {
            ASSERT_EQ(e.faxNumbers, std::to_string(gen));
            ASSERT_EQ(e.token, "token" + std::to_string(gen));
        }
        ++reads;
        if (done) break;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GT(reads, 1);
    EXPECT_EQ(std::stoi(ReadFaxToPrintEntries(ini, clock)[0].faxNumbers), 400);
}

// The user's file over the machine-wide one.
class LayeredIniTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string user = dir / "user.ini";
    std::string machine = dir / "machine.ini";
    // The first path is the user's file, which is read first and receives the writes; the second
    // is the fallback.
    CIni ini{user, machine};
    FakeClock clock{{2024, 5, 1, 9, 5, 0, 0}};
};

TEST_F(LayeredIniTest, EachKeyComesFromTheUserFileElseTheMachineFileElseTheDefault) {
    WriteAll(machine, "[Settings]\nHTTP_PRINT_SERVER=https://machine/\nCHECKFORUPDATES=1\nDEBUG=1\n");
    WriteAll(user, "[Settings]\nCHECKFORUPDATES=0\nTOKEN=dXNlcg==\n");
    struct Case {
        const char* key;
        // CHECKFORUPDATES is in both files and shows that the user's value wins. SUPPORT is in
        // neither and gets the default.
        const char* expected;
    } cases[] = {{"HTTP_PRINT_SERVER", "https://machine/"},
                 {"CHECKFORUPDATES", "0"},
                 {"DEBUG", "1"},
                 {"TOKEN", "dXNlcg=="},
                 {"SUPPORT", "fallback"}};
    for (const auto& c : cases) EXPECT_EQ(ini.ReadString(c.key, "fallback"), c.expected) << c.key;
}

TEST_F(LayeredIniTest, FaxToPrintListComesWholeFromOneFile) {
    const std::string machineList =
        "[Settings]\nCOUNT=2\nITEM0=1|" + EncodeToken("m0") + "|1|P0|1|\nITEM1=2|" + EncodeToken("m1") + "|2|P1|1|\n";
    WriteAll(machine, machineList);
    // Items without COUNT in the user's file do not replace the machine's list.
    WriteAll(user, "[Settings]\nITEM5=x\n");
    auto entries = ReadFaxToPrintEntries(ini, clock);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].token, "m1");

    // The user's COUNT brings the user's list whole: no machine item fills the gap.
    WriteAll(user, "[Settings]\nCOUNT=2\nITEM0=1|" + EncodeToken("u0") + "|5|U0|1|\n");
    entries = ReadFaxToPrintEntries(ini, clock);
    // The lookup covers both files, yet ITEM1 of the machine's file stays hidden. Otherwise the
    // user's COUNT of 2 would pull in a foreign entry with its token.
    EXPECT_FALSE(ini.Load().Find("ITEM1").has_value());
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].token, "u0");
    for (const auto& e : entries) EXPECT_NE(e.token, "m1");
}

TEST_F(LayeredIniTest, WritesGoToTheUserFileOnlyWhichIsTheOwnersAlone) {
    WriteAll(machine, "[Settings]\nHTTP_PRINT_SERVER=https://machine/\n");
    std::string before = ReadAll(machine);
    ASSERT_TRUE(WriteToken(ini, "secret"));
    EXPECT_EQ(ReadAll(machine), before);
    // Reading the user's file alone, without the machine layer, proves where the token was stored.
    EXPECT_EQ(ReadToken(CIni(user)), "secret");
    struct stat st {};
    ASSERT_EQ(stat(user.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(ini.ReadString("HTTP_PRINT_SERVER"), "https://machine/");
}

TEST(LayeredIni, WithoutAUserFilePathNothingIsWritten) {
    TempDir dir;
    WriteAll(dir / "machine.ini", "[Settings]\nDEBUG=1\n");
    CIni ini("", dir / "machine.ini");
    EXPECT_EQ(ini.ReadString("DEBUG"), "1");
    // The write is refused instead of falling through to the machine's file, whose value still
    // reads as before.
    EXPECT_FALSE(ini.WriteString("DEBUG", "0"));
    EXPECT_EQ(ini.ReadString("DEBUG"), "1");
}

}  // namespace
