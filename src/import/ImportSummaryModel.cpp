/*
 * Serves a copied list of summary rows to a view through roles, and replaces it as a whole with a
 * model reset.
 */
#include "import/ImportSummaryModel.h"

#include "items/look/SystemColor.h"

ImportSummaryModel::ImportSummaryModel(QObject* parent)
    : QAbstractListModel(parent)
{ }

void ImportSummaryModel::setRows(const QList<ImportSummaryRow>& rows)
{
    // ImportView::bind() passes the rows at each session change, progress reports included; equal
    // rows stop here, so the view is not reset for nothing.
    if (rows == m_rows) {
        return;
    }
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

int ImportSummaryModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is itself a row, and the rows of a flat list have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ImportSummaryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.parent().isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const ImportSummaryRow& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.label;
    case ValueRole:
        return row.value;
    case SectionRole:
        return row.role == ImportSummaryRow::Role::section;
    case WarningRole:
        return row.warning;
    case Qt::ForegroundRole:
        // An empty QVariant means no colour of its own, so ordinary rows keep the default.
        return row.warning ? QVariant(SystemColor::orange()) : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags ImportSummaryModel::flags(const QModelIndex& index) const
{
    return checkIndex(index, CheckIndexOption::IndexIsValid) ? Qt::ItemIsEnabled | Qt::ItemNeverHasChildren
                                                             : Qt::NoItemFlags;
}
