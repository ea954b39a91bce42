/*
 * Checks the log class CLogFile in its two layouts, fixed 319-byte records and tab-separated text
 * lines, and the limits that a LogPolicy sets on the size of a file. A limit takes effect within
 * WriteLog, so the tests set policy, file and backup before the call that should trigger it.
 * Nearly full logs come from MakeFixedLog, which copies records directly instead of logging them
 * one by one, and Description reads a single record back. The clock is fake, so the lines can be
 * compared byte for byte.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/logfile.h"
#include "fake_clock.h"
#include "temp_dir.h"

using namespace zelto;

namespace {

namespace fs = std::filesystem;
// A fixed record has 62 bytes of leading columns, 255 for the description and 2 for the line end,
// 319 in all.
constexpr size_t kLine = CLogFile::kLineBytes;

class LogTest : public ::testing::Test {
protected:
    LogTest() {
        log.SetClock(clock);
        log.SetLabels("Print to Fax", "ZeltoUI");
    }
    // A fixed-width log holding the header and `entries` entries, written directly.
    void MakeFixedLog(const std::string& file, int entries) {
        CLogFile maker;
        maker.SetClock(clock);
        maker.SetLabels("Fax to Print", "ZeltoSRV");
        maker.SetLogFile(file);
        // The file must not exist yet: the code below takes the second record as its template and
        // starts numbering at 2.
        maker.WriteLog("entry 1");  // header + first entry through the class
        std::string first = ReadAll(file);
        std::string line = first.substr(kLine, kLine);
        std::ofstream out(file, std::ios::binary | std::ios::app);
        for (int i = 2; i <= entries; ++i) {
            std::string l = line;
            std::string d = "entry " + std::to_string(i);
            // The slot is cleared first so that nothing of the template's text remains behind the
            // new one. It runs from byte 62 up to 317, where the line end begins.
            std::fill(l.begin() + 62, l.begin() + 317, '\0');
            std::copy(d.begin(), d.end(), l.begin() + 62);
            out.write(l.data(), static_cast<std::streamsize>(l.size()));
        }
    }
    static std::string Description(const std::string& file, size_t record) {
        std::string all = ReadAll(file);
        // The text is read up to the first zero byte, so this fits descriptions that do not fill
        // their slot. Record 0 is the header and the first entry is record 1.
        return std::string(all.c_str() + record * kLine + 62);
    }

    TempDir dir;
    FakeClock clock;  // 5 January 2024, 09:03:07
    CLogFile log;
};

TEST_F(LogTest, EmptyPathWritesNothing) {
    log.WriteLog("nothing");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(LogTest, FixedRecordsHaveTheirSlots) {
    std::string file = dir / "01052024.log";
    log.SetLogFile(file);
    log.WriteLog("first entry");
    std::string all = ReadAll(file);
    ASSERT_EQ(all.size(), 2 * kLine);  // header and one entry: 638 bytes

    std::string header = all.substr(0, kLine);
    // The length is given explicitly because the literal holds zero bytes, at which the string
    // would otherwise end.
    EXPECT_EQ(header.substr(0, 11), std::string("DATE\t\0\0\0\0\0\0", 11));
    EXPECT_EQ(header.substr(62, 11), "DESCRIPTION");
    EXPECT_EQ(header.substr(317), "\r\n");

    std::string entry = all.substr(kLine);
    EXPECT_EQ(entry.substr(0, 20), "01-05-2024\t09:03:07\t");
    // Fixed records drop the blanks of a label, so "Print to Fax" appears as PrinttoFax. The text
    // layout tested below keeps them.
    EXPECT_EQ(entry.substr(20, 12), std::string("PrinttoFax\t\0", 12));
    EXPECT_EQ(entry.substr(41, 9), std::string("ZeltoUI\t\0", 9));
    EXPECT_EQ(entry.substr(62, 12), std::string("first entry\0", 12));
    EXPECT_EQ(entry.substr(317), "\r\n");

    log.WriteLog("second");
    EXPECT_EQ(ReadAll(file).size(), 3 * kLine);  // no second header
}

TEST_F(LogTest, LongDescriptionsAreCutOnlyInFixedRecords) {
    const std::string longText(300, 'd');
    std::string fixed = dir / "fixed.log";
    log.SetLogFile(fixed);
    log.WriteLog(longText);
    // Of the 300 characters 255 remain, and the line end follows at once with no zero byte
    // between.
    EXPECT_EQ(ReadAll(fixed).substr(kLine + 62, 257), std::string(255, 'd') + "\r\n");

    CLogFile spool;
    spool.SetClock(clock);
    spool.SetPolicy(kZeltoSpoolerLogPolicy);
    spool.SetLabels("Spool", "Get Spool Info");
    std::string text = dir / "Zelto-spool_20240105.log";
    spool.SetLogFile(text);
    spool.WriteLog(longText);
    EXPECT_EQ(ReadAll(text),
              "DATE\tTIME\tMODULE\tPROCEDURE\tDESCRIPTION\r\n01-05-2024\t09:03:07\tSpool\tGet Spool Info\t" + longText +
                  "\r\n");
}

TEST_F(LogTest, DeletedLogComesBackWithAHeader) {
    std::string file = dir / "x.log";
    log.SetLogFile(file);
    log.WriteLog("one");
    fs::remove(file);
    // The header depends on the state of the file at each write, not on whether this object has
    // written one before.
    log.WriteLog("two");
    EXPECT_EQ(ReadAll(file).size(), 2 * kLine);
    EXPECT_EQ(Description(file, 1), "two");
}

TEST_F(LogTest, FailingWritesNeverStopTheCaller) {
    log.SetLogFile(dir / "no-such-folder/x.log");
    log.WriteLog("lost");
    EXPECT_FALSE(fs::exists(dir / "no-such-folder"));
    log.SetLogFile("/dev/full");  // every write fails with "no space left"
    log.WriteLog("lost too");
}

TEST_F(LogTest, SrvLogMovesItsEntriesIntoTheBackupPastFiftyThousand) {
    std::string file = dir / "01052024.log";
    MakeFixedLog(file, 50000);  // 50,001 records with the header
    ASSERT_EQ(fs::file_size(file), 50001 * kLine);

    log.SetPolicy(kZeltoSRVLogPolicy);
    log.SetLogFile(file);
    log.SetBackupFile(file + ".old");
    // With the header the file holds 50,001 records, one above the limit, so its content moves to
    // the backup before this entry is written into a new file.
    log.WriteLog("after rotation");

    EXPECT_EQ(fs::file_size(file), 2 * kLine);
    EXPECT_EQ(Description(file, 1), "after rotation");
    EXPECT_EQ(fs::file_size(file + ".old"), 50001 * kLine);
    EXPECT_EQ(Description(file + ".old", 1), "entry 1");
    EXPECT_EQ(Description(file + ".old", 50000), "entry 50000");

    // An existing backup gets no second header.
    fs::remove(file);
    MakeFixedLog(file, 50000);
    // The backup grows by the 50,000 entries without their header: 50,001 + 50,000 = 100,001
    // records. The first moved entry therefore lands at index 50,001.
    log.WriteLog("again");
    EXPECT_EQ(fs::file_size(file + ".old"), 100001 * kLine);
    EXPECT_EQ(Description(file + ".old", 50001), "entry 1");
}

TEST_F(LogTest, SrvLogAtExactlyFiftyThousandRecordsIsNotRotated) {
    std::string file = dir / "a.log";
    MakeFixedLog(file, 49999);
    log.SetPolicy(kZeltoSRVLogPolicy);
    log.SetLogFile(file);
    log.SetBackupFile(file + ".old");
    // The header counts as a record, so 49,999 entries make exactly 50,000 before this write. The
    // limit is checked before the new entry is added, which is why the file may end up with
    // 50,001.
    log.WriteLog("entry 50000");
    EXPECT_EQ(fs::file_size(file), 50001 * kLine);
    EXPECT_FALSE(fs::exists(file + ".old"));
}

TEST_F(LogTest, TrimDropsOnlyTheOldestEntry) {
    std::string file = dir / "trim.log";
    MakeFixedLog(file, 5000);  // 5,001 records
    log.SetPolicy({LogPolicy::Style::Fixed, LogPolicy::Trigger::RecordsEqual, 5001});
    log.SetLogFile(file);
    // The file stands at 5,001 records, so "entry 1" is removed before the new entry is appended.
    // The total stays the same and the header keeps its place.
    log.WriteLog("newest");
    ASSERT_EQ(fs::file_size(file), 5001 * kLine);
    EXPECT_EQ(Description(file, 0), "DESCRIPTION");
    EXPECT_EQ(Description(file, 1), "entry 2");
    EXPECT_EQ(Description(file, 4999), "entry 5000");
    EXPECT_EQ(Description(file, 5000), "newest");
}

TEST_F(LogTest, SpoolerTextLogIsCutAtALineAndKeepsItsHeader) {
    CLogFile spool;
    spool.SetClock(clock);
    spool.SetPolicy({LogPolicy::Style::Text, LogPolicy::Trigger::TextBytesAbove, 4096});
    spool.SetLabels("Spool", "GetSpoolInfo");
    std::string file = dir / "spool.log";
    spool.SetLogFile(file);
    for (int i = 0; i < 200; ++i) spool.WriteLog("Job ID :" + std::to_string(i));
    std::string all = ReadAll(file);
    // The limit is checked before a write, so the file may exceed it by the last line; 100 bytes
    // leave room for that.
    EXPECT_LE(all.size(), 4096u + 100u);
    // A date right after the header shows that the cut fell on a line boundary and left no partial
    // line.
    EXPECT_EQ(all.rfind("DATE\tTIME\tMODULE\tPROCEDURE\tDESCRIPTION\r\n01-05-2024\t", 0), 0u);
    EXPECT_EQ(all.substr(all.size() - 13), "Job ID :199\r\n");
    EXPECT_EQ(all.find("DATE", 1), std::string::npos);
}

}  // namespace
