#pragma once

#include <QHash>
#include <QImage>
#include <QStyledItemDelegate>
#include <functional>

class AutofillListModel;
class Clock;

// Draws the chooser's lines: header, group titles, account rows on their rounded group background
// with dividers, site icons and the trailing live code or symbol, and the message lines.
class AutofillListDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // `icons` gives the loaded icon of a host (or a null image); `pressed` whether a line is held
    // down by the mouse.
    AutofillListDelegate(const AutofillListModel& model, const Clock& clock,
        std::function<QImage(const QString& host)> icons, std::function<bool(int line)> pressed,
        QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void paintRow(QPainter& painter, const QRect& rect, int row, bool pressed) const;

    const AutofillListModel& m_model;
    const Clock& m_clock;
    std::function<QImage(const QString&)> m_icons;
    std::function<bool(int)> m_pressed;
};
