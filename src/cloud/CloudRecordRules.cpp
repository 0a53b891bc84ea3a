#include "cloud/CloudRecordRules.h"

#include "platform/CloudShare.h"

#include <QFile>

namespace CloudRecordRules {

namespace {
constexpr qsizetype kMaxNameLength = 255;
} // namespace

std::vector<Deletion> unconditional(const std::vector<CloudRecordID>& recordIDs)
{
    std::vector<Deletion> deletions;
    deletions.reserve(recordIDs.size());
    for (const CloudRecordID& recordID : recordIDs) {
        deletions.push_back({recordID, std::nullopt});
    }
    return deletions;
}

std::vector<Deletion> conditional(const std::vector<CloudConditionalDelete>& deletes)
{
    std::vector<Deletion> deletions;
    deletions.reserve(deletes.size());
    for (const CloudConditionalDelete& deletion : deletes) {
        deletions.push_back({deletion.recordID, deletion.recordChangeTag});
    }
    return deletions;
}

bool validName(const QString& name)
{
    return !name.isEmpty() && name.size() <= kMaxNameLength;
}

QString changeTag(qint64 seq)
{
    return QString::number(seq, 36);
}

bool isShareRecord(const QString& type, const QString& name)
{
    return type == CloudShare::recordType || name == CloudShare::recordName;
}

std::vector<StoredField> storedFields(const CloudRecord& record)
{
    if (!validName(record.recordID.recordName) || !validName(record.recordType)
        || record.recordType.startsWith(QLatin1String("cloudkit."))
        || isShareRecord(record.recordType, record.recordID.recordName)) {
        throw CloudError(CloudErrorCode::invalidArguments);
    }
    std::vector<StoredField> fields;
    for (const auto* map : {&record.fields, &record.encryptedValues}) {
        const bool encrypted = map == &record.encryptedValues;
        for (const auto& [key, value] : *map) {
            if (key.isEmpty() || (encrypted ? record.fields.count(key) : 0) != 0) {
                throw CloudError(CloudErrorCode::invalidArguments);
            }
            StoredField field {key, encrypted, kindString, {}};
            if (const auto* text = std::get_if<QString>(&value)) {
                field.data = text->toUtf8();
            } else if (const auto* bytes = std::get_if<QByteArray>(&value)) {
                field.kind = kindBytes;
                field.data = *bytes;
            } else {
                if (encrypted) {
                    throw CloudError(CloudErrorCode::invalidArguments);
                }
                QFile file(std::get<CloudAsset>(value).filePath);
                if (!file.open(QIODevice::ReadOnly)) {
                    throw CloudError(CloudErrorCode::assetFileNotFound);
                }
                field.kind = kindAsset;
                field.data = file.readAll();
            }
            fields.push_back(std::move(field));
        }
    }
    return fields;
}

void checkAgainstServer(const CloudRecord& record, const std::optional<std::pair<QString, qint64>>& server,
    CloudDatabase::SavePolicy savePolicy)
{
    if (server && server->first != record.recordType) {
        throw CloudError(CloudErrorCode::invalidArguments);
    }
    if (savePolicy == CloudDatabase::SavePolicy::ifServerRecordUnchanged) {
        if (server && record.recordChangeTag != changeTag(server->second)) {
            throw CloudError(CloudErrorCode::serverRecordChanged);
        }
        if (!server && !record.recordChangeTag.isEmpty()) {
            throw CloudError(CloudErrorCode::unknownItem);
        }
    }
}

void checkDeleteAgainstServer(const Deletion& deletion, qint64 serverSeq)
{
    if (deletion.ifChangeTag && *deletion.ifChangeTag != changeTag(serverSeq)) {
        throw CloudError(CloudErrorCode::serverRecordChanged);
    }
}

void failTheRest(CloudModifyResult& result)
{
    for (auto& outcome : result.saveResults) {
        if (!outcome.error) {
            outcome.error = CloudError(CloudErrorCode::batchRequestFailed);
        }
    }
    for (auto& outcome : result.deleteResults) {
        if (!outcome.error) {
            outcome.error = CloudError(CloudErrorCode::batchRequestFailed);
        }
    }
}

void throwFirstFailure(const CloudModifyResult& result)
{
    std::optional<CloudError> first;
    auto look = [&](const std::optional<CloudError>& error) {
        if (error && (!first || first->code() == CloudErrorCode::batchRequestFailed)) {
            first = error;
        }
    };
    for (const auto& outcome : result.saveResults) {
        look(outcome.error);
    }
    for (const auto& outcome : result.deleteResults) {
        look(outcome.error);
    }
    if (first) {
        throw *first;
    }
}

void checkZoneToMake(const QString& self, CloudDatabase::Scope scope, const CloudZoneID& zoneID)
{
    if (scope != CloudDatabase::Scope::privateScope) {
        throw CloudError(CloudErrorCode::permissionFailure);
    }
    if (zoneID.ownerName != CloudZoneID::defaultOwnerName && zoneID.ownerName != self) {
        throw CloudError(CloudErrorCode::permissionFailure);
    }
    if (!validName(zoneID.zoneName)) {
        throw CloudError(CloudErrorCode::invalidArguments);
    }
}

void checkRecordsInZone(const CloudZoneID& zoneID, const std::vector<CloudRecord>& records)
{
    for (const CloudRecord& record : records) {
        if (record.recordID.zoneID.zoneName != zoneID.zoneName) {
            throw CloudError(CloudErrorCode::invalidArguments);
        }
    }
}

} // namespace CloudRecordRules
