/*
 * Exercises the settings logic without opening a window: printer choice text, check text, popup
 * scrolling, the fax-to-print list, reading a form from an INI snapshot, saving, and the step
 * taken after a token lookup. The plain tests run tables of inputs through free functions and
 * small value types. The save tests share a fixture that holds a temporary folder, a form, a list,
 * a clock and a signal counter. Such a test fills the form and list, calls Save, then compares the
 * outcome, the signal count and what is on disk. Form, list and file carry over between saves in
 * one test, so the order of its steps matters.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "ZeltoUI/settings/dialog/fax_to_print_list.h"
#include "ZeltoUI/settings/dialog/settings_form.h"
#include "common/fax_entries.h"
#include "fake_clock.h"
#include "platform/folders.h"
#include "temp_dir.h"

namespace zelto::ui {
namespace {

// Every reading of the time is one second later than the last.
class SteppingClock final : public platform::Clock {
public:
    // The counter is read before it is raised, so the first call gives 09:05:00 and the second
    // 09:05:01. Nothing wraps it: the seconds stay in 0 to 59 for the first 60 readings of one
    // clock, far more than a test here takes.
    platform::LocalTime Now() const override {
        platform::LocalTime t{2024, 5, 1, 9, 5, 0, 0};
        t.second = m_nCalls++;
        return t;
    }

private:
    // Mutable because Now() is const in the interface, yet each reading has to advance the count.
    mutable int m_nCalls = 0;
};

// The first line of the text is the current printer and the lines after it are the printers
// offered. A match ignores case, and the text shown then takes the spelling of the offered name.
// With no match the current name becomes the first option, nothing is selected and the shown text
// is empty.
TEST(PrinterChoiceTest, OptionTextSelectsTheCurrentPrinter) {
    struct Case {
        const char* text;
        std::vector<std::string> options;
        int selection;
        const char* shown;
    };
    // For "Old Printer\nLaser 1" no later line equals "Old Printer", so it is put in front of
    // "Laser 1" and the selection stays -1. For "Laser 1\nLaser 1" the first line is found at
    // index 0 and isn't listed twice. An empty text still yields one option, the empty one.
    const Case cases[] = {
        {"Laser 2\nLaser 1\nLaser 2", {"Laser 1", "Laser 2"}, 1, "Laser 2"},
        {"laser 2\nLaser 1\nLaser 2", {"Laser 1", "Laser 2"}, 1, "Laser 2"},
        {"Old Printer\nLaser 1", {"Old Printer", "Laser 1"}, -1, ""},
        {"Laser 1\nLaser 1", {"Laser 1"}, 0, "Laser 1"},
        {"Alone", {"Alone"}, -1, ""},
        {"", {""}, -1, ""},
    };
    for (const auto& c : cases) {
        PrinterChoice p = PrinterChoice::Parse(c.text);
        EXPECT_EQ(p.options, c.options) << c.text;
        EXPECT_EQ(p.selection, c.selection) << c.text;
        EXPECT_EQ(p.text, c.shown) << c.text;
    }
}

TEST(PrinterChoiceTest, SelectingAnOptionShowsIt) {
    PrinterChoice p = PrinterChoice::Parse("Old Printer\nLaser 1\nInk 3");
    // A printer that is missing from the offered ones sits at index 0 unselected. Choosing it
    // explicitly makes it the shown text, which parsing alone does not do.
    p.SelectIndex(0);
    EXPECT_EQ(p.text, "Old Printer");
    p.SelectIndex(2);
    EXPECT_EQ(p.selection, 2);
    EXPECT_EQ(p.text, "Ink 3");
    p.SelectIndex(3);  // not an option: nothing changes
    EXPECT_EQ(p.text, "Ink 3");
}

// The state lives in the first character and the rest of the text is carried along, so "1 on"
// toggles to "0 on". A text that starts with neither digit counts as off and gets a "0" in front:
// "x" becomes "0x", and toggling it gives "1x" rather than replacing the x.
TEST(CheckTextTest, NormalisedAndToggledOnItsFirstCharacter) {
    struct Case {
        const char* given;
        const char* normalised;
        const char* toggled;
        bool checked;
    };
    const Case cases[] = {
        {"1", "1", "0", true}, {"0", "0", "1", false},         {"x", "0x", "1x", false},
        {"", "0", "1", false}, {"1 on", "1 on", "0 on", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormaliseCheckText(c.given), c.normalised) << c.given;
        EXPECT_EQ(ToggleCheckText(c.given), c.toggled) << c.given;
        // IsChecked is given the normalised text here, so the empty input reaches it as "0".
        EXPECT_EQ(IsChecked(NormaliseCheckText(c.given)), c.checked) << c.given;
    }
}

// The caller supplies the test for the application's own printer, and the remaining names keep
// their order. The two text builders differ in their first line, the current printer: empty for a
// plain option text, the first assignable printer for a new row.
TEST(PrinterListTest, VirtualPrinterIsNoChoice) {
    auto isOwn = [](std::string_view name) { return name == "Zelto Fax Printer"; };
    std::vector<std::string> installed = {"Office Laser", "Zelto Fax Printer", "Ink 3"};
    std::vector<std::string> assignable = AssignablePrinters(installed, isOwn);
    EXPECT_EQ(assignable, (std::vector<std::string>{"Office Laser", "Ink 3"}));
    EXPECT_EQ(PrinterOptionsText(assignable), "\nOffice Laser\nInk 3");
    EXPECT_EQ(NewRowPrinterText(assignable), "Office Laser\nOffice Laser\nInk 3");
    // Without a printer there is no first name to repeat, so a new row starts with an empty text
    // instead of a lone line break.
    EXPECT_EQ(NewRowPrinterText({}), "");
    EXPECT_TRUE(AssignablePrinters({"Zelto Fax Printer"}, isOwn).empty());

    // Round trip: the text built for a new row must parse to a row with the first printer already
    // selected, and the repeated name must not turn into an extra option.
    PrinterChoice fresh = PrinterChoice::Parse(NewRowPrinterText(assignable));
    EXPECT_EQ(fresh.text, "Office Laser");
    EXPECT_EQ(fresh.options, assignable);
}

// The popup shows at most six rows. Selections 0 to 5 fit without scrolling; beyond that the list
// scrolls just far enough to put the selection in the bottom row.
TEST(PrinterListTest, ListOpensWithTheSelectionVisible) {
    struct Case {
        int selection;
        int top;
        int highlight;
    };
    // The highlight is counted from the top visible row, not from the start of the list. For
    // selection 8 the top is 8 - 5 = 3 and the highlight 5, and 3 + 5 gives 8 again. A selection
    // of -1 leaves the list at its top with no highlight.
    const Case cases[] = {{-1, 0, -1}, {0, 0, 0}, {5, 0, 5}, {6, 1, 5}, {8, 3, 5}, {9, 4, 5}};
    for (const auto& c : cases) {
        PopupScroll s = ScrollToSelection(c.selection);
        EXPECT_EQ(s.top, c.top) << c.selection;
        EXPECT_EQ(s.highlight, c.highlight) << c.selection;
    }
    EXPECT_EQ(VisiblePopupRows(0), 0);
    EXPECT_EQ(VisiblePopupRows(3), 3);
    EXPECT_EQ(VisiblePopupRows(10), 6);
}

// Builds a stored entry from the five fields a test cares about. The saved time is left as the
// struct sets it, so a test that depends on the time has to fill it in itself.
FaxToPrintEntry Entry(std::string item, std::string token, std::string numbers, std::string printer,
                      std::string enabled) {
    FaxToPrintEntry e;
    e.itemNumber = std::move(item);
    e.token = std::move(token);
    e.faxNumbers = std::move(numbers);
    e.printer = std::move(printer);
    e.enabled = std::move(enabled);
    return e;
}

TEST(FaxToPrintListTest, LoadsStoredEntriesWithThePrintersOffered) {
    FaxToPrintList list;
    // Both entries differ from what is offered. "office laser" is matched without regard to case
    // and shown as "Office Laser". "Gone Printer" has no match, so its cell shows nothing but
    // keeps the name as the first option. The stored flag "yes" is not "1" and loads as plain "0".
    list.Load({Entry("1", "tok-a", "611", "office laser", "1"), Entry("2", "tok-b", "622", "Gone Printer", "yes")},
              {"Office Laser", "Ink 3"});
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Row(0).printer.text, "Office Laser");
    EXPECT_EQ(list.Row(0).enabled, "1");
    EXPECT_EQ(list.Row(1).printer.text, "");
    EXPECT_EQ(list.Row(1).printer.options.front(), "Gone Printer");
    EXPECT_EQ(list.Row(1).enabled, "0");
}

// Item numbers follow the position in the list, so tok-c goes from item 3 to item 2 when the
// middle row is deleted. Its numbers, printer and enable flag must travel with it.
TEST(FaxToPrintListTest, DeleteMovesLaterRowsUpAndRenumbers) {
    FaxToPrintList list;
    list.Append("tok-a", "611", "A\nA\nB");
    list.Append("tok-b", "622", "B\nA\nB");
    list.Append("tok-c", "633", "A\nA\nB");
    // Switching off the last row makes its flag differ from the row it replaces, so a delete that
    // moved the token but not the flag would be caught.
    list.Row(2).enabled = "0";
    ASSERT_TRUE(list.Delete(1));
    // Two rows are left, with indexes 0 and 1, so 2 is now out of range. An index outside the list
    // is refused with false and leaves the rows alone.
    EXPECT_FALSE(list.Delete(2));
    EXPECT_FALSE(list.Delete(-1));
    auto stored = list.ToStored();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].itemNumber, "1");
    EXPECT_EQ(stored[0].token, "tok-a");
    EXPECT_EQ(stored[1].itemNumber, "2");
    EXPECT_EQ(stored[1].token, "tok-c");
    EXPECT_EQ(stored[1].faxNumbers, "633");
    EXPECT_EQ(stored[1].printer, "A");
    EXPECT_EQ(stored[1].enabled, "0");
    // An appended row takes the next number after the renumbering, 3 rather than 4, and starts
    // switched on even with no numbers and no printer.
    list.Append("tok-d", "", "");
    EXPECT_EQ(list.Row(2).itemNumber, "3");
    EXPECT_EQ(list.Row(2).enabled, "1");
}

TEST(SettingsRulesTest, SwitchesEnableTheirControls) {
    struct Case {
        bool printToFax, faxToPrint;
    };
    // The four combinations show that the switches are independent: the access token follows print
    // to fax alone, and the grid with its buttons and the notify box follows fax to print alone.
    for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
        ControlEnables e = EnablesFor(c.printToFax, c.faxToPrint);
        EXPECT_EQ(e.accessToken, c.printToFax);
        EXPECT_EQ(e.grid, c.faxToPrint);
        EXPECT_EQ(e.addToken, c.faxToPrint);
        EXPECT_EQ(e.add, c.faxToPrint);
        EXPECT_EQ(e.remove, c.faxToPrint);
        EXPECT_EQ(e.notify, c.faxToPrint);
    }
}

// A fresh state counts as saved. Saved and save enabled are opposites wherever both are checked,
// so there is nothing to save until a change is marked.
TEST(SettingsRulesTest, SavedUntilChangedAndSaveEnabledMeanwhile) {
    ChangeState state;
    EXPECT_TRUE(state.Saved());
    EXPECT_FALSE(state.SaveEnabled());
    state.MarkChanged();
    EXPECT_FALSE(state.Saved());
    EXPECT_TRUE(state.SaveEnabled());
    state.MarkSaved();
    EXPECT_TRUE(state.Saved());
}

TEST(SettingsRulesTest, ReadsDefaultsWithoutAFile) {
    // With no keys at all the switches fall back to on, except the update check, and the print
    // server comes from the second argument.
    SettingsForm f = ReadSettingsForm(IniSnapshot::Parse(""), "https://default/");
    EXPECT_TRUE(f.notify);
    EXPECT_TRUE(f.tray);
    EXPECT_TRUE(f.printToFax);
    EXPECT_TRUE(f.faxToPrint);
    EXPECT_FALSE(f.checkForUpdates);
    EXPECT_EQ(f.token, "");
    EXPECT_EQ(f.printServer, "https://default/");

    // A key that is present overrides the default even when its value is not a recognised "on":
    // NOTIFY=yes reads as false although an absent NOTIFY reads as true. The token is stored
    // encoded and comes back decoded.
    SettingsForm g = ReadSettingsForm(
        IniSnapshot::Parse("[Settings]\nNOTIFY=yes\nTRAY=0\nCHECKFORUPDATES=1\nTOKEN=" + EncodeToken("tok") +
                           "\nHTTP_PRINT_SERVER=http://127.0.0.1:9/\nDEFAULT_EMAIL=a@b.c\n"),
        "https://default/");
    EXPECT_FALSE(g.notify);
    EXPECT_FALSE(g.tray);
    EXPECT_TRUE(g.checkForUpdates);
    EXPECT_EQ(g.token, "tok");
    EXPECT_EQ(g.printServer, "http://127.0.0.1:9/");
    EXPECT_EQ(g.defaultEmail, "a@b.c");
}

class SaveTest : public ::testing::Test {
protected:
    // The target is a parameter so that a test can aim the same form and list at a blocked,
    // missing or layered file. The callback counts signals to the service. "ZeltoUI" turns up as
    // the caption of the success message, while the error messages carry "Zelto".
    SaveOutcome Save(CIni& target) {
        return SaveSettings(
            target, form, list, clock, [this] { ++signals; }, "ZeltoUI");
    }

    // Declared before the INI file, whose path is built from it. Members are destroyed in reverse
    // order, so the folder also outlives the INI object.
    TempDir dir;
    CIni ini{dir / "Settings.ini"};
    SettingsForm form;
    FaxToPrintList list;
    SteppingClock clock;
    int signals = 0;
};

TEST_F(SaveTest, WritesEverythingThenSignalsAndReportsSaved) {
    form.notify = false;
    form.checkForUpdates = true;
    // The blanks around the access token are dropped on saving, while those around the default
    // email are written as they stand. The two fields are checked differently below for that
    // reason.
    form.token = "  tok-print  ";
    form.defaultEmail = " office@example.com ";
    form.defaultFromFax = "617 3333";
    // The repeated name is the usual option text: the current printer first, then the one printer
    // offered. A single "Office Laser" would parse as a printer that isn't offered.
    list.Append("tok-a", "611,612", "Office Laser\nOffice Laser");
    list.Append("tok-b", "", "");
    list.Row(1).enabled = "0";  // no printer: only an entry that is off may be saved so
    SaveOutcome out = Save(ini);
    EXPECT_EQ(out.kind, SaveOutcome::Kind::Saved);
    EXPECT_EQ(out.message.text, "Settings have been saved");
    EXPECT_EQ(out.message.icon, MessageIcon::Information);
    EXPECT_EQ(out.message.caption, "ZeltoUI");
    EXPECT_EQ(signals, 1);

    IniSnapshot s = ini.Load();
    EXPECT_EQ(s.ReadString("NOTIFY"), "0");
    EXPECT_EQ(s.ReadString("ISPRINTTOFAX"), "1");
    EXPECT_EQ(s.ReadString("TRAY"), "1");
    EXPECT_EQ(s.ReadString("CHECKFORUPDATES"), "1");
    EXPECT_EQ(s.ReadString("ISFAXTOPRINT"), "1");
    EXPECT_EQ(ReadToken(ini), "tok-print");
    EXPECT_EQ(s.ReadString("DEFAULT_FROM_FAX_NO"), "617 3333");
    // The file's reader drops blanks at both ends; what was written keeps them.
    EXPECT_NE(std::string::npos, ReadAll(dir / "Settings.ini").find("DEFAULT_EMAIL= office@example.com \n"));
    EXPECT_EQ(s.ReadString("COUNT"), "2");
    std::string item0 = s.ReadString("ITEM0");
    std::string item1 = s.ReadString("ITEM1");
    // The time is taken from the stored line itself, as only the other fields are compared here.
    // The line ends in a bar, so the search for the previous bar starts at size - 2 to skip it;
    // what follows that bar is the time with its closing bar.
    EXPECT_EQ(item0, "1|" + EncodeToken("tok-a") + "|611,612|Office Laser|1|" +
                         item0.substr(item0.rfind('|', item0.size() - 2) + 1));
    // Every line carries its own time of writing.
    EXPECT_NE(item0.substr(item0.size() - 11), item1.substr(item1.size() - 11));
    // The time "2024-05-01T09%3A05%3A00" has 23 characters, 24 with the closing bar, so the last
    // 24 begin with the date and hour. The last 11, "%3A05%3A00|", hold minutes and seconds, the
    // part in which two readings of the stepping clock differ.
    EXPECT_EQ(item0.substr(item0.size() - 24, 13), "2024-05-01T09");
}

TEST_F(SaveTest, MissingPrintToFaxTokenStopsAfterTheFlags) {
    form.tray = false;
    // Print to fax is on by default in the form, so an empty token stops the save. The list entry
    // is on without a printer and would be refused too; the outcome shows that the token check
    // comes first.
    form.token = "";
    list.Append("tok-a", "611", "");
    SaveOutcome out = Save(ini);
    EXPECT_EQ(out.kind, SaveOutcome::Kind::TokenMissing);
    EXPECT_EQ(out.message.text, "Enter token ID for Print to Fax");
    EXPECT_EQ(out.message.icon, MessageIcon::Error);
    EXPECT_EQ(out.message.caption, "Zelto");
    EXPECT_EQ(signals, 0);
    // The flags are written before the token is checked and stay in the file, while the token and
    // the list are not touched.
    IniSnapshot s = ini.Load();
    EXPECT_EQ(s.ReadString("TRAY"), "0");
    EXPECT_FALSE(s.Find("TOKEN"));
    EXPECT_FALSE(s.Find("COUNT"));
}

// The check for a missing token looks at the text before blanks are dropped: three blanks pass it
// and are then stored as an empty token. With print to fax off, an empty text passes as well.
TEST_F(SaveTest, TokenOfBlanksOrWithPrintToFaxOffIsSavedEmpty) {
    for (bool printToFax : {true, false}) {
        form.printToFax = printToFax;
        form.token = printToFax ? "   " : "";
        EXPECT_EQ(Save(ini).kind, SaveOutcome::Kind::Saved);
        // Find tells a key with an empty value from an absent key, which ReadString alone would
        // not show here. The key has to be present.
        auto stored = ini.Load().Find("TOKEN");
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(*stored, "");
        EXPECT_EQ(ini.Load().ReadString("COUNT"), "0");
    }
}

// A plain file stands where the parent folder of the settings should be, so the system refuses the
// path with ENOTDIR. The message must carry both the path and the system's text for that error.
TEST_F(SaveTest, UnwritableFileIsReportedWithItsPathAndCauseNotAsSaved) {
    WriteAll(dir / "not-a-folder", "x");
    CIni blocked(dir / "not-a-folder/Settings.ini");
    form.token = "tok";
    SaveOutcome out = Save(blocked);
    EXPECT_EQ(out.kind, SaveOutcome::Kind::WriteFailed);
    EXPECT_EQ(out.message.icon, MessageIcon::Error);
    EXPECT_EQ(out.message.caption, "Zelto");
    EXPECT_NE(out.message.text.find(blocked.Path()), std::string::npos) << out.message.text;
    EXPECT_NE(out.message.text.find(std::strerror(ENOTDIR)), std::string::npos) << out.message.text;
    EXPECT_NE(out.message.text, "Settings have been saved");
    EXPECT_EQ(signals, 0);
}

TEST_F(SaveTest, NoSettingsFolderForTheUserIsReportedNotAsSaved) {
    // What the settings get when the user's folder cannot be made: no file, no write.
    // Here a file lies where the folder should be made.
    WriteAll(dir / "root", "");
    const char* before = std::getenv("ZELTO_DATA_ROOT");
    // Copied before setenv, because changing the variable may invalidate the pointer that getenv
    // returned. Afterwards that pointer serves as a mere sign of whether the variable was set.
    std::string saved = before ? before : "";
    setenv("ZELTO_DATA_ROOT", (dir / "root/inside").c_str(), 1);
    // The first file is the user's and has an empty path here; the second is the machine-wide one.
    // A save must not fall back to the second when the first is missing, which the last check of
    // this test confirms.
    CIni nowhere{platform::UserSettingsFile(), dir / "Settings.ini"};
    EXPECT_EQ(nowhere.Path(), "");
    form.token = "tok";
    SaveOutcome out = Save(nowhere);
    // The environment belongs to the whole test process, so it is put back before the results are
    // checked, and removed if it was not set at the start.
    if (before)
        setenv("ZELTO_DATA_ROOT", saved.c_str(), 1);
    else
        unsetenv("ZELTO_DATA_ROOT");
    EXPECT_EQ(out.kind, SaveOutcome::Kind::WriteFailed);
    // The message names the folder the user has to look at.
    EXPECT_EQ(out.message.text, "The settings could not be saved: the settings folder " + (dir / "root/inside/Zelto/") +
                                    " cannot be made, or is not the user's own");
    EXPECT_EQ(out.message.icon, MessageIcon::Error);
    EXPECT_EQ(signals, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "Settings.ini"));
}

// Four entries cover the cases: item 1 has a printer, items 2 and 3 are on without one, item 4 has
// none but is off. The message names items 2 and 3 and leaves out the fourth.
TEST_F(SaveTest, AnEntryThatIsOnWithoutAPrinterStopsTheSaveAndIsNamed) {
    form.token = "tok";
    list.Append("tok-a", "611", "Laser\nLaser");
    list.Append("tok-b", "622,623", "");
    list.Append("tok-c", "", "");
    list.Append("tok-d", "644", "");
    list.Row(3).enabled = "0";
    SaveOutcome out = Save(ini);
    EXPECT_EQ(out.kind, SaveOutcome::Kind::PrinterMissing);
    EXPECT_EQ(out.message.icon, MessageIcon::Error);
    EXPECT_EQ(out.message.caption, "Zelto");
    // An entry with fax numbers is named with them in brackets; item 3 has none and is named by
    // its number alone. All offending entries appear in one message.
    EXPECT_NE(out.message.text.find("item 2 (fax numbers 622,623), item 3."), std::string::npos) << out.message.text;
    EXPECT_EQ(out.message.text.find("644"), std::string::npos) << out.message.text;
    EXPECT_EQ(signals, 0);
    // The printers are checked before the token and the list are written, so neither key exists
    // after the refusal.
    EXPECT_FALSE(ini.Load().Find("COUNT"));
    EXPECT_FALSE(ini.Load().Find("TOKEN"));
}

// What is shown and what is saved can differ. As long as nothing is selected, Stored() gives the
// missing printer's name though the cell shows an empty text. Once an option is selected, its name
// in the list's spelling is saved.
TEST(PrinterChoiceTest, AStoredPrinterTheListLacksIsSavedUntilAnotherIsChosen) {
    PrinterChoice gone = PrinterChoice::Parse("Office Laser");  // the print system listed nothing
    EXPECT_EQ(gone.text, "");
    EXPECT_EQ(gone.Stored(), "Office Laser");
    PrinterChoice other = PrinterChoice::Parse("Old Printer\nLaser 1");
    EXPECT_EQ(other.Stored(), "Old Printer");
    other.SelectIndex(1);
    EXPECT_EQ(other.Stored(), "Laser 1");
    EXPECT_EQ(PrinterChoice::Parse("").Stored(), "");
    EXPECT_EQ(PrinterChoice::Parse("laser 1\nLaser 1").Stored(), "Laser 1");
}

// The saved time opens the window of faxes the service is asked for: a token the file
// held keeps it, so faxes waiting since before a save are still found.
TEST(SavedTimeRuleTest, StoredTokensKeepTheirTimeNewOrSwitchedOnStartAtTheSave) {
    // The token tok-c appears twice with different times, so that matching by token alone would
    // not be enough to tell its rows apart.
    const std::vector<StoredToken> stored = {
        {"tok-a", true, "T-a"}, {"tok-b", false, "T-b"}, {"tok-c", true, "T-c1"}, {"tok-c", true, "T-c2"}};
    // Fills just the token and the enable flag, the two fields the cases vary. A row's position
    // and item number play no part, which is why a row moved up keeps its time.
    auto row = [](const char* token, const char* enabled) {
        FaxToPrintRow r;
        r.token = token;
        r.enabled = enabled;
        return r;
    };
    struct Case {
        const char* what;
        std::vector<FaxToPrintRow> rows;
        std::vector<std::string> times;
    };
    const Case cases[] = {
        {"unchanged", {row("tok-a", "1"), row("tok-b", "0")}, {"T-a", "T-b"}},
        {"switched off keeps", {row("tok-a", "0")}, {"T-a"}},
        {"switched on starts anew", {row("tok-b", "1")}, {""}},
        {"new token", {row("tok-new", "1"), row("tok-a", "1")}, {"", "T-a"}},
        {"moved up after a delete", {row("tok-b", "0"), row("tok-a", "1")}, {"T-b", "T-a"}},
        {"listed twice, matched in order",
         {row("tok-c", "1"), row("tok-c", "1"), row("tok-c", "1")},
         {"T-c1", "T-c2", ""}},
        {"nothing stored", {}, {}},
    };
    // The result has one time per row, in row order, and an empty string stands for "use the time
    // of this save". With three tok-c rows and two stored ones, each stored time is handed out
    // once and the third row gets the empty string.
    for (const auto& c : cases) EXPECT_EQ(SavedTimesFor(c.rows, stored), c.times) << c.what;
    EXPECT_EQ(SavedTimesFor({row("tok-a", "1")}, {}), std::vector<std::string>{""});
}

TEST_F(SaveTest, SavedTimesSurviveSavesAndNewTokensGetTheSaveTime) {
    form.token = "tok";
    FaxToPrintEntry a;
    a.itemNumber = "1";
    a.token = "tok-a";
    a.faxNumbers = "611";
    a.printer = "Laser";
    a.enabled = "1";
    // The colons are percent-encoded, as in the file. The date is far from the stepping clock's,
    // so a time replaced by the save would stand out.
    a.savedTime = "2024-01-01T00%3A00%3A00";
    list.Load({a}, {"Laser"});
    list.Append("tok-new", "622", "Laser\nLaser");
    // No settings file exists before this save, so the old time of tok-a can come only from the
    // entry given to Load. The appended token has no earlier time and gets that of the save.
    ASSERT_EQ(Save(ini).kind, SaveOutcome::Kind::Saved);
    auto first = ReadFaxToPrintEntries(ini, clock);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].savedTime, "2024-01-01T00%3A00%3A00");
    EXPECT_EQ(first[1].savedTime.substr(0, 13), "2024-05-01T09");
    // Saved again later: both keep what the file holds.
    ASSERT_EQ(Save(ini).kind, SaveOutcome::Kind::Saved);
    auto second = ReadFaxToPrintEntries(ini, clock);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].savedTime, first[0].savedTime);
    EXPECT_EQ(second[1].savedTime, first[1].savedTime);
}

// Builds a lookup answer from its parts. The defaults let a test name just what its kind needs,
// such as Answer(K::Nothing) for a lookup that brought neither numbers nor a message.
ActiveFaxNumbersAnswer Answer(ActiveFaxNumbersAnswer::Kind kind, std::vector<std::string> numbers = {},
                              std::string raw = {}, std::string message = {}) {
    ActiveFaxNumbersAnswer a;
    a.kind = kind;
    a.numbers = std::move(numbers);
    a.rawList = std::move(raw);
    a.message = std::move(message);
    return a;
}

TEST(LookupStepTest, AddTakesOneNumberChoosesAmongSeveralAndReportsTheRest) {
    using K = ActiveFaxNumbersAnswer::Kind;
    using S = LookupStep::Kind;
    struct Case {
        ActiveFaxNumbersAnswer answer;
        S kind;
        const char* numbers;
        const char* message;
    };
    // One number is used directly, and so is an empty list: a valid token without numbers still
    // gives a row. Two or more lead to a choice and leave faxNumbers empty until it is made. A
    // message from the service is shown as it is, and an answer with nothing gets a fixed text.
    const Case cases[] = {
        {Answer(K::List, {"611"}, "611"), S::UseNumbers, "611", nullptr},
        {Answer(K::List, {}, ""), S::UseNumbers, "", nullptr},
        {Answer(K::List, {"611", "622"}, "611,622"), S::Choose, "", nullptr},
        {Answer(K::Message, {}, {}, "Invalid token"), S::Stop, "", "Invalid token"},
        {Answer(K::Nothing), S::Stop, "", "Kindly enter a valid Token and try again."},
    };
    for (const auto& c : cases) {
        LookupStep step = AfterAddLookup(c.answer);
        EXPECT_EQ(step.kind, c.kind);
        EXPECT_EQ(step.faxNumbers, c.numbers);
        if (c.kind == S::Choose) {
            EXPECT_EQ(step.numbers, c.answer.numbers);
        }
        // Fatal on a mismatch, because the message is dereferenced just below.
        ASSERT_EQ(step.message.has_value(), c.message != nullptr);
        if (c.message) {
            EXPECT_EQ(step.message->text, c.message);
            EXPECT_EQ(step.message->icon, MessageIcon::Error);
        }
    }
    ASSERT_TRUE(CheckTokenToAdd("").has_value());
    EXPECT_EQ(CheckTokenToAdd("")->text, "Enter token ID");
    // The check refuses an empty text but lets one made of blanks through.
    EXPECT_FALSE(CheckTokenToAdd("  ").has_value());
}

TEST(LookupStepTest, ModifyIsSilentOnFailureAndNeedsTwoNumbersToChoose) {
    using K = ActiveFaxNumbersAnswer::Kind;
    // When nothing or a refusal comes back, modifying stops without a message, while adding
    // reports the same two answers.
    EXPECT_EQ(AfterModifyLookup(Answer(K::Nothing)).kind, LookupStep::Kind::Stop);
    EXPECT_FALSE(AfterModifyLookup(Answer(K::Nothing)).message);
    EXPECT_FALSE(AfterModifyLookup(Answer(K::Message, {}, {}, "Invalid")).message);
    // An empty list and a list of one are treated alike, as neither leaves anything to choose. The
    // information text speaks of one number in both cases.
    for (auto numbers : {std::vector<std::string>{}, std::vector<std::string>{"611"}}) {
        LookupStep one = AfterModifyLookup(Answer(K::List, numbers));
        EXPECT_EQ(one.kind, LookupStep::Kind::Stop);
        ASSERT_TRUE(one.message);
        EXPECT_EQ(one.message->text, "One Fax Number is assigned for this token");
        EXPECT_EQ(one.message->icon, MessageIcon::Information);
    }
    LookupStep two = AfterModifyLookup(Answer(K::List, {"611", "622"}));
    EXPECT_EQ(two.kind, LookupStep::Kind::Choose);
    EXPECT_EQ(two.numbers, (std::vector<std::string>{"611", "622"}));
}

TEST(LookupStepTest, UnsavedQuestionAsksYesOrNo) {
    Message q = UnsavedChangesQuestion();
    EXPECT_EQ(q.text, "You have not saved your settings. Would you like save?");
    EXPECT_EQ(q.buttons, MessageButtons::YesNo);
    EXPECT_EQ(q.icon, MessageIcon::None);
    EXPECT_EQ(q.caption, "Zelto");
}

TEST(SettingsRulesTest, KeptFaxesAreOffByDefaultAndReadFromTheFile) {
    // Keeping faxes starts off with no folder, unlike most of the other switches, which default to
    // on.
    SettingsForm f = ReadSettingsForm(IniSnapshot::Parse(""), "https://default/");
    EXPECT_FALSE(f.keepFaxes);
    EXPECT_EQ(f.keepFaxFolder, "");
    SettingsForm g =
        ReadSettingsForm(IniSnapshot::Parse("[Settings]\nKEEPFAXES=1\nKEEPFAXFOLDER=/home/u/Fax files\n"), "");
    EXPECT_TRUE(g.keepFaxes);
    EXPECT_EQ(g.keepFaxFolder, "/home/u/Fax files");
}

// An untouched setting leaves the file without its keys; a changed one writes both,
// and a machine-wide "on" the user turns off is written as off in the user's file.
TEST_F(SaveTest, KeptFaxesAreWrittenOnlyWhenTheyDifferFromTheFiles) {
    // Each save compares the form with what the file or files already say, so the starting point
    // of every step below is the state left by the one before.
    form.token = "tok";
    ASSERT_EQ(Save(ini).kind, SaveOutcome::Kind::Saved);
    // The search for "KEEPFAX" covers both keys at once, since KEEPFAXES and KEEPFAXFOLDER begin
    // with it.
    EXPECT_EQ(ReadAll(dir / "Settings.ini").find("KEEPFAX"), std::string::npos);

    form.keepFaxes = true;
    // The blanks at both ends are dropped before the folder is written; the one inside the path
    // stays.
    form.keepFaxFolder = " /home/u/Fax files ";
    ASSERT_EQ(Save(ini).kind, SaveOutcome::Kind::Saved);
    EXPECT_EQ(ini.Load().ReadString("KEEPFAXES"), "1");
    EXPECT_EQ(ini.Load().ReadString("KEEPFAXFOLDER"), "/home/u/Fax files");

    WriteAll(dir / "Machine.ini", "[Settings]\nKEEPFAXES=1\n");
    WriteAll(dir / "User.ini", "[Settings]\nTOKEN=" + EncodeToken("tok") + "\n");
    // Reading falls through to the machine file for keys the user's file lacks. The form's "on"
    // with an empty folder equals what the layers already give, so the user's file gets neither
    // key.
    CIni layered(dir / "User.ini", dir / "Machine.ini");
    form.keepFaxes = true;
    form.keepFaxFolder = "";
    ASSERT_EQ(Save(layered).kind, SaveOutcome::Kind::Saved);
    EXPECT_EQ(ReadAll(dir / "User.ini").find("KEEPFAX"), std::string::npos);
    // Now the form differs from the machine's "1". Leaving the key out would let the machine's
    // value win again, so the off state is written as 0, and into the user's file alone.
    form.keepFaxes = false;
    ASSERT_EQ(Save(layered).kind, SaveOutcome::Kind::Saved);
    EXPECT_NE(ReadAll(dir / "User.ini").find("KEEPFAXES=0\n"), std::string::npos);
    EXPECT_EQ(ReadAll(dir / "Machine.ini"), "[Settings]\nKEEPFAXES=1\n");
}

TEST_F(SaveTest, KeptFaxesFolderMustBeAFullPath) {
    form.token = "tok";
    form.keepFaxes = true;
    // A relative folder is refused with an outcome of its own, and no signal is sent.
    form.keepFaxFolder = "Faxes";
    SaveOutcome out = Save(ini);
    EXPECT_EQ(out.kind, SaveOutcome::Kind::KeepFolderInvalid);
    EXPECT_EQ(out.message.icon, MessageIcon::Error);
    EXPECT_NE(out.message.text.find("full path"), std::string::npos) << out.message.text;
    EXPECT_EQ(signals, 0);
    // The folder is checked before the setting is written, so the refused value does not reach the
    // file.
    EXPECT_FALSE(ini.Load().Find("KEEPFAXES"));
}

}  // namespace
}  // namespace zelto::ui
