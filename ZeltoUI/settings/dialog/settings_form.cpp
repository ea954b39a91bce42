/*
 * Turns the settings file into the dialog's form and back, and decides what follows a fax number
 * lookup, without touching a widget: each outcome is returned as a value that carries the message
 * to show. ReadSettingsForm fills the form. SaveSettings takes it back together with the
 * Fax-to-Print list and works in stages, so an early return leaves what was already written in the
 * file. The two lookup functions map the same kind of answer to different next steps, one for Add
 * and one for Modify.
 */
#include "ZeltoUI/settings/dialog/settings_form.h"

#include "common/fax_entries.h"
#include "common/text.h"
#include "common/timetext.h"

namespace zelto::ui {

namespace {

const char* Flag(bool on) { return on ? "1" : "0"; }

Message ErrorBox(std::string text) { return Message{std::move(text), MessageIcon::Error}; }

// Takes the cause from the error the ini object holds at the moment of the call, so it belongs
// directly after the write that failed.
Message WriteFailure(const CIni& ini) {
    std::string cause = ini.WriteError() ? ini.WriteError()->cause : std::string("unknown cause");
    // No file to name when the user's settings folder could not be made.
    if (ini.Path().empty()) return ErrorBox("The settings could not be saved: " + cause);
    return ErrorBox("The settings could not be saved to " + ini.Path() + ": " + cause);
}

}  // namespace

// The second argument of each read is the value for a setting that is not in the files. The
// defaults for KEEPFAXES and KEEPFAXFOLDER must match those SaveSettings compares with, or an
// untouched form would count as changed.
SettingsForm ReadSettingsForm(const IniSnapshot& settings, const std::string& defaultPrintServer) {
    SettingsForm f;
    f.notify = settings.ReadFlag("NOTIFY", true);
    f.tray = settings.ReadFlag("TRAY", true);
    f.printToFax = settings.ReadFlag("ISPRINTTOFAX", true);
    f.checkForUpdates = settings.ReadFlag("CHECKFORUPDATES", false);
    f.faxToPrint = settings.ReadFlag("ISFAXTOPRINT", true);
    f.defaultEmail = settings.ReadString("DEFAULT_EMAIL");
    f.defaultFromFax = settings.ReadString("DEFAULT_FROM_FAX_NO");
    f.token = DecodeToken(settings.ReadString("TOKEN"));
    f.printServer = settings.ReadString("HTTP_PRINT_SERVER", defaultPrintServer);
    f.keepFaxes = settings.ReadFlag("KEEPFAXES", false);
    f.keepFaxFolder = settings.ReadString("KEEPFAXFOLDER");
    return f;
}

// Each switch governs its own controls: EnablesFor(true, false) leaves the access token edit
// enabled and turns off the grid, the second token edit, Add, Delete and the notify box.
ControlEnables EnablesFor(bool printToFax, bool faxToPrint) {
    ControlEnables e;
    e.accessToken = printToFax;
    e.grid = e.addToken = e.add = e.remove = e.notify = faxToPrint;
    return e;
}

SaveOutcome SaveSettings(CIni& ini, const SettingsForm& form, FaxToPrintList& list, const platform::Clock& clock,
                         const std::function<void()>& signalService, const std::string& applicationTitle) {
    // Captures the ini object by reference and builds the message only when called, so the text
    // names the write that just failed.
    auto failed = [&ini] { return SaveOutcome{SaveOutcome::Kind::WriteFailed, WriteFailure(ini)}; };

    // The flags go to the file before any check, so they stay written even when a missing token, a
    // missing printer or a bad folder ends the save below.
    if (!ini.WriteStrings({{"NOTIFY", Flag(form.notify)},
                           {"ISPRINTTOFAX", Flag(form.printToFax)},
                           {"TRAY", Flag(form.tray)},
                           {"CHECKFORUPDATES", Flag(form.checkForUpdates)},
                           {"ISFAXTOPRINT", Flag(form.faxToPrint)}}))
        return failed();

    if (form.token.empty() && form.printToFax)
        return {SaveOutcome::Kind::TokenMissing, ErrorBox("Enter token ID for Print to Fax")};

    // A working copy: times are filled in here, and the list itself learns them only once the
    // entries are written.
    std::vector<FaxToPrintRow> rows = list.ToStored();
    if (auto missing = RowsWithoutPrinter(rows); !missing.empty()) {
        std::string which;
        // The separator goes before every name but the first, so two entries A and B read "A, B".
        for (const auto& m : missing) which += (which.empty() ? "" : ", ") + m;
        return {SaveOutcome::Kind::PrinterMissing,
                ErrorBox("No printer is chosen for " + which +
                         ". Choose a printer for each entry that is switched on, or switch the entry off, then "
                         "save again.")};
    }

    // Checked even when keeping faxes is switched off. An empty folder passes, "/home/you/Faxes"
    // passes, and "Faxes" is refused because its first character is not a slash.
    const std::string keepFolder = Trim(form.keepFaxFolder, kWhiteSpace);
    if (!keepFolder.empty() && keepFolder[0] != '/')
        return {SaveOutcome::Kind::KeepFolderInvalid,
                ErrorBox("The folder for kept faxes must be a full path, such as /home/you/Faxes: " + keepFolder)};

    if (!WriteToken(ini, Trim(form.token))) return failed();
    if (!ini.WriteStrings({{"DEFAULT_EMAIL", form.defaultEmail}, {"DEFAULT_FROM_FAX_NO", form.defaultFromFax}}))
        return failed();
    // Compares with a fresh load rather than with what the dialog read when it opened. If neither
    // key is stored and the form holds false and an empty folder, both comparisons are equal and
    // nothing is written.
    const IniSnapshot stored = ini.Load();
    if ((form.keepFaxes != stored.ReadFlag("KEEPFAXES", false) || keepFolder != stored.ReadString("KEEPFAXFOLDER")) &&
        !ini.WriteStrings({{"KEEPFAXES", Flag(form.keepFaxes)}, {"KEEPFAXFOLDER", keepFolder}}))
        return failed();
    // Only rows without a saved time get the current one; a row that already has a time keeps it.
    for (auto& r : rows)
        if (r.savedTime.empty()) r.savedTime = QueryTime(clock.Now());
    if (!WriteFaxToPrintEntries(ini, rows, clock)) return failed();
    // Must follow the successful write: after a failed one the list still holds its earlier times,
    // so the next attempt starts from the same state.
    list.MarkStored(rows);

    // Comes after the last write, so a service that reads the file on this signal finds the
    // complete settings. An empty function is skipped, as calling it would throw.
    if (signalService) signalService();
    Message saved{"Settings have been saved", MessageIcon::Information};
    saved.caption = applicationTitle;
    return {SaveOutcome::Kind::Saved, saved};
}

std::optional<Message> CheckTokenToAdd(const std::string& typed) {
    if (typed.empty()) return ErrorBox("Enter token ID");
    return std::nullopt;
}

// Zero or one number needs no choice, so the raw list text is passed on unchanged; two or more go
// to the selection. The other answers keep the step's default kind, Stop, and differ only in their
// message.
LookupStep AfterAddLookup(const ActiveFaxNumbersAnswer& answer) {
    LookupStep step;
    switch (answer.kind) {
        case ActiveFaxNumbersAnswer::Kind::List:
            if (answer.numbers.size() < 2) {
                step.kind = LookupStep::Kind::UseNumbers;
                step.faxNumbers = answer.rawList;
            } else {
                step.kind = LookupStep::Kind::Choose;
                step.numbers = answer.numbers;
            }
            return step;
        case ActiveFaxNumbersAnswer::Kind::Message:
            step.message = ErrorBox(answer.message);
            return step;
        case ActiveFaxNumbersAnswer::Kind::Nothing:
            break;
    }
    step.message = ErrorBox("Kindly enter a valid Token and try again.");
    return step;
}

LookupStep AfterModifyLookup(const ActiveFaxNumbersAnswer& answer) {
    LookupStep step;
    // A default step is Stop without a message, which is what keeps this case silent.
    if (answer.kind != ActiveFaxNumbersAnswer::Kind::List) return step;
    if (answer.numbers.size() < 2) {
        step.message = Message{"One Fax Number is assigned for this token", MessageIcon::Information};
        return step;
    }
    step.kind = LookupStep::Kind::Choose;
    step.numbers = answer.numbers;
    return step;
}

Message UnsavedChangesQuestion() {
    return Message{"You have not saved your settings. Would you like save?", MessageIcon::None, MessageButtons::YesNo};
}

}  // namespace zelto::ui
