#pragma once

#include "platform/cloud/CloudRecordID.h"
#include "shared/items/Item.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

// What one vault zone holds, as the store reads it whole (fetchZone in CloudSync.h).
struct ZoneContents
{
    QString name;
    QList<Item> items;
    QList<CloudRecordID> fileIDs;
    // An "Item" record of the zone did not decode whole (decodesWhole).
    bool damagedItems = false;
    // Each item record's change tag, and for a moved item the mover's proof (moveProof; empty when
    // it was not moved).
    struct RecordState
    {
        QString changeTag;
        QString moveProof;

        friend bool operator==(const RecordState&, const RecordState&) = default;
    };
    QHash<QUuid, RecordState> records;
    // No "VaultInfo" record was read.
    bool nameless = true;

    friend bool operator==(const ZoneContents&, const ZoneContents&) = default;
};

struct CloudRecord;

// False when an "Item" record does not decode, or decodes only by dropping a list that one
// unreadable element spoiled: its zone's bodies may be referred to by what was dropped.
bool decodesWhole(const CloudRecord& record, const std::optional<Item>& decoded);
