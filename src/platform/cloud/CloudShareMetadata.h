#pragma once

#include "platform/cloud/CloudRecordID.h"
#include "platform/cloud/CloudShareParticipant.h"

#include <QString>

// What an account learns about a share from its URL before accepting it.
struct CloudShareMetadata
{
    QString url;
    // The share record; its zone carries the owner's user record name.
    CloudRecordID shareRecordID;
    QString ownerRecordName;
    CloudShareParticipant::Role participantRole = CloudShareParticipant::Role::privateUser;
    CloudShareParticipant::Permission participantPermission = CloudShareParticipant::Permission::readOnly;
    CloudShareParticipant::AcceptanceStatus participantStatus = CloudShareParticipant::AcceptanceStatus::pending;

    bool operator==(const CloudShareMetadata&) const = default;
};
