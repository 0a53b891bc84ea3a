/*
 * Describes a menu row as plain data with member-by-member equality, so that two sets of rows can
 * be compared for changes.
 */
#pragma once

#include <QString>

// One row of the tray menu.
struct TrayRow
{
    enum class Kind
    {
        heading,
        person,
        separator,
        quickOpen,
        openMainWindow,
        unlock,
        lock,
        quit
    };

    Kind kind;
    QString text;
    bool checked = false;
    bool enabled = true;
    QString toolTip;

    friend bool operator==(const TrayRow&, const TrayRow&) = default;
};
