/*
 * Flattens the chooser's current list content into one sequence of lines and serves it to the
 * view. reload() rebuilds the sequence and resets the model only when something differs, while
 * tick() announces a repaint without touching the lines. The view's queries read nothing but the
 * stored lines.
 */
#include "autofill/chooser/AutofillListModel.h"

AutofillListModel::AutofillListModel(AutofillChooser& chooser, QObject* parent)
    : QAbstractListModel(parent)
    , m_chooser(chooser)
{
    reload();
}

void AutofillListModel::reload()
{
    QList<Line> lines;
    const AutofillChooser::ListContent content = m_chooser.listContent();
    if (content.header) {
        lines.append({Line::Kind::header, content.headerTitle, content.headerSubtitle, std::nullopt, false, false});
    }
    for (const AutofillChooser::Group& group : content.groups) {
        lines.append({Line::Kind::groupTitle, group.title, {}, std::nullopt, false, false});
        // A group of one row carries both flags. With three rows, index 0 is first and index 2 is
        // last.
        for (qsizetype i = 0; i < group.rows.size(); ++i) {
            lines.append({Line::Kind::row, group.rows.at(i).label.title, {}, group.rows.at(i), i == 0,
                i == group.rows.size() - 1});
        }
    }
    for (const QString& message : {content.noMatch, content.emptyHint}) {
        if (!message.isEmpty()) {
            lines.append({Line::Kind::message, message, {}, std::nullopt, false, false});
        }
    }
    // A reset makes the view drop its indexes, so an unchanged list is left alone.
    if (lines != m_lines) {
        beginResetModel();
        m_lines = lines;
        endResetModel();
    }
}

void AutofillListModel::tick()
{
    // Without lines the last index would be row -1.
    if (!m_lines.isEmpty()) {
        emit dataChanged(index(0), index(int(m_lines.size()) - 1));
    }
}

int AutofillListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant AutofillListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_lines.size() || role != Qt::DisplayRole) {
        return {};
    }
    return m_lines.at(index.row()).text;
}

Qt::ItemFlags AutofillListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= m_lines.size()) {
        return Qt::NoItemFlags;
    }
    // Other lines stay enabled but cannot be selected.
    return m_lines.at(index.row()).kind == Line::Kind::row ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                                                           : Qt::ItemIsEnabled;
}
