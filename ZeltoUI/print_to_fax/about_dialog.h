#pragma once

#include <QDialog>
#include <string>

class QLabel;

namespace zelto::ui {

// "About ZeltoUI": the icon and the running version. Making it also deletes an update
// package left in the program folder.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(const std::string& programFolder, QWidget* parent = nullptr);
    QString VersionText() const;

private:
    QLabel* m_staticVersion = nullptr;  // control 1025
    QLabel* m_staticSecond = nullptr;   // control 1026
};

}  // namespace zelto::ui
