#include "ZeltoSRV/zelto_srv_dlg.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMessageBox>

namespace zelto::srv {

CZeltoSRVDlg::CZeltoSRVDlg(ZeltoSrvGlobals& globals, CFaxToPrint& core, SrvRunOptions options)
    : QWidget(nullptr, Qt::Tool),
      m_core(core),
      m_wndTaskbarNotifier(this),
      m_poller(globals, core, std::move(options)) {
    setWindowTitle("ZeltoSRV");
    auto* about = new QAction("&About ZeltoSRV...", this);
    connect(about, &QAction::triggered, this, &CZeltoSRVDlg::ShowAbout);
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

CZeltoSRVDlg::~CZeltoSRVDlg() = default;

void CZeltoSRVDlg::OnInitDialog() {
    m_wndTaskbarNotifier.LoadSkin(DrawZeltoSkin());
    QFont normal("Arial", 9, QFont::Normal, false);
    QFont hover = normal;
    hover.setUnderline(true);
    m_wndTaskbarNotifier.SetTextFonts(normal, hover);
    m_wndTaskbarNotifier.SetTextColors(QColor(0, 0, 0), QColor(0, 0, 200));
    m_wndTaskbarNotifier.update();
    const int w = m_wndTaskbarNotifier.Model().SkinWidth(), h = m_wndTaskbarNotifier.Model().SkinHeight();
    m_wndTaskbarNotifier.SetTextArea(QRect(10, 60, (w - 10) - 10, (h - 25) - 60));
    m_wndTaskbarNotifier.SetSnapshotPath(m_poller.Options().popupSnapshot);
    // The skin's logo doubles as the window's icon.
    setWindowIcon(QIcon(DrawZeltoSkin().copy(8, 4, 44, 46)));

    m_core.showMessage = [this](const std::string& text) {
        m_wndTaskbarNotifier.ShowMessage(QString::fromStdString(text));
    };

    m_poller.Start();
}

void CZeltoSRVDlg::ShowAbout() {
    QMessageBox::about(this, "About ZeltoSRV", QString("ZeltoSRV Version: %1").arg(QApplication::applicationVersion()));
}

}  // namespace zelto::srv
