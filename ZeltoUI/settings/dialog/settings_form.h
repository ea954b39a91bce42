#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ZeltoUI/settings/dialog/fax_to_print_list.h"
#include "ZeltoUI/widgets/message_boxes.h"
#include "common/fax_api/active_fax_numbers.h"
#include "common/ini.h"
#include "platform/clock.h"

namespace zelto::ui {

// What the settings dialog shows besides the grid, as read from and written to the
// settings file.
struct SettingsForm {
    bool notify = true;            // NOTIFY
    bool printToFax = true;        // ISPRINTTOFAX
    bool tray = true;              // TRAY
    bool checkForUpdates = false;  // CHECKFORUPDATES
    bool faxToPrint = true;        // ISFAXTOPRINT
    std::string token;             // TOKEN, clear text
    std::string defaultEmail;      // DEFAULT_EMAIL
    std::string defaultFromFax;    // DEFAULT_FROM_FAX_NO
    std::string printServer;       // HTTP_PRINT_SERVER, read only
    bool keepFaxes = false;        // KEEPFAXES: ZeltoSRV keeps each printed fax as a PDF
    std::string keepFaxFolder;     // KEEPFAXFOLDER; empty for "Faxes" in the documents folder
};

SettingsForm ReadSettingsForm(const IniSnapshot& settings, const std::string& defaultPrintServer);

// Which controls the two switches leave enabled. Modify, the tray and update boxes and
// the Save button follow rules of their own.
struct ControlEnables {
    bool accessToken = true;  // the Print-to-Fax token edit
    bool grid = true;
    bool addToken = true;  // the token edit beside Add
    bool add = true;
    bool remove = true;  // Delete
    bool notify = true;
};
ControlEnables EnablesFor(bool printToFax, bool faxToPrint);

// The saved flag: clear from the first change until a save succeeds. Save is enabled
// exactly while it is clear.
class ChangeState {
public:
    void MarkChanged() { m_bSaved = false; }
    void MarkSaved() { m_bSaved = true; }
    bool Saved() const { return m_bSaved; }
    bool SaveEnabled() const { return !m_bSaved; }

private:
    bool m_bSaved = true;
};

// How a save ended. Anything but Saved leaves the dialog unsaved.
struct SaveOutcome {
    enum class Kind { Saved, TokenMissing, PrinterMissing, KeepFolderInvalid, WriteFailed };
    Kind kind = Kind::Saved;
    Message message;  // what the user is shown
};

// Writes the five flags, checks the Print-to-Fax token, that every entry that is on
// has a printer and that a kept-faxes folder is a full path, then writes the token
// (trimmed), the two defaults (as typed), the kept-faxes setting (only when it differs
// from what the files say, so an untouched file stays as it is), the Fax-to-Print list
// with its saved times (SavedTimesFor), and signals the Fax-to-Print service. Stops at the first write that fails.
// After a save the list knows the times it was written with.
SaveOutcome SaveSettings(CIni& ini, const SettingsForm& form, FaxToPrintList& list, const platform::Clock& clock,
                         const std::function<void()>& signalService, const std::string& applicationTitle);

// What the dialog does with the answer of a fax number lookup.
struct LookupStep {
    enum class Kind {
        Stop,        // nothing more to do (a message may be shown first)
        UseNumbers,  // take `faxNumbers` as they are
        Choose,      // let the user choose among `numbers`
    };
    Kind kind = Kind::Stop;
    std::optional<Message> message;
    std::string faxNumbers;
    std::vector<std::string> numbers;
};

// Add: the token typed beside the button. Empty text stops with a message; otherwise
// the trimmed token is what is looked up and added.
std::optional<Message> CheckTokenToAdd(const std::string& typed);
LookupStep AfterAddLookup(const ActiveFaxNumbersAnswer& answer);
// Modify: a failed lookup stays silent; fewer than two numbers leave nothing to choose.
LookupStep AfterModifyLookup(const ActiveFaxNumbersAnswer& answer);

// The unsaved-changes question asked when the dialog closes.
Message UnsavedChangesQuestion();

}  // namespace zelto::ui
