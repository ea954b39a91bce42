/*
 * Shows the number selection as a modal dialog and hands back the chosen numbers as text. The
 * marks live in m_selection and the list widget only mirrors them: a selection change goes to
 * m_selection, and ShowChecks then copies every mark back. The available numbers and the
 * preselection must be set before exec, which fills the list from them and then runs the dialog.
 */
#include "ZeltoUI/settings/select_fax_numbers.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "ZeltoUI/widgets/dialog_units.h"
#include "ZeltoUI/widgets/message_boxes.h"
#include "ZeltoUI/widgets/zelto_icon.h"

namespace zelto::ui {

CSelectFaxNumbers::CSelectFaxNumbers(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Select FaxNumbers"));
    setWindowIcon(zelto::ui::ZeltoIcon());
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    zelto::ui::DialogUnits du(font());

    auto* label = new QLabel(QStringLiteral("Select From Available Fax Numbers: "), this);
    label->setGeometry(du.Rect(7, 7, 151, 10));

    m_pList = new QListWidget(this);
    m_pList->setObjectName(QStringLiteral("listFaxNumbers"));
    m_pList->setGeometry(du.Rect(7, 19, 151, 51));
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    // The selection, not the current item: focus alone makes an item current without
    // selecting it, and must not toggle anything.
    connect(m_pList, &QListWidget::itemSelectionChanged, this, &CSelectFaxNumbers::OnSelectionChanged);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("buttonOk"));
    ok->setDefault(true);
    ok->setAutoDefault(true);
    ok->setGeometry(du.Rect(58, 72, 50, 14));
    connect(ok, &QPushButton::clicked, this, &CSelectFaxNumbers::accept);

    setFixedSize(du.X(165), du.Y(93));
}

void CSelectFaxNumbers::SetAvailableNumbers(std::vector<std::string> numbers) { m_arrAvailable = std::move(numbers); }

void CSelectFaxNumbers::SetPreselection(std::string commaSeparated) { m_strPreselection = std::move(commaSeparated); }

void CSelectFaxNumbers::Populate() {
    // Clearing first means a run that is cancelled gives an empty result, even after an earlier
    // run ended with OK.
    m_strResult.clear();
    m_selection.Fill(m_arrAvailable, m_strPreselection);
    // Clearing and refilling the widget can report selection changes; the flag keeps them from
    // toggling marks.
    m_bFilling = true;
    m_pList->clear();
    for (int i = 0; i < m_selection.ItemCount(); ++i) {
        // Passing the list as parent appends the item and gives the list ownership. Widget rows
        // therefore follow the order of m_selection, and OnSelectionChanged can use a row as an
        // item index.
        auto* item = new QListWidgetItem(QString::fromStdString(m_selection.ItemText(i)), m_pList);
        // Not user-checkable: a click on the box itself must not change it, only the
        // selection rules do.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    m_bFilling = false;
    ShowChecks();
}

int CSelectFaxNumbers::exec() {
    Populate();
    return QDialog::exec();
}

void CSelectFaxNumbers::OnSelectionChanged() {
    if (m_bFilling) return;
    const auto selected = m_pList->selectedItems();
    // A selection that was merely cleared toggles nothing.
    if (selected.isEmpty()) return;
    if (m_selection.Select(m_pList->row(selected.front()))) ShowChecks();
}

// Setting a check state does not change the selection, so this does not lead back into
// OnSelectionChanged.
void CSelectFaxNumbers::ShowChecks() {
    for (int i = 0; i < m_pList->count() && i < m_selection.ItemCount(); ++i)
        m_pList->item(i)->setCheckState(m_selection.IsChecked(i) ? Qt::Checked : Qt::Unchecked);
}

// With no number checked the dialog stays open after the message. Otherwise the result is stored
// before the base class closes the dialog, so it is ready for whoever reacts to the closing.
void CSelectFaxNumbers::accept() {
    std::string joined = m_selection.CheckedNumbers();
    if (joined.empty()) {
        zelto::ui::ShowMessage(this, {kMsgSelectAtLeastOneNumber, zelto::MessageIcon::Error});
        return;
    }
    m_strResult = std::move(joined);
    QDialog::accept();
}

}  // namespace zelto::ui
