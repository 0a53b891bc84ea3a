#include "cloud/CloudRecordRules.h"

#include "platform/CloudShare.h"

#include <QFile>

namespace CloudRecordRules {

namespace {
constexpr qsizetype kMaxNameLength = 255;
} // namespace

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
        || isShareRecord(record.recordType, record.recordID.recordName))
        throw CloudError(CloudErrorCode::invalidArguments);
    std::vector<StoredField> fields;
    for (const auto* map : {&record.fields, &record.encryptedValues}) {
        const bool encrypted = map == &record.encryptedValues;
        for (const auto& [key, value] : *map) {
            if (key.isEmpty() || (encrypted ? record.fields.count(key) : 0) != 0)
                throw CloudError(CloudErrorCode::invalidArguments);
            StoredField field {key, encrypted, kindString, {}};
            if (const auto* text = std::get_if<QString>(&value)) {
                field.data = text->toUtf8();
            } else if (const auto* bytes = std::get_if<QByteArray>(&value)) {
                field.kind = kindBytes;
                field.data = *bytes;
            } else {
                if (encrypted)
                    throw CloudError(CloudErrorCode::invalidArguments);
                QFile file(std::get<CloudAsset>(value).filePath);
                if (!file.open(QIODevice::ReadOnly))
                    throw CloudError(CloudErrorCode::assetFileNotFound);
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
    if (server && server->first != record.recordType)
        throw CloudError(CloudErrorCode::invalidArguments);
    if (savePolicy == CloudDatabase::SavePolicy::ifServerRecordUnchanged) {
        if (server && record.recordChangeTag != changeTag(server->second))
            throw CloudError(CloudErrorCode::serverRecordChanged);
        if (!server && !record.recordChangeTag.isEmpty())
            throw CloudError(CloudErrorCode::unknownItem);
    }
}

void failTheRest(CloudModifyResult& result)
{
    for (auto& outcome : result.saveResults)
        if (!outcome.error)
            outcome.error = CloudError(CloudErrorCode::batchRequestFailed);
    for (auto& outcome : result.deleteResults)
        if (!outcome.error)
            outcome.error = CloudError(CloudErrorCode::batchRequestFailed);
}

} // namespace CloudRecordRules
