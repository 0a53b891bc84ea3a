#pragma once

#include "platform/cloud/CloudRecordID.h"
#include "platform/cloud/CloudShareParticipant.h"

#include <QString>
#include <vector>

// A zone-wide share: the zone's record named `recordName` that lists who may see the zone.
struct CloudShare
{
    static inline const QString recordType = QStringLiteral("cloudkit.share");
    static inline const QString recordName = QStringLiteral("cloudkit.zoneshare");

    CloudRecordID recordID;
    QString url;
    // The owner first, then the invited accounts in the order they were invited.
    std::vector<CloudShareParticipant> participants;

    bool operator==(const CloudShare&) const = default;
};
