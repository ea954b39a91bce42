/*
 * Builds a small dialog with the icon, the running version and an OK button, all in the
 * constructor. Positions come from dialog units based on the dialog's font, so the arrangement
 * grows with the font.
 */
#include "ZeltoUI/print_to_fax/about_dialog.h"

#include <QLabel>
#include <QPushButton>

#include "ZeltoUI/widgets/dialog_units.h"
#include "ZeltoUI/widgets/zelto_icon.h"
#include "common/update/update_check.h"
#include "common/update/updater.h"

namespace zelto::ui {

CAboutDlg::CAboutDlg(const std::string& programFolder, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About ZeltoUI"));
    setWindowIcon(ZeltoIcon());
    DialogUnits du(font());

    auto* icon = new QLabel(this);
    icon->setPixmap(ZeltoIcon().pixmap(32, 32));
    icon->setGeometry(du.Rect(14, 14, 21, 20));

    m_staticVersion = new QLabel(QStringLiteral("ZeltoUI, Version 1.1"), this);
    m_staticVersion->setObjectName(QStringLiteral("staticVersion"));
    m_staticVersion->setGeometry(du.Rect(42, 14, 114, 8));
    m_staticSecond = new QLabel(this);
    m_staticSecond->setObjectName(QStringLiteral("staticSecond"));
    m_staticSecond->setGeometry(du.Rect(42, 26, 114, 8));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    ok->setGeometry(du.Rect(113, 41, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // The children have fixed positions and no layout, so a resizable window would only add empty
    // space.
    setFixedSize(du.X(170), du.Y(62));

    // The updater is needed just for its version and ends with the constructor; its text replaces
    // the literal set above.
    CUpdater updater(programFolder);
    m_staticVersion->setText(QString::fromStdString(AboutVersionText(updater.RunningVersion())));
}

// Read back from the label, so it is exactly what the user sees.
QString CAboutDlg::VersionText() const { return m_staticVersion->text(); }

}  // namespace zelto::ui
