#pragma once

#include "import/ImportSession.h"

#include <QAbstractListModel>
#include <QList>

// The import sheet's summary as a list: section headings and rows of a label with its count.
class ImportSummaryModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Roles
    {
        ValueRole = Qt::UserRole + 1, // the count text
        SectionRole, // true for a section heading
        WarningRole // true for a row drawn in orange
    };

    explicit ImportSummaryModel(QObject* parent = nullptr);

    void setRows(const QList<ImportSummaryRow>& rows);
    const QList<ImportSummaryRow>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<ImportSummaryRow> m_rows;
};
