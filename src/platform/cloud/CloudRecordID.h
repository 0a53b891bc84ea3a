/*
 * A record is known by its name together with its zone, so equal names in two zones are different
 * records.
 */
#pragma once

#include "platform/cloud/CloudZoneID.h"

#include <QString>

struct CloudRecordID
{
    QString recordName;
    CloudZoneID zoneID;

    bool operator==(const CloudRecordID&) const = default;
};
