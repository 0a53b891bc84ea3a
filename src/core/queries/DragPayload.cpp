/*
 * Writes and reads the drag text; ids pass through sets both ways, so order is not kept and
 * duplicates collapse.
 */
#include "core/queries/DragPayload.h"

#include "shared/JsonCoding.h"

namespace DragPayload {

QStringList uuidStrings(const QSet<QUuid>& ids)
{
    QStringList texts;
    texts.reserve(ids.size());
    for (const QUuid& id : ids) {
        texts.append(Json::uuidText(id));
    }
    return texts;
}

QString dragPayload(const QUuid& id, const QSet<QUuid>& selection)
{
    // With B and C selected, dragging A carries A alone, while dragging B carries both.
    const QSet<QUuid> ids = selection.contains(id) ? selection : QSet<QUuid> {id};
    return QLatin1String(kPrefix) + uuidStrings(ids).join(u',');
}

QSet<QUuid> droppedItemIDs(const QStringList& texts)
{
    QSet<QUuid> ids;
    for (const QString& text : texts) {
        // The 4 is kPrefix's length and must change with it. Only a leading prefix is cut, so a
        // second one after a comma makes its piece unreadable.
        const QStringView rest = text.startsWith(QLatin1String(kPrefix)) ? QStringView(text).mid(4) : QStringView(text);
        for (const QStringView piece : rest.split(u',', Qt::SkipEmptyParts)) {
            // Strict: 36 characters, no braces, nothing trimmed.
            if (const auto id = Json::parseUuid(piece.toString())) {
                ids.insert(*id);
            }
        }
    }
    return ids;
}

} // namespace DragPayload
