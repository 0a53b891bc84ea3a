#pragma once

#include "platform/cloud/CloudRecordID.h"
#include "platform/cloud/CloudShare.h"
#include "platform/cloud/CloudValue.h"

#include <QString>
#include <map>
#include <optional>

struct CloudRecord
{
    QString recordType;
    CloudRecordID recordID;
    std::map<QString, CloudValue> fields;
    // Kept sealed at rest; the key never lies beside them.
    std::map<QString, CloudValue> encryptedValues;
    // Empty for a record never saved; the database gives a new tag at every save.
    QString recordChangeTag;
    // Set on the zone-wide share record only.
    std::optional<CloudShare> share;

    bool operator==(const CloudRecord&) const = default;

    const CloudValue* field(const QString& key) const
    {
        auto it = fields.find(key);
        return it == fields.end() ? nullptr : &it->second;
    }
    const CloudValue* encryptedValue(const QString& key) const
    {
        auto it = encryptedValues.find(key);
        return it == encryptedValues.end() ? nullptr : &it->second;
    }
};
