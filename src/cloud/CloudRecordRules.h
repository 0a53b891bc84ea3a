#pragma once

#include "cloud/local/CloudAssetCache.h"
#include "platform/cloud/CloudConditionalDelete.h"
#include "platform/cloud/CloudDatabase.h"
#include "platform/cloud/CloudError.h"
#include "platform/cloud/CloudModifyResult.h"
#include "platform/cloud/CloudRecord.h"
#include "platform/cloud/CloudRecordID.h"
#include "platform/cloud/CloudZoneID.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// What both implementations of the cloud database decide the same way about the records given to
// a modify operation, so that they answer alike.
namespace CloudRecordRules {

// How a field's bytes are to be read back.
enum Kind : int
{
    kindString = 0,
    kindBytes = 1,
    kindAsset = 2
};

struct StoredField
{
    QString key;
    bool encrypted = false;
    int kind = kindString;
    QByteArray data; // an asset's bytes are read from its file
};

// A record to delete, with the change tag it must still have when the delete is conditional.
struct Deletion
{
    CloudRecordID recordID;
    std::optional<QString> ifChangeTag;
};

std::vector<Deletion> unconditional(const std::vector<CloudRecordID>& recordIDs);
std::vector<Deletion> conditional(const std::vector<CloudConditionalDelete>& deletes);

// A backend's part of a modify operation: its reads and writes, all inside the one transaction
// the backend holds around the whole operation (the stand-in's immediate transaction; on the
// household server one transaction that locks each zone's row it writes).
class RecordWriter
{
public:
    // A zone the operation writes to, as an index of the backend's own; throws CloudError when
    // the account may not write to it. Asked once per zone of an operation.
    virtual int writableZone(const CloudZoneID& zoneID) = 0;
    // The zone's live record of that name: its type and the number of its last write. `lock`: it
    // must stay as read until the commit, whoever else writes (a conditional delete).
    virtual std::optional<std::pair<QString, qint64>> serverRecord(int zone, const QString& name, bool lock) = 0;
    // Writes the record with these fields in place of any earlier one; gives its change number.
    virtual qint64 save(int zone, const CloudRecord& record, const std::vector<StoredField>& fields) = 0;
    // Deletes the record, leaving a tombstone for readers of changes.
    virtual void remove(int zone, const QString& name) = 0;
    // After the last write.
    virtual void finish() { }
    // The zone as this account's records name it.
    virtual CloudZoneID reportedZone(int zone) const = 0;
    // A failure of the store itself (its file, the connection): it fails the whole operation,
    // never just one record.
    virtual bool failsWhole(const CloudError& error) const = 0;

protected:
    ~RecordWriter() = default;
};

// A modify operation: first every record is checked, in order (an injected fault, the record's
// fields, its zone, the server's record); nothing is written until all are known. Then the records
// that passed are written, or none when the operation is atomic and one failed.
// `recordFaults`: errors that named records meet instead of being written.
CloudModifyResult write(RecordWriter& writer, const std::vector<CloudRecord>& saving,
    const std::vector<Deletion>& deleting, CloudDatabase::SavePolicy savePolicy, bool atomically,
    const std::map<QString, CloudError>& recordFaults);

// A record, record type or zone name: not empty and at most 255 characters.
bool validName(const QString& name);
// A record's change tag from the number of its last write.
QString changeTag(qint64 seq);
bool isShareRecord(const QString& type, const QString& name);
// The fields of a record to save, in stored form; throws CloudError for a record that may not be
// saved: bad names or types, a share record, a key used twice or empty, an asset among the
// encrypted values (12), an asset file that cannot be read (16).
std::vector<StoredField> storedFields(const CloudRecord& record);
// A stored field's value as read back; an asset's bytes go to a file of `assets`.
CloudValue storedValue(int kind, const QByteArray& data, CloudAssetCache& assets);
// Throws CloudError when the save policy refuses the record, given the server's record (its type
// and change number) when there is one.
void checkAgainstServer(const CloudRecord& record, const std::optional<std::pair<QString, qint64>>& server,
    CloudDatabase::SavePolicy savePolicy);
// Throws code 14 when a conditional delete's tag is not that of the server's record (its change number).
void checkDeleteAgainstServer(const Deletion& deletion, qint64 serverSeq);
// An atomic operation with a failed record writes nothing: every other record fails with code 22.
void failTheRest(CloudModifyResult& result);
// For an operation that writes all of its records or none: throws the error of the first record
// that failed on its own (not for another's sake, code 22).
void throwFirstFailure(const CloudModifyResult& result);

// Throws CloudError when `self` may not make this zone in the database of `scope`: only owners
// make zones, in the private database (10), under a valid name (12).
void checkZoneToMake(const QString& self, CloudDatabase::Scope scope, const CloudZoneID& zoneID);
// Throws code 12 unless every record is one of the zone's (its owner is checked as the records are saved).
void checkRecordsInZone(const CloudZoneID& zoneID, const std::vector<CloudRecord>& records);

} // namespace CloudRecordRules
