#pragma once

#ifndef Q_MOC_RUN
#include "autofill/chooser/AutofillChooser.h"
#endif

#include <QAbstractListModel>
#include <QList>

// The chooser's list view as lines of one item model: the header, group titles, account rows and
// the message lines. The delegate draws each line by its kind.
class AutofillListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    struct Line
    {
        enum class Kind
        {
            header,
            groupTitle,
            row,
            message,
        };
        Kind kind = Kind::message;
        QString text; // header title, group title, message
        QString detail; // header subtitle
        std::optional<AutofillChooser::Row> row;
        bool firstInGroup = false;
        bool lastInGroup = false; // no divider below

        friend bool operator==(const Line&, const Line&) = default;
    };

    explicit AutofillListModel(AutofillChooser& chooser, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const Line& line(int row) const { return m_lines.at(row); }
    // Rebuilds the lines from the chooser.
    void reload();
    // The live codes moved on: rows redraw.
    void tick();

private:
    AutofillChooser& m_chooser;
    QList<Line> m_lines;
};
