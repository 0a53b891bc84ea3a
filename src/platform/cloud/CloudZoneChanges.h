#pragma once

#include "platform/cloud/CloudRecordID.h"
#include "platform/cloud/CloudRecordResult.h"

#include <QByteArray>
#include <vector>

// One batch of a zone's changes since a change token.
struct CloudZoneChanges
{
    std::vector<CloudRecordResult> modificationResults;
    // Only reported when asked from a token; a read from the start lists what exists.
    std::vector<CloudRecordID> deletions;
    // Pass it back to get the next batch.
    QByteArray changeToken;
    bool moreComing = false;

    bool operator==(const CloudZoneChanges&) const = default;
};
