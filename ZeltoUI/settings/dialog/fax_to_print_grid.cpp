/*
 * Shows the Fax-to-Print rows as a table whose printer and enable columns hold live widgets
 * instead of painted text. CFaxToPrintModel wraps a FaxToPrintList it does not own and announces
 * each change with the matching Qt signal. CConfigListCtrl answers new or reset rows by building a
 * CCellComboBox and a CCellCheckBox for each, and changed data by refreshing them. A user's choice
 * travels the other way: editor signal, model method, list, then dataChanged back to the editor
 * and on to changed(). SetGridModel must run before the grid can show or select anything.
 */
#include "ZeltoUI/settings/dialog/fax_to_print_grid.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <algorithm>

namespace zelto::ui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

const char* const kHeaders[kColumnCount] = {"Item", "Token ID", "Fax Numbers", "Assigned Printer", "Enable"};
const int kWidths[kColumnCount] = {40, 0, 110, 220, 50};

// The focused cell's frame: light outside, dark inside, so that it shows on a selected
// (highlighted) row as well as on a plain one.
void DrawFocusFrame(QPainter& painter, const QWidget& cell) {
    // A one-pixel pen draws one pixel past a QRect's width and height, hence the -1: a cell of 100
    // by 20 gets a 99 by 19 rectangle that touches its last pixels. The second frame lies one
    // pixel further in on each side.
    QRect r = cell.rect();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(cell.palette().color(QPalette::HighlightedText), 1));
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    painter.setPen(QPen(cell.palette().color(QPalette::Text), 1, Qt::DotLine));
    painter.drawRect(r.adjusted(1, 1, -2, -2));
}

}  // namespace

// ---- model ----

CFaxToPrintModel::CFaxToPrintModel(FaxToPrintList& list, QObject* parent) : QAbstractTableModel(parent), m_list(list) {}

int CFaxToPrintModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_list.Count(); }

int CFaxToPrintModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant CFaxToPrintModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_list.Count()) return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    // The printer and enable cells draw their own value; the text stays readable.
    if (role == Qt::DisplayRole && (index.column() == kColPrinter || index.column() == kColEnable)) return {};
    const auto& r = m_list.Row(index.row());
    switch (index.column()) {
        case kColItem:
            return Q(r.itemNumber);
        case kColToken:
            return Q(r.token);
        case kColFaxNumbers:
            return Q(r.faxNumbers);
        case kColPrinter:
            return Q(r.printer.text);
        case kColEnable:
            return Q(r.enabled);
        default:
            return {};
    }
}

QVariant CFaxToPrintModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumnCount)
        return QString::fromUtf8(kHeaders[section]);
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

// The list has already been replaced when this runs. The reset makes the view drop its cell
// widgets, and the grid's modelReset handler then builds new ones.
void CFaxToPrintModel::Reload() {
    beginResetModel();
    endResetModel();
}

void CFaxToPrintModel::Append(std::string token, std::string faxNumbers, std::string_view printerOptionText) {
    beginInsertRows({}, m_list.Count(), m_list.Count());
    m_list.Append(std::move(token), std::move(faxNumbers), printerOptionText);
    endInsertRows();
}

void CFaxToPrintModel::Delete(int row) {
    // Checked before beginRemoveRows, because an announced removal that does not happen would
    // leave the view out of step with the list.
    if (row < 0 || row >= m_list.Count()) return;
    beginRemoveRows({}, row, row);
    m_list.Delete(row);
    endRemoveRows();
    // The list renumbers its rows after a deletion, so the whole item column is announced as
    // changed. The range stops at that column, which leaves the printer and enable editors alone.
    // An emptied list has no last row to name.
    if (m_list.Count() > 0) emit dataChanged(index(0, kColItem), index(m_list.Count() - 1, kColItem));
}

void CFaxToPrintModel::SetFaxNumbers(int row, std::string faxNumbers) {
    m_list.Row(row).faxNumbers = std::move(faxNumbers);
    emit dataChanged(index(row, kColFaxNumbers), index(row, kColFaxNumbers));
}

void CFaxToPrintModel::SelectPrinter(int row, int option) {
    m_list.Row(row).printer.SelectIndex(option);
    emit dataChanged(index(row, kColPrinter), index(row, kColPrinter));
}

void CFaxToPrintModel::ToggleEnabled(int row) {
    auto& r = m_list.Row(row);
    // Only the leading digit flips and a label behind it stays: "1Yes" becomes "0Yes".
    r.enabled = ToggleCheckText(r.enabled);
    emit dataChanged(index(row, kColEnable), index(row, kColEnable));
}

// ---- printer list ----

CPopUpScrollList::CPopUpScrollList(QWidget* owner) : QListWidget(owner) {
    setWindowFlags(Qt::Popup);
    setObjectName(QStringLiteral("printerList"));
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
    // Without tracking, itemEntered would come only while a mouse button is held down.
    setMouseTracking(true);
    // The highlighted row follows the pointer.
    connect(this, &QListWidget::itemEntered, this, [this](QListWidgetItem* item) { setCurrentItem(item); });
}

void CPopUpScrollList::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_F4:
        case Qt::Key_Escape:
            hide();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (currentRow() >= 0) {
                // Set before hide(), which runs hideEvent at once; otherwise the choice would be
                // followed by cancelled().
                m_bChoosing = true;
                emit chosen(currentRow());
                hide();
            }
            return;
        default:
            QListWidget::keyPressEvent(event);
    }
}

void CPopUpScrollList::mouseReleaseEvent(QMouseEvent* event) {
    QListWidgetItem* item = itemAt(event->position().toPoint());
    if (!item) {
        QListWidget::mouseReleaseEvent(event);
        return;
    }
    m_bChoosing = true;
    emit chosen(row(item));
    hide();
}

void CPopUpScrollList::hideEvent(QHideEvent* event) {
    QListWidget::hideEvent(event);
    // Reached by every way of closing, Escape, F4 or a click outside included. The flag tells a
    // choice from a dismissal and is cleared for the next opening.
    if (!m_bChoosing) emit cancelled();
    m_bChoosing = false;
}

// ---- printer cell ----

CCellComboBox::CCellComboBox(QWidget* parent) : QComboBox(parent), m_popup(new CPopUpScrollList(this)) {
    setObjectName(QStringLiteral("printerCell"));
    // No Tab focus here: the grid walks the editors itself in MoveFrom.
    setFocusPolicy(Qt::ClickFocus);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(1);
    connect(m_popup, &CPopUpScrollList::chosen, this, [this](int option) {
        // The cell shows the new printer before optionChosen reaches the model, whose dataChanged
        // then refills this cell through SetChoice. The focus goes back to the cell last because
        // the popup had taken it.
        setCurrentIndex(option);
        emit optionChosen(option);
        setFocus(Qt::PopupFocusReason);
    });
    connect(m_popup, &CPopUpScrollList::cancelled, this, [this] { setFocus(Qt::PopupFocusReason); });
    // The whole name where the cell cuts it.
    connect(this, &QComboBox::currentTextChanged, this, [this](const QString& text) { setToolTip(text); });
}

QString CCellComboBox::ShownText() const {
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    return fontMetrics().elidedText(currentText(), Qt::ElideRight, std::max(0, field.width() - 2));
}

void CCellComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    opt.currentText = ShownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
    if (hasFocus()) DrawFocusFrame(painter, *this);
}

void CCellComboBox::SetChoice(const PrinterChoice& choice) {
    // Clearing and filling change the current index, and the blocker keeps that from being
    // announced. It also silences the tooltip's connection, so the tooltip is set by hand below.
    QSignalBlocker block(this);
    clear();
    for (const auto& o : choice.options) addItem(Q(o));
    // Must follow the filling: the first item added to an empty combo box becomes current by
    // itself.
    setCurrentIndex(choice.selection);
    setToolTip(currentText());
}

bool CCellComboBox::PopupOpen() const { return m_popup->isVisible(); }

void CCellComboBox::showPopup() {
    // A second call closes the open list, which is how F4 works as a toggle.
    if (PopupOpen()) {
        m_popup->hide();
        return;
    }
    m_popup->clear();
    for (int i = 0; i < count(); ++i) m_popup->addItem(itemText(i));

    int frame = m_popup->frameWidth();
    int rows = VisiblePopupRows(count());
    int height = count() == 0 ? style()->pixelMetric(QStyle::PM_ScrollBarSliderMin)
                              : rows * std::max(1, m_popup->sizeHintForRow(0));
    // The frame counts at the top and the bottom: six rows of 20 pixels with a frame of 1 make
    // 122.
    QSize size(width(), height + 2 * frame);

    QRect below(mapToGlobal(QPoint(0, this->height())), size);
    QRect place = below;
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    // The list opens below the cell unless part of it would leave the screen; then its lower edge
    // meets the cell's top. With the cell at y 1000 and a height of 122 it starts at 878.
    if (s && !s->geometry().contains(below)) place = QRect(mapToGlobal(QPoint(0, 0)) - QPoint(0, size.height()), size);
    m_popup->setGeometry(place);

    PopupScroll scroll = ScrollToSelection(currentIndex());
    m_popup->show();
    // Scrolling is by item, so the value is a row number: with six rows in view and selection 8
    // the top row is 3. It is set after show(), when the list has been laid out and the scroll bar
    // has its range.
    m_popup->verticalScrollBar()->setValue(scroll.top);
    if (currentIndex() >= 0) m_popup->setCurrentRow(currentIndex(), QItemSelectionModel::ClearAndSelect);
    m_popup->setFocus(Qt::PopupFocusReason);
}

void CCellComboBox::hidePopup() { m_popup->hide(); }

int CCellComboBox::MinWidth() const {
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    QRect arrow = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, this);
    int button = std::max(arrow.width(), style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    return fontMetrics().horizontalAdvance(currentText() + QLatin1Char('i')) + button;
}

void CCellComboBox::keyPressEvent(QKeyEvent* event) {
    // F4 opens and closes the list; other keys do not change the choice behind the
    // user's back.
    if (event->key() == Qt::Key_F4 && event->modifiers() == Qt::NoModifier) {
        showPopup();
        return;
    }
    event->ignore();
}

// The wheel event goes on to the grid, which scrolls; a combo box would otherwise change its
// printer under the pointer.
void CCellComboBox::wheelEvent(QWheelEvent* event) { event->ignore(); }

// ---- enable cell ----

CCellCheckBox::CCellCheckBox(QWidget* parent) : QWidget(parent), m_box(new QCheckBox(this)) {
    setObjectName(QStringLiteral("enableCell"));
    m_box->setObjectName(QStringLiteral("enableBox"));
    m_box->setFocusPolicy(Qt::ClickFocus);
    setFocusPolicy(Qt::ClickFocus);
    // Focus given to the cell lands on the check box, so that is the widget the focus code
    // compares and filters.
    setFocusProxy(m_box);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_box, 0, Qt::AlignCenter);
    // clicked comes from the user only, not from setChecked, so SetText cannot set off another
    // toggle.
    connect(m_box, &QCheckBox::clicked, this, [this] { emit clicked(); });
    m_box->installEventFilter(this);
}

bool CCellCheckBox::eventFilter(QObject* watched, QEvent* event) {
    // The frame belongs to the cell but the focus to the box, so the cell has to be repainted when
    // the box gains or loses it.
    if (watched == m_box && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
    return QWidget::eventFilter(watched, event);
}

void CCellCheckBox::paintEvent(QPaintEvent*) {
    if (!m_box->hasFocus()) return;
    QPainter painter(this);
    DrawFocusFrame(painter, *this);
}

void CCellCheckBox::SetText(const std::string& checkText) {
    QSignalBlocker block(m_box);
    m_box->setChecked(IsChecked(checkText));
    // Behind the state character comes the label: "1Yes" shows "Yes", and "1" alone shows none.
    m_box->setText(Q(checkText.size() > 1 ? checkText.substr(1) : std::string()));
}

int CCellCheckBox::MinWidth() const {
    if (m_box->text().isEmpty()) return 20;
    return fontMetrics().horizontalAdvance(m_box->text() + QLatin1Char('i')) + 20;
}

// ---- grid ----

CConfigListCtrl::CConfigListCtrl(QWidget* parent) : QTableView(parent) {
    setObjectName(QStringLiteral("grid"));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab is left to focusNextPrevChild, which moves between editors rather than cells.
    setTabKeyNavigation(false);
    setSortingEnabled(false);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    verticalHeader()->hide();
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setMinimumSectionSize(0);

    CCellComboBox probe;
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(probe.sizeHint().height());

    // A double-click on a divider fits the column to what its cells show.
    disconnect(horizontalHeader(), &QHeaderView::sectionHandleDoubleClicked, this, nullptr);
    connect(horizontalHeader(), &QHeaderView::sectionHandleDoubleClicked, this, &CConfigListCtrl::FitColumn);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { emit changed(); });
}

void CConfigListCtrl::SetGridModel(CFaxToPrintModel* model) {
    m_model = model;
    // Comes before everything below: it creates the columns that get widths and the selection
    // model that is connected to. The view also connects its own slots here, so on a reset it
    // drops the old cell widgets before the handler below adds new ones.
    setModel(model);
    for (int c = 0; c < kColumnCount; ++c) setColumnWidth(c, kWidths[c]);
    setColumnHidden(kColToken, true);

    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { AttachEditors(first, last); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        if (m_model->rowCount() > 0) AttachEditors(0, m_model->rowCount() - 1);
    });
    connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        for (int r = from.row(); r <= to.row(); ++r) {
            // Each editor is refreshed only if its column lies in the changed range. A new printer
            // gives from and to column 3, which passes this test and fails the next, 3 >= 4. A
            // renumbering covers column 0 and touches neither.
            if (from.column() <= kColPrinter && to.column() >= kColPrinter)
                if (auto* cell = PrinterCell(r)) cell->SetChoice(m_model->List().Row(r).printer);
            if (from.column() <= kColEnable && to.column() >= kColEnable)
                if (auto* cell = EnableCell(r)) cell->SetText(m_model->List().Row(r).enabled);
        }
        emit changed();
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { emit changed(); });
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { emit changed(); });
    if (model->rowCount() > 0) AttachEditors(0, model->rowCount() - 1);
}

void CConfigListCtrl::AttachEditors(int first, int last) {
    for (int r = first; r <= last; ++r) {
        // A persistent index follows its row: after row 0 is deleted, the editor built for row 2
        // reports row 1. A plain number would change the wrong row.
        QPersistentModelIndex printerIndex(m_model->index(r, kColPrinter));
        auto* combo = new CCellComboBox;
        combo->SetChoice(m_model->List().Row(r).printer);
        connect(combo, &CCellComboBox::optionChosen, this, [this, printerIndex](int option) {
            if (printerIndex.isValid()) m_model->SelectPrinter(printerIndex.row(), option);
        });
        // Lets eventFilter announce changed() when the cell gets the focus.
        combo->installEventFilter(this);
        // The view takes ownership of the widget.
        setIndexWidget(printerIndex, combo);

        QPersistentModelIndex enableIndex(m_model->index(r, kColEnable));
        auto* check = new CCellCheckBox;
        check->SetText(m_model->List().Row(r).enabled);
        connect(check, &CCellCheckBox::clicked, this, [this, enableIndex] {
            if (enableIndex.isValid()) m_model->ToggleEnabled(enableIndex.row());
        });
        check->Box()->installEventFilter(this);
        setIndexWidget(enableIndex, check);
    }
}

int CConfigListCtrl::SelectedRow() const {
    auto rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList{};
    return rows.isEmpty() ? -1 : rows.front().row();
}

CCellComboBox* CConfigListCtrl::PrinterCell(int row) const {
    return m_model ? qobject_cast<CCellComboBox*>(indexWidget(m_model->index(row, kColPrinter))) : nullptr;
}

CCellCheckBox* CConfigListCtrl::EnableCell(int row) const {
    return m_model ? qobject_cast<CCellCheckBox*>(indexWidget(m_model->index(row, kColEnable))) : nullptr;
}

std::vector<QWidget*> CConfigListCtrl::CellEditors() const {
    std::vector<QWidget*> editors;
    for (int r = 0; m_model && r < m_model->rowCount(); ++r) {
        if (auto* c = PrinterCell(r)) editors.push_back(c);
        // The box rather than its cell goes in, so that MoveFrom can find the focused widget. Two
        // rows give printer 0, box 0, printer 1, box 1.
        if (auto* c = EnableCell(r)) editors.push_back(c->Box());
    }
    return editors;
}

void CConfigListCtrl::FocusEditor(QWidget* editor, Qt::FocusReason reason) {
    // Like a click on the cell, but the row is selected too.
    QModelIndex at = indexAt(editor->mapTo(viewport(), QPoint(1, 1)));
    if (at.isValid()) selectRow(at.row());
    editor->setFocus(reason);
}

bool CConfigListCtrl::MoveFrom(QWidget* current, bool next) {
    std::vector<QWidget*> editors = CellEditors();
    auto it = std::find(editors.begin(), editors.end(), current);
    if (!isEnabled()) return false;
    if (it == editors.end()) {
        // The focus is on neither an editor nor the grid, so there is nowhere to start from.
        if (current != this) return false;
        // Entering the cells: the first (Shift+Tab: the last) enabled one.
        if (next) {
            for (QWidget* e : editors)
                if (e->isEnabled()) return FocusEditor(e, Qt::TabFocusReason), true;
        } else {
            for (auto r = editors.rbegin(); r != editors.rend(); ++r)
                if ((*r)->isEnabled()) return FocusEditor(*r, Qt::BacktabFocusReason), true;
        }
        return false;
    }
    auto pos = static_cast<long>(it - editors.begin());
    // Disabled editors are skipped: with four editors, the focus on 1 and editor 2 disabled, Tab
    // goes to 3. Running off either end returns false, and focusNextPrevChild then leaves the
    // grid.
    for (long i = pos + (next ? 1 : -1); i >= 0 && i < static_cast<long>(editors.size()); i += next ? 1 : -1) {
        if (editors[static_cast<size_t>(i)]->isEnabled()) {
            FocusEditor(editors[static_cast<size_t>(i)], next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

bool CConfigListCtrl::focusNextPrevChild(bool next) {
    QWidget* current = QApplication::focusWidget();
    if (MoveFrom(current, next)) return true;
    // Past the last cell (or the first): on to the dialog's next control.
    if (current != this) setFocus(Qt::OtherFocusReason);
    // The focus is first put on the grid so that the search for the next control starts there and
    // not at a cell editor. The scroll area's version is called to pass by the item view's own Tab
    // handling.
    return QAbstractScrollArea::focusNextPrevChild(next);
}

bool CConfigListCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) emit changed();
    return QTableView::eventFilter(watched, event);
}

int CConfigListCtrl::sizeHintForColumn(int column) const {
    int widest = 0;
    for (int r = 0; m_model && r < m_model->rowCount(); ++r) {
        int w = 0;
        if (column == kColPrinter && PrinterCell(r))
            w = PrinterCell(r)->MinWidth();
        else if (column == kColEnable && EnableCell(r))
            w = EnableCell(r)->MinWidth();
        else
            w = fontMetrics().horizontalAdvance(m_model->index(r, column).data(Qt::EditRole).toString() +
                                                QLatin1Char('i'));
        widest = std::max(widest, w);
    }
    if (column == kColItem) widest += style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    return widest;
}

void CConfigListCtrl::FitColumn(int column) {
    if (isColumnHidden(column)) return;
    setColumnWidth(column, sizeHintForColumn(column));
}

}  // namespace zelto::ui
