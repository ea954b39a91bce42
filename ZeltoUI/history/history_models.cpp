/*
 * Feeds the sent and received fax journals to Qt table views. SetRows hands a model its full set
 * of rows together with the book names; views then ask for the row and column counts, the headers
 * and the cells they show. Cell text is built on request, with fax numbers passed through the book
 * names.
 */
#include "ZeltoUI/history/history_models.h"

namespace zelto::ui {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Scans from the top and stops at the first match; the row number holds only until the next
// SetRows.
template <typename Row>
int FindRow(const std::vector<Row>& rows, int64_t id) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == id) return static_cast<int>(i);
    return -1;
}

}  // namespace

QString HandlingText(const ReceivedFax& fax) {
    bool kept = !fax.keptPath.empty();
    if (fax.printed && kept) return QStringLiteral("Printed and kept");
    if (fax.printed) return QStringLiteral("Printed");
    if (kept) return QStringLiteral("Kept");
    return QStringLiteral("Not printed");
}

// Rows and names both change inside the reset, so a view does not meet new rows with old names. A
// reset makes views drop their indexes and selection, so a caller that wants to keep a selection
// must remember the id and look it up with RowOf.
void SentFaxModel::SetRows(std::vector<SentFax> rows, BookNames names) {
    beginResetModel();
    m_rows = std::move(rows);
    m_names = std::move(names);
    endResetModel();
}

int SentFaxModel::RowOf(int64_t id) const { return FindRow(m_rows, id); }

// A flat table has no child rows, so a valid parent, meaning one of its cells, gets 0.
int SentFaxModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int SentFaxModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant SentFaxModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size())) return {};
    const SentFax& fax = m_rows[static_cast<size_t>(index.row())];
    if (role == Qt::TextAlignmentRole && index.column() == Pages)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    // The tooltip falls through to the cell's own text, so text cut off by a narrow column can
    // still be read.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    switch (index.column()) {
        case Time:
            return Q(fax.time);
        case Document:
            return Q(fax.documentName);
        case Pages:
            // A page count of 0 or less shows as an empty cell instead of a number.
            return fax.pages > 0 ? QString::number(fax.pages) : QString();
        case Numbers:
            return Q(m_names.Describe(fax.numbers));
        case Subject:
            return Q(fax.subject);
        case Outcome:
            return Q(OutcomeText(fax.outcome, fax.detail));
        default:
            return {};
    }
}

QVariant SentFaxModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // Indexed by Column, so the order must match the enum, and a new column needs its header here.
    static const char* const kHeaders[] = {"Time", "Document", "Pages", "To", "Subject", "Outcome"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(kHeaders[section]) : QVariant();
}

void ReceivedFaxModel::SetRows(std::vector<ReceivedFax> rows, BookNames names) {
    beginResetModel();
    m_rows = std::move(rows);
    m_names = std::move(names);
    endResetModel();
}

int ReceivedFaxModel::RowOf(int64_t id) const { return FindRow(m_rows, id); }

int ReceivedFaxModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ReceivedFaxModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant ReceivedFaxModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size())) return {};
    const ReceivedFax& fax = m_rows[static_cast<size_t>(index.row())];
    // Must come before the general tooltip rule below: over the Handling cell of a kept fax the
    // tooltip is the file's path, not the words "Kept" or "Printed and kept".
    if (role == Qt::ToolTipRole && index.column() == Handling && !fax.keptPath.empty()) return Q(fax.keptPath);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    switch (index.column()) {
        case Time:
            return Q(fax.time);
        case Number:
            // Describe takes a list of numbers, as a sent fax has, so the single number is wrapped
            // in one.
            return Q(m_names.Describe({fax.number}));
        case Printer:
            return Q(fax.printer);
        case Handling:
            return HandlingText(fax);
        case FaxId:
            return Q(fax.faxId);
        default:
            return {};
    }
}

QVariant ReceivedFaxModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // Follows the order of this model's own Column enum, which differs from the sent one after
    // Time.
    static const char* const kHeaders[] = {"Time", "Number", "Printer", "Printed/kept", "Fax ID"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(kHeaders[section]) : QVariant();
}

}  // namespace zelto::ui
