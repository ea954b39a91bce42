/*
 * Checks what happens before the dialog opens: settings are read from an INI file into
 * PrintToFaxSettings, and the log file is chosen from a folder and the clock. Each test that needs
 * files uses its own temporary folder, and a fake clock makes the log's name predictable.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ZeltoUI/print_to_fax/print_to_fax_startup.h"
#include "fake_clock.h"
#include "temp_dir.h"

namespace zelto::ui {
namespace {

TEST(ReadPrintToFaxSettings, DefaultsWithoutAFile) {
    TempDir dir;
    // The second argument is the print server to fall back on; an http_print_server entry takes
    // its place, as the next test shows.
    PrintToFaxSettings s = ReadPrintToFaxSettings(CIni(SettingsPath(dir.path() + "/")), "https://default/");
    EXPECT_EQ(s.token, "");
    EXPECT_EQ(s.printServer, "https://default/");
    EXPECT_TRUE(s.printToFax);
    EXPECT_FALSE(s.checkForUpdates);
    EXPECT_EQ(s.defaultEmail, "");
    EXPECT_EQ(s.defaultFrom, "");
}

TEST(ReadPrintToFaxSettings, ValuesAndExactFlags) {
    TempDir dir;
    std::string folder = dir.path() + "/";
    WriteAll(SettingsPath(folder), "[Settings]\r\nTOKEN=" + EncodeToken("tok&+/") +
                                       "\r\nhttp_print_server=http://127.0.0.1:9/\r\nISPRINTTOFAX=yes\r\n"
                                       "CHECKFORUPDATES= 1\r\nDEFAULT_EMAIL=a@b.cd\r\nDEFAULT_FROM_FAX_NO=+61 7\r\n");
    PrintToFaxSettings s = ReadPrintToFaxSettings(CIni(SettingsPath(folder)), "https://default/");
    EXPECT_EQ(s.token, "tok&+/");
    EXPECT_EQ(s.printServer, "http://127.0.0.1:9/");
    EXPECT_FALSE(s.printToFax);      // only exactly "1" is on
    EXPECT_TRUE(s.checkForUpdates);  // blanks around a value are dropped by the reader
    EXPECT_EQ(s.defaultEmail, "a@b.cd");
    EXPECT_EQ(s.defaultFrom, "+61 7");
}

// A token that cannot be decoded ends up like a missing one, and an empty token is what the field
// check answers with kNoTokenMessage.
TEST(ReadPrintToFaxSettings, TokenThatIsNotBase64GivesEmptyToken) {
    TempDir dir;
    std::string folder = dir.path() + "/";
    WriteAll(SettingsPath(folder), "[Settings]\nTOKEN=***\nISPRINTTOFAX=0\n");
    PrintToFaxSettings s = ReadPrintToFaxSettings(CIni(SettingsPath(folder)), "x/");
    EXPECT_EQ(s.token, "");
    EXPECT_FALSE(s.printToFax);
}

TEST(SetUpPrintToFaxLog, NoFolderGivesNoLogFile) {
    FakeClock clock({2024, 1, 5, 9, 3, 7, 0});
    CLogFile log;
    // A name is set beforehand so that the empty result shows that the call clears it.
    log.SetLogFile("/somewhere/else.log");
    SetUpPrintToFaxLog(log, "", clock);
    EXPECT_EQ(log.LogFile(), "");
}

TEST(SetUpPrintToFaxLog, DatedFileInTheLogFolder) {
    TempDir dir;
    std::string folder = dir.path() + "/";
    FakeClock clock({2024, 1, 5, 9, 3, 7, 0});
    CLogFile log;
    SetUpPrintToFaxLog(log, folder, clock);
    // Month, day, year: January 5, 2024 gives 01052024.
    EXPECT_EQ(log.LogFile(), folder + "01052024.log");
    log.WriteLog("hello");
    std::string text = ReadAll(folder + "01052024.log");
    // One WriteLog() call on a new file leaves two lines of fixed size; the checks below look into
    // the second.
    ASSERT_EQ(text.size(), 2 * CLogFile::kLineBytes);
    // Building the string from a char pointer stops at the first zero byte, so each comparison
    // covers one column's text and not the rest of the line.
    EXPECT_EQ(std::string(text.c_str() + CLogFile::kLineBytes + 20), "PrinttoFax\t");
    EXPECT_EQ(std::string(text.c_str() + CLogFile::kLineBytes + 41), "ZeltoUI\t");
}

}  // namespace
}  // namespace zelto::ui
