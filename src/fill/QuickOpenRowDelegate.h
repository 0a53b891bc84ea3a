#pragma once

#include <QPointer>
#include <QStyledItemDelegate>

class Favicons;

// One row of the quick-open panel: icon, title over username, and "↩ 입력" on the highlighted row
// (which ItemListModel's selection marks).
class QuickOpenRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int kIconSize = 30;

    explicit QuickOpenRowDelegate(Favicons* icons, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QPointer<Favicons> m_icons;
};
