#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

// The plain text in which the item list drags item ids and the sidebar takes them back:
// "QLT:" followed by comma-joined upper-case UUID texts.
namespace DragPayload {

inline constexpr const char* kPrefix = "QLT:";

// Upper-case 8-4-4-4-12 texts, in the set's iteration order.
QStringList uuidStrings(const QSet<QUuid>& ids);
// The whole selection when it holds the dragged row, else the dragged row alone.
QString dragPayload(const QUuid& id, const QSet<QUuid>& selection);
// Every id found in the dropped texts; the prefix is optional, unreadable pieces are skipped.
QSet<QUuid> droppedItemIDs(const QStringList& texts);

} // namespace DragPayload
