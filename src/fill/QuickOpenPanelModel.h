#pragma once

#include "shared/items/Item.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

// What the quick-open panel shows and does with a key, without the window: the search, the
// highlighted row and the action each key asks for.
class QuickOpenPanelModel
{
public:
    using Rows = std::function<QList<Item>(const QString& search)>;

    enum class Key
    {
        down,
        up,
        copy, // Ctrl+C
        returnKey,
        escape,
    };
    struct Outcome
    {
        enum class Action
        {
            none, // handled inside the panel
            passOn, // not the panel's: the key goes on to the search field
            fill,
            copy, // the item's password, then hide
            hide,
        };
        Action action = Action::none;
        std::optional<Item> item;
    };

    explicit QuickOpenPanelModel(Rows rows);

    // Each opening starts empty on the first row.
    void reset();
    const QString& search() const { return m_search; }
    void setSearch(const QString& search);
    int selected() const { return m_selected; }
    QList<Item> rows() const { return m_rows(m_search); }

    Outcome key(Key key);
    Outcome click(int row);

    // "<label>에 입력할 계정", or "검색" without a label.
    static QString prompt(const QString& label);

private:
    std::optional<Item> selectedItem() const;

    Rows m_rows;
    QString m_search;
    int m_selected = 0;
};
