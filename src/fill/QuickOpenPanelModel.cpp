/*
 * Holds the search text and the highlighted row number, and turns keys and clicks into outcomes
 * for the window to carry out. Rows are not cached: each use asks the callback again, so a row
 * number can outlive the rows it was chosen from.
 */
#include "fill/QuickOpenPanelModel.h"

#include <algorithm>
#include <utility>

QuickOpenPanelModel::QuickOpenPanelModel(Rows rows)
    : m_rows(std::move(rows))
{ }

void QuickOpenPanelModel::reset()
{
    m_search.clear();
    m_selected = 0;
}

void QuickOpenPanelModel::setSearch(const QString& search)
{
    m_search = search;
    m_selected = 0;
}

std::optional<Item> QuickOpenPanelModel::selectedItem() const
{
    const QList<Item> shown = rows();
    // Covers an empty list, a list that shrank and an unchecked row from click().
    if (m_selected < 0 || m_selected >= shown.size()) {
        return std::nullopt;
    }
    return shown.at(m_selected);
}

QuickOpenPanelModel::Outcome QuickOpenPanelModel::key(Key key)
{
    using A = Outcome::Action;
    switch (key) {
    case Key::down:
        // Stops at the last row: with 3 rows, 2 stays min(3, 2) = 2. With no rows the inner max
        // keeps it at 0, not -1.
        m_selected = std::min(m_selected + 1, std::max(int(rows().size()) - 1, 0));
        return {};
    case Key::up:
        m_selected = std::max(m_selected - 1, 0);
        return {};
    case Key::copy:
        if (std::optional<Item> item = selectedItem()) {
            return {A::copy, item};
        }
        return {A::passOn, std::nullopt};
    case Key::returnKey:
        if (std::optional<Item> item = selectedItem()) {
            return {A::fill, item};
        }
        return {};
    case Key::escape:
        return {A::hide, std::nullopt};
    }
    return {};
}

QuickOpenPanelModel::Outcome QuickOpenPanelModel::click(int row)
{
    m_selected = row;
    return key(Key::returnKey);
}

QString QuickOpenPanelModel::prompt(const QString& label)
{
    return label.isEmpty() ? QStringLiteral("검색") : label + QStringLiteral("에 입력할 계정");
}
