#pragma once

#include <QString>

// A record zone: its name and its owner as the database reports it.
struct CloudZoneID
{
    // The owner name of zones in one's own private database.
    static inline const QString defaultOwnerName = QStringLiteral("__defaultOwner__");

    QString zoneName;
    QString ownerName = defaultOwnerName;

    bool operator==(const CloudZoneID&) const = default;
};
