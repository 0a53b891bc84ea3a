#pragma once

#include <QStyledItemDelegate>

// Draws the import summary as a grouped form: section headings in small secondary capitals over
// rows with the label at the left and the count at the right.
class ImportSummaryDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
