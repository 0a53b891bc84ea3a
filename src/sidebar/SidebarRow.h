#pragma once

#include "core/VaultInfo.h"
#include "core/queries/SidebarFilter.h"

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

class ItemStore;

// One line of the category sidebar: a section heading or a row that chooses a filter.
struct SidebarRow
{
    enum class Type
    {
        section,
        row
    };
    enum class Drop
    {
        none,
        person,
        trash
    };

    Type type = Type::row;
    QString label;
    QString symbol;
    QColor symbolColor; // invalid: the row's text colour
    std::optional<SidebarFilter> filter;
    int badge = 0; // 0 shows none
    std::optional<VaultInfo> vault; // person rows
    Drop drop = Drop::none;

    friend bool operator==(const SidebarRow&, const SidebarRow&) = default;

    // Every line of the sidebar for the store as it stands, in order.
    static QList<SidebarRow> of(ItemStore& vault);
};

// An entry of a sidebar row's context menu.
struct SidebarMenuEntry
{
    enum class Action
    {
        fillFor, // make this person the one this machine fills for
        rename,
        emptyTrash
    };

    QString text;
    Action action = Action::fillFor;
    bool enabled = true;
    bool destructive = false;

    friend bool operator==(const SidebarMenuEntry&, const SidebarMenuEntry&) = default;

    // The entries of a row's menu; `canRename` when the window offers renaming.
    static QList<SidebarMenuEntry> of(const SidebarRow& row, const ItemStore& vault, bool canRename);
};
