#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "ZeltoUI/history/history_text.h"
#include "common/history/fax_history.h"

namespace zelto::ui {

// The sent journal as a table: time, document, pages, numbers (with book names),
// subject, outcome. Cells are made when shown, so ten thousand rows cost no widgets.
class SentFaxModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Time, Document, Pages, Numbers, Subject, Outcome, ColumnCount };
    using QAbstractTableModel::QAbstractTableModel;

    void SetRows(std::vector<SentFax> rows, BookNames names);
    const std::vector<SentFax>& Rows() const { return m_rows; }
    const BookNames& Names() const { return m_names; }
    // The row holding the entry `id`, -1 when none does.
    int RowOf(int64_t id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<SentFax> m_rows;
    BookNames m_names;
};

// The received journal: time, number, printer, printed/kept, fax ID.
class ReceivedFaxModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Time, Number, Printer, Handling, FaxId, ColumnCount };
    using QAbstractTableModel::QAbstractTableModel;

    void SetRows(std::vector<ReceivedFax> rows, BookNames names);
    const std::vector<ReceivedFax>& Rows() const { return m_rows; }
    int RowOf(int64_t id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<ReceivedFax> m_rows;
    BookNames m_names;
};

// "Printed", "Kept", "Printed and kept" or "Not printed".
QString HandlingText(const ReceivedFax& fax);

}  // namespace zelto::ui
