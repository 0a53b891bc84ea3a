#pragma once

#include <QFont>
#include <QHash>
#include <QPointer>
#include <QStyledItemDelegate>

class Favicons;

// Draws one item of an ItemListModel: icon, title with passkey and attachment badges, second line,
// and the owner chip at the right edge.
class ItemRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int kIconSize = 34;

    explicit ItemRowDelegate(Favicons* icons, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int chipTextWidth(const QFont& font, const QFontMetrics& metrics, const QString& owner) const;

    QPointer<Favicons> m_icons;
    mutable QFont m_chipFont;
    mutable QHash<QString, int> m_chipWidths;
};
