#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "ZeltoUI/history/history_environment.h"
#include "ZeltoUI/history/history_models.h"
#include "common/history/fax_history.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSocketNotifier;
class QTabWidget;
class QTableView;
class QTimer;

namespace platform {
class LocalSignalListener;
}

namespace zelto::ui {

inline constexpr const char* kHistoryTitle = "Zelto - Fax History";
// The open history window listens here; another start sends "raise".
inline constexpr const char* kHistorySignalName = "Zelto History";
inline constexpr const char* kHistorySignalRaise = "raise";

// "Zelto - Fax History": what was sent and received, newest first, searchable, with
// the kept faxes to open and the numbers to copy or put into the address book. It
// rereads whenever another program changed the file.
class CHistoryWindow : public QDialog {
    Q_OBJECT
public:
    explicit CHistoryWindow(HistoryEnvironment environment, QWidget* parent = nullptr);
    ~CHistoryWindow() override;

    // Opens the history file and fills both lists. False, after a box with the reason,
    // when the file cannot be used; nothing has been written to it then.
    bool Load();

    // Answers another start's request to come to the front.
    void ListenForRaise();
    void BringToFront();

    // Rereads when another connection changed the file (the timer calls it).
    void PollNow();
    // Runs the pending search at once instead of after the typing pause.
    void SearchNow();

    void OnOpenFax();
    void OnCopyNumber();
    void OnAddToBook();
    void OnAddressBook();

    QTabWidget* Tabs() const { return m_tabs; }
    QTableView* SentView() const { return m_sentView; }
    QTableView* ReceivedView() const { return m_receivedView; }
    QLineEdit* SearchField() const { return m_editSearch; }
    const SentFaxModel& SentModel() const { return m_sentModel; }
    const ReceivedFaxModel& ReceivedModel() const { return m_receivedModel; }
    QPushButton* OpenButton() const { return m_btnOpen; }
    QPushButton* CopyButton() const { return m_btnCopy; }
    QPushButton* AddToBookButton() const { return m_btnAddToBook; }
    FaxHistory* History() const { return m_history.get(); }

signals:
    // Another start asked the window to come to the front.
    void raiseRequested();
    // The desktop answered a request to open a kept fax (after the warning, when it failed).
    void openFinished(int result);

private:
    void BuildControls();
    void Reload();
    void UpdateButtons();
    const SentFax* SelectedSent() const;
    const ReceivedFax* SelectedReceived() const;
    // The number of the selected row: the first destination of a sent fax, the
    // receiving number of a received one; empty when nothing is selected.
    std::string SelectedNumber() const;

    HistoryEnvironment m_env;
    std::unique_ptr<FaxHistory> m_history;
    int64_t m_changeCount = -1;
    std::string m_search;

    SentFaxModel m_sentModel;
    ReceivedFaxModel m_receivedModel;
    QLineEdit* m_editSearch = nullptr;
    QTabWidget* m_tabs = nullptr;
    QTableView* m_sentView = nullptr;
    QTableView* m_receivedView = nullptr;
    QLabel* m_labelStatus = nullptr;
    QPushButton* m_btnOpen = nullptr;
    QPushButton* m_btnCopy = nullptr;
    QPushButton* m_btnAddToBook = nullptr;
    QPushButton* m_btnBook = nullptr;
    QTimer* m_pollTimer = nullptr;
    QTimer* m_searchTimer = nullptr;

    std::unique_ptr<platform::LocalSignalListener> m_raiseListener;
    QSocketNotifier* m_raiseNotifier = nullptr;
};

}  // namespace zelto::ui
