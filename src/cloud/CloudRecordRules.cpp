/*
 * Checks the records of a modify operation and then has the backend's writer save and delete those
 * that passed. The first pass of write gathers fields, zone indexes and results; the second writes
 * from what was gathered. Both rely on position: entry i of the inputs, the pending lists and the
 * results is the same record. The other functions are stateless rules that refuse by throwing
 * CloudError, which write turns into that one record's result unless the writer says the whole
 * operation fails.
 */
#include "cloud/CloudRecordRules.h"

#include "platform/cloud/CloudShare.h"

#include <QFile>
#include <variant>

namespace CloudRecordRules {

namespace {
constexpr qsizetype kMaxNameLength = 255;
} // namespace

std::vector<Deletion> unconditional(const std::vector<CloudRecordID>& recordIDs)
{
    std::vector<Deletion> deletions;
    deletions.reserve(recordIDs.size());
    for (const CloudRecordID& recordID : recordIDs) {
        // No tag means no condition, so write also asks for the server's record without a lock.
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

CloudModifyResult write(RecordWriter& writer, const std::vector<CloudRecord>& saving,
    const std::vector<Deletion>& deleting, CloudDatabase::SavePolicy savePolicy, bool atomically,
    const std::map<QString, CloudError>& recordFaults)
{
    struct PendingSave
    {
        int zone = 0;
        std::vector<StoredField> fields;
    };

    // Zones are looked up once per operation: a save of many records goes to one or two zones.
    std::map<std::pair<QString, QString>, std::variant<int, CloudError>> zones;
    // A refusal is remembered like an index: a second record in a refused zone gets the same error
    // without asking the writer again.
    auto zoneFor = [&](const CloudZoneID& zoneID) -> int {
        const auto key = std::pair {zoneID.zoneName, zoneID.ownerName};
        auto known = zones.find(key);
        if (known == zones.end()) {
            try {
                known = zones.emplace(key, writer.writableZone(zoneID)).first;
            } catch (const CloudError& error) {
                // A store failure is not kept as the zone's answer; it leaves write at once.
                if (writer.failsWhole(error)) {
                    throw;
                }
                known = zones.emplace(key, error).first;
            }
        }
        if (const auto* error = std::get_if<CloudError>(&known->second)) {
            throw *error;
        }
        return std::get<int>(known->second);
    };

    CloudModifyResult result;
    // An empty entry here or in deletes means the second pass skips that record.
    std::vector<std::optional<PendingSave>> saves;
    std::vector<std::optional<int>> deletes;
    bool anyFailed = false;

    for (const CloudRecord& record : saving) {
        CloudRecordResult outcome {record.recordID, std::nullopt, std::nullopt};
        std::optional<PendingSave> pending;
        try {
            if (auto fault = recordFaults.find(record.recordID.recordName); fault != recordFaults.end()) {
                throw fault->second;
            }
            // Fields come before the zone, so a malformed record reports its own error even in a
            // zone that refuses writes. Asset bytes read here stay in memory until the second
            // pass.
            std::vector<StoredField> fields = storedFields(record);
            PendingSave save {zoneFor(record.recordID.zoneID), std::move(fields)};
            checkAgainstServer(record, writer.serverRecord(save.zone, record.recordID.recordName, false), savePolicy);
            pending = std::move(save);
        } catch (const CloudError& error) {
            if (writer.failsWhole(error)) {
                throw;
            }
            outcome.error = error;
            anyFailed = true;
        }
        result.saveResults.push_back(std::move(outcome));
        saves.push_back(std::move(pending));
    }
    for (const Deletion& deletion : deleting) {
        const CloudRecordID& recordID = deletion.recordID;
        CloudDeleteResult outcome {recordID, std::nullopt};
        std::optional<int> pending;
        try {
            if (auto fault = recordFaults.find(recordID.recordName); fault != recordFaults.end()) {
                throw fault->second;
            }
            const int zone = zoneFor(recordID.zoneID);
            const auto server = writer.serverRecord(zone, recordID.recordName, deletion.ifChangeTag.has_value());
            if (!server) {
                // Reported, but it does not stop an atomic operation: the record is gone either way,
                // and one missing record must not keep the others from ever being deleted.
                outcome.error = CloudError(CloudErrorCode::unknownItem);
                result.deleteResults.push_back(std::move(outcome));
                deletes.push_back(std::nullopt);
                continue;
            }
            // A delete carries only an ID, so the type has to come from the server's record.
            if (isShareRecord(server->first, recordID.recordName)) {
                throw CloudError(CloudErrorCode::invalidArguments);
            }
            checkDeleteAgainstServer(deletion, server->second);
            pending = zone;
        } catch (const CloudError& error) {
            if (writer.failsWhole(error)) {
                throw;
            }
            outcome.error = error;
            anyFailed = true;
        }
        result.deleteResults.push_back(std::move(outcome));
        deletes.push_back(pending);
    }

    if (atomically && anyFailed) {
        // With three saves of which the second has a stale tag, the results become codes 22, 14
        // and 22.
        failTheRest(result);
        return result; // nothing was written
    }

    for (size_t i = 0; i < saving.size(); ++i) {
        if (!saves[i]) {
            continue;
        }
        // An error thrown from here on is not caught per record: it leaves write before finish is
        // called, and undoing the earlier writes is up to the backend's transaction.
        const qint64 seq = writer.save(saves[i]->zone, saving[i], saves[i]->fields);
        CloudRecord saved = saving[i];
        saved.recordID.zoneID = writer.reportedZone(saves[i]->zone);
        // With the new tag the caller can save the returned record again under
        // ifServerRecordUnchanged without fetching it first.
        saved.recordChangeTag = changeTag(seq);
        result.saveResults[i].record = std::move(saved);
    }
    // Deletes follow saves, but were checked against the state before them. A record in both lists
    // that already existed is saved and then removed; one that the save creates was already
    // answered with unknownItem and stays.
    for (size_t i = 0; i < deleting.size(); ++i) {
        if (deletes[i]) {
            writer.remove(*deletes[i], deleting[i].recordID.recordName);
        }
    }
    writer.finish();
    return result;
}

bool validName(const QString& name)
{
    // QString counts UTF-16 units, so a character outside the basic plane, such as an emoji, takes
    // two of the 255.
    return !name.isEmpty() && name.size() <= kMaxNameLength;
}

QString changeTag(qint64 seq)
{
    // Base 36 gives "z" for 35 and "10" for 36. Tags are compared for equality only; as text they
    // do not sort in write order.
    return QString::number(seq, 36);
}

bool isShareRecord(const QString& type, const QString& name)
{
    // Either match is enough, so an ordinary type cannot take the share's name, nor a share type
    // another name.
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
            // The two maps may not share a key. This is asked only in the encrypted pass: in the
            // plain pass every key would find itself and be refused.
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
                // What is left must be an asset; another alternative added to CloudValue would
                // make std::get throw std::bad_variant_access, so it needs its own branch above.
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

CloudValue storedValue(int kind, const QByteArray& data, CloudAssetCache& assets)
{
    if (kind == kindString) {
        return QString::fromUtf8(data);
    }
    if (kind == kindBytes) {
        return data;
    }
    return CloudAsset {assets.write(data)};
}

void checkAgainstServer(const CloudRecord& record, const std::optional<std::pair<QString, qint64>>& server,
    CloudDatabase::SavePolicy savePolicy)
{
    // Holds under every save policy: an existing record keeps its type.
    if (server && server->first != record.recordType) {
        throw CloudError(CloudErrorCode::invalidArguments);
    }
    if (savePolicy == CloudDatabase::SavePolicy::ifServerRecordUnchanged) {
        // With the server at change 36 the tag must be "10". An empty tag fails too, so a record
        // made as new cannot overwrite an existing one of the same name.
        if (server && record.recordChangeTag != changeTag(server->second)) {
            throw CloudError(CloudErrorCode::serverRecordChanged);
        }
        // A tag shows that the record once existed on the server, so saving it now would bring
        // back a deleted record.
        if (!server && !record.recordChangeTag.isEmpty()) {
            throw CloudError(CloudErrorCode::unknownItem);
        }
    }
}

void checkDeleteAgainstServer(const Deletion& deletion, qint64 serverSeq)
{
    // An empty tag is still a condition, and it matches nothing, because changeTag gives at least
    // one character.
    if (deletion.ifChangeTag && *deletion.ifChangeTag != changeTag(serverSeq)) {
        throw CloudError(CloudErrorCode::serverRecordChanged);
    }
}

void failTheRest(CloudModifyResult& result)
{
    // Errors already set stay, so the cause can still be told from the records that failed along
    // with it.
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
        // Code 22 only holds the place until a record's own error turns up: 22, 14, 12 throws 14.
        // Saves are looked at before deletes, and if there is nothing but 22, that is thrown.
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
    // The owner may be given as the default placeholder or as the account's own name. Permission
    // is settled before the name, so a foreign zone with a bad name gives code 10.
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
