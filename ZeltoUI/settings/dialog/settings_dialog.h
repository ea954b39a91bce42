#pragma once

#include <QDialog>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZeltoUI/settings/dialog/fax_to_print_grid.h"
#include "ZeltoUI/settings/dialog/settings_form.h"
#include "ZeltoUI/settings/enum_printers.h"
#include "common/ini.h"
#include "platform/clock.h"

class QCheckBox;
class QEventLoop;
class QLineEdit;
class QPushButton;
class QSocketNotifier;

namespace zelto::ui {
class CHyperLink;
}

namespace platform {
class LocalSignalListener;
}

namespace zelto::ui {

// What the settings dialog works with besides its controls. The program uses
// Production(); tests point it at a temporary file, the sandbox and their printers.
struct SettingsEnvironment {
    std::string settingsFile;         // the user's file: read first, the only one written
    std::string machineSettingsFile;  // machine-wide defaults read below it; empty: none
    std::string defaultPrintServer;
    const platform::Clock* clock = &platform::SystemClock();
    std::function<std::vector<std::string>()> listPrinters;
    // Blocking fax number lookup: base URL and token in, answer text out. Runs on a
    // worker thread; the third argument turns true when the dialog no longer waits
    // for the answer (Close), and the lookup should then end its transfer.
    std::function<std::string(const std::string&, const std::string&, const std::function<bool()>&)> lookup;
    std::function<void()> signalService;
    std::string helpUrl;
    std::string portalUrl;
    // Asks the user for the kept-faxes folder, starting at the given one; empty when
    // none was chosen. Not set: a folder dialog.
    std::function<std::string(QWidget* parent, const std::string& start)> chooseFolder;

    static SettingsEnvironment Production();
};

// "Zelto Settings": the Print-to-Fax token and defaults, the Fax-to-Print list and
// the three switches. The only writer of the settings file.
class CZeltoSettingsDlg : public QDialog {
    Q_OBJECT
public:
    explicit CZeltoSettingsDlg(SettingsEnvironment environment, QWidget* parent = nullptr);
    ~CZeltoSettingsDlg() override;

    // Answers another start's request to come to the front (only one dialog of the
    // user listens).
    void ListenForRaise();

    void OnSave();
    void OnAdd();
    void OnDelete();
    void OnModify();
    void OnBrowseKeepFolder();

    bool Saved() const { return m_state.Saved(); }
    bool LookupRunning() const { return m_bLookupRunning; }
    CConfigListCtrl* Grid() const { return m_grid; }
    const FaxToPrintList& List() const { return m_list; }

    void done(int result) override;

signals:
    // A fax number lookup started or ended (every control but Close is disabled meanwhile).
    void lookupRunning(bool running);
    // Another start asked the dialog to come to the front.
    void raiseRequested();

private:
    void BuildControls();
    void Load();
    void MarkChanged();
    void ApplyEnables();
    void BringToFront();
    SettingsForm ReadForm() const;
    // Runs the lookup off the user-interface thread while the dialog waits with every
    // control but Close disabled. Nothing when Close ended the wait.
    std::optional<ActiveFaxNumbersAnswer> LookUp(const std::string& token);
    // Close during a lookup: the transfer is told to stop and the dialog waits no more.
    void CancelLookup();
    // The selection dialog; empty when the user made no choice.
    std::string ChooseNumbers(const std::vector<std::string>& numbers, const std::string& preselection);

    SettingsEnvironment m_env;
    CIni m_ini;
    CEnumPrinters m_printers;
    std::vector<std::string> m_arrAssignable;
    std::string m_strPrintServer;
    FaxToPrintList m_list;
    ChangeState m_state;
    bool m_bLookupRunning = false;
    bool m_bClosing = false;
    // The running lookup's stop flag (shared with its thread) and the wait for it.
    std::shared_ptr<std::atomic<bool>> m_lookupStop;
    QEventLoop* m_lookupWait = nullptr;

    QCheckBox* m_chkPrintToFax = nullptr;
    QLineEdit* m_editAccessToken = nullptr;
    zelto::ui::CHyperLink* m_linkHere = nullptr;
    QLineEdit* m_editEmail = nullptr;
    QLineEdit* m_editFromFax = nullptr;
    QCheckBox* m_chkFaxToPrint = nullptr;
    CConfigListCtrl* m_grid = nullptr;
    CFaxToPrintModel* m_model = nullptr;
    QLineEdit* m_editToken = nullptr;
    QPushButton* m_btnAdd = nullptr;
    QPushButton* m_btnDelete = nullptr;
    QPushButton* m_btnModify = nullptr;
    QCheckBox* m_chkNotify = nullptr;
    QCheckBox* m_chkKeepFaxes = nullptr;
    QLineEdit* m_editKeepFolder = nullptr;
    QPushButton* m_btnBrowseKeep = nullptr;
    QCheckBox* m_chkTray = nullptr;
    QCheckBox* m_chkUpdates = nullptr;
    QPushButton* m_btnSave = nullptr;
    QPushButton* m_btnClose = nullptr;
    zelto::ui::CHyperLink* m_linkHelp = nullptr;

    std::unique_ptr<platform::LocalSignalListener> m_raiseListener;
    QSocketNotifier* m_raiseNotifier = nullptr;
};

}  // namespace zelto::ui
