#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "ZeltoUI/settings/fax_number_selection.h"

class QListWidget;

namespace zelto::ui {

// "Select FaxNumbers": the user picks which active numbers of a token get printed.
// Created on the caller's stack for one use: filled, run, read.
class CSelectFaxNumbers : public QDialog {
    Q_OBJECT
public:
    explicit CSelectFaxNumbers(QWidget* parent = nullptr);

    void SetAvailableNumbers(std::vector<std::string> numbers);
    void SetPreselection(std::string commaSeparated);  // empty: everything preselected

    int exec() override;
    // The chosen numbers joined with ","; empty unless the dialog ended with OK.
    const std::string& Result() const { return m_strResult; }

    // For tests and pictures: fills the list as exec() does, without running it.
    void Populate();
    QListWidget* List() const { return m_pList; }

    void accept() override;  // OK

private:
    void OnSelectionChanged();
    void ShowChecks();

    std::vector<std::string> m_arrAvailable;
    std::string m_strPreselection;
    std::string m_strResult;
    CFaxNumberSelection m_selection;
    QListWidget* m_pList = nullptr;
    bool m_bFilling = false;
};

}  // namespace zelto::ui
