#pragma once

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QTableView>

class QPainter;
#include <vector>

#include "ZeltoUI/settings/dialog/fax_to_print_list.h"

namespace zelto::ui {

// Columns of the Fax-to-Print grid.
enum GridColumn { kColItem = 0, kColToken = 1, kColFaxNumbers = 2, kColPrinter = 3, kColEnable = 4, kColumnCount = 5 };

// The grid's rows as a table; every change goes through here, so the view and the
// dialog hear of it.
class CFaxToPrintModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CFaxToPrintModel(FaxToPrintList& list, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void Reload();  // after the list was loaded anew
    void Append(std::string token, std::string faxNumbers, std::string_view printerOptionText);
    void Delete(int row);
    void SetFaxNumbers(int row, std::string faxNumbers);
    void SelectPrinter(int row, int option);
    void ToggleEnabled(int row);

    const FaxToPrintList& List() const { return m_list; }

private:
    FaxToPrintList& m_list;
};

class CConfigListCtrl;

// The printer cell's list: at most six rows at a time, a scroll bar beyond that.
class CPopUpScrollList : public QListWidget {
    Q_OBJECT
public:
    explicit CPopUpScrollList(QWidget* owner);

signals:
    void chosen(int option);
    void cancelled();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool m_bChoosing = false;
};

// The printer cell: the selected printer, a list of the others.
class CCellComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CCellComboBox(QWidget* parent = nullptr);

    void SetChoice(const PrinterChoice& choice);
    void showPopup() override;
    void hidePopup() override;
    bool PopupOpen() const;
    CPopUpScrollList* Popup() const { return m_popup; }
    // Width that shows the selected printer and the button.
    int MinWidth() const;
    // The printer's name as the cell shows it: cut with an ellipsis where it is wider.
    QString ShownText() const;

signals:
    void optionChosen(int option);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    CPopUpScrollList* m_popup = nullptr;
};

// The enable cell: a check box in the middle of the cell.
class CCellCheckBox : public QWidget {
    Q_OBJECT
public:
    explicit CCellCheckBox(QWidget* parent = nullptr);

    void SetText(const std::string& checkText);
    QCheckBox* Box() const { return m_box; }
    int MinWidth() const;

signals:
    void clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QCheckBox* m_box;
};

// The Fax-to-Print grid: plain text cells, a printer cell and an enable cell per row.
// Tab and Shift+Tab walk the enabled cell editors in row order before the focus moves
// on to the dialog's next control.
class CConfigListCtrl : public QTableView {
    Q_OBJECT
public:
    explicit CConfigListCtrl(QWidget* parent = nullptr);

    void SetGridModel(CFaxToPrintModel* model);
    CFaxToPrintModel* GridModel() const { return m_model; }

    // The selected row, -1 for none.
    int SelectedRow() const;
    CCellComboBox* PrinterCell(int row) const;
    CCellCheckBox* EnableCell(int row) const;
    // The cell editors in Tab order.
    std::vector<QWidget*> CellEditors() const;

    int sizeHintForColumn(int column) const override;

signals:
    // Any change of a cell, of the selection or focus, or of a column width.
    void changed();

protected:
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AttachEditors(int first, int last);
    void FocusEditor(QWidget* editor, Qt::FocusReason reason);
    bool MoveFrom(QWidget* current, bool next);
    void FitColumn(int column);

    CFaxToPrintModel* m_model = nullptr;
};

}  // namespace zelto::ui
