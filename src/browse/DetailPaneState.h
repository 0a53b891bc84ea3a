#pragma once

#include "shared/items/Item.h"

#include <QSet>
#include <QString>
#include <QUuid>

// What the detail pane shows for a selection.
struct DetailPaneState
{
    enum class Kind
    {
        detail, // one live item
        trashed, // one item in the trash
        prompt, // nothing (or nothing known) selected
        many // two or more selected
    };

    Kind kind = Kind::prompt;
    Item item {Item::Blank {}};
    QString text; // the prompt or the count line

    friend bool operator==(const DetailPaneState&, const DetailPaneState&) = default;

    static DetailPaneState of(const QList<Item>& items, const QSet<QUuid>& selection);
};
