/*
 * Gives one signed-in member access to zones, records and shares on the PostgreSQL server, sealing
 * and opening the encrypted values on this side. A call first makes sure that the member's key
 * pair is open, then turns a zone name into a ZoneRef and works inside a transaction. Zone keys
 * are unwrapped with the private key when first needed and kept by zone and key generation. Reads
 * go through readRecords(), while modify operations go through Writer, which
 * CloudRecordRules::write drives. What is cached in memory changes after the commit, so a failed
 * change of password or key leaves the old one in use.
 */
#include "cloud/pg/CloudPgStore.h"

#include "cloud/CloudRecordRules.h"
#include "cloud/pg/CloudPgKeys.h"
#include "cloud/pg/HouseholdRefusal.h"
#include "platform/secrets/Crypto.h"

#include <QFile>

namespace {

using Scope = CloudDatabase::Scope;
using Permission = CloudShareParticipant::Permission;

// Each part is closed by a NUL, so different splits of the same letters stay apart: "ab", "c"
// gives ab\0c\0, while "a", "bc" gives a\0bc\0. The result is bound into stored keys and values,
// so another layout would leave those unreadable.
QByteArray joined(std::initializer_list<QString> parts)
{
    QByteArray out;
    for (const QString& part : parts) {
        out += part.toUtf8();
        out += '\0';
    }
    return out;
}

// A token is "pg1", the zone's id and the last change number seen, joined by NUL.
QByteArray tokenOf(qint64 zone, qint64 seq)
{
    // Zone 7 at change 42 gives "pg1", "7" and "42", which zoneChanges splits at the NULs into
    // exactly three parts.
    return QByteArray("pg1") + '\0' + QByteArray::number(zone) + '\0' + QByteArray::number(seq);
}

} // namespace

// Members are initialised in the order of their declaration, so m_db has to be declared before
// m_password: the first reads the password and the second moves it away. The password is kept
// because openKeys needs it to open the private key.
CloudPgStore::CloudPgStore(QByteArray conninfo, QByteArray password, const QString& cacheFolder)
    : m_db(std::move(conninfo), password)
    , m_password(std::move(password))
    , m_assets(cacheFolder)
{ }

// Opens the keys on first use and answers from memory afterwards. Several methods call it just for
// that effect, since m_role, m_privateKey and m_publicKey are empty before it has run.
QString CloudPgStore::userRecordName()
{
    if (m_recordName.isEmpty() || m_privateKey.isEmpty()) {
        openKeys();
    }
    return m_recordName;
}

QString CloudPgStore::role()
{
    userRecordName();
    return m_role;
}

// Checks in turn that the member is known, has joined, and has a private key this password opens.
// The fields are set at the very end, so a failure leaves them as they were and the next call
// tries again.
void CloudPgStore::openKeys()
{
    PgResult self
        = m_db.exec("SELECT current_user::text, record_name, public_key FROM qlt.members WHERE role = current_user");
    // With no row under the current name, the role is looked up by its oid. An old name found that
    // way means that the role was renamed, NULL that it is no member.
    if (self.rows() != 1) {
        PgResult renamed = m_db.exec("SELECT qlt.my_old_name()");
        throw householdRefusal(renamed.isNull(0, 0) ? HouseholdRefusal::notMember : HouseholdRefusal::roleRenamed);
    }
    if (self.isNull(0, 2)) {
        throw householdRefusal(HouseholdRefusal::notJoined);
    }
    const QString role = self.text(0, 0);
    const QString recordName = self.text(0, 1);
    const QByteArray publicKey = self.bytes(0, 2);
    // Members have no right to read the salt and wrapped key columns of qlt.members, so these come
    // through a function that gives the session's own row.
    PgResult stored = m_db.exec("SELECT salt, iterations, wrapped FROM qlt.my_keys()");
    if (stored.rows() != 1 || stored.isNull(0, 0) || stored.isNull(0, 1) || stored.isNull(0, 2)) {
        throw CloudError(CloudErrorCode::internalError);
    }
    const auto privateKey
        = CloudPgKeys::openPrivateKey(role, m_password, stored.bytes(0, 0), stored.int4(0, 1), stored.bytes(0, 2));
    // A key that opens must also belong to the public key on record, because others wrap zone keys
    // for that one. With a mismatched pair those zone keys would not unwrap.
    if (!privateKey || Crypto::p256PublicKey(*privateKey) != publicKey) {
        throw householdRefusal(HouseholdRefusal::keyNotOpened);
    }
    m_role = role;
    m_recordName = recordName;
    m_privateKey = *privateKey;
    m_publicKey = publicKey;
}

// Works on a connection of its own, signed in with the code as password, and touches no open
// store. The new password itself is not sent: the server gets its verifier and the private key
// sealed under it.
void CloudPgStore::join(
    const QByteArray& conninfo, const QByteArray& code, const QByteArray& password, int scramIterations)
{
    if (password.isEmpty()) {
        throw CloudError(CloudErrorCode::invalidArguments);
    }
    if (password.contains('\0')) {
        throw householdRefusal(HouseholdRefusal::nulInText);
    }
    PgConnection db(conninfo, code);
    QString role;
    try {
        // The role's name is needed before the keys are made, since it enters their derivation. A
        // rejected password at this first statement is reported as a refused code; other errors
        // pass unchanged.
        role = db.exec("SELECT current_user::text").text(0, 0);
    } catch (const CloudError& error) {
        // A used or expired code no longer signs in: the server says no more than that.
        if (isRefusal(error, HouseholdRefusal::passwordRejected)) {
            throw householdRefusal(HouseholdRefusal::joinCodeRefused);
        }
        throw;
    }
    const CloudPgKeys::MemberKeys keys = CloudPgKeys::makeMemberKeys(role, password);
    // One statement replaces the code and stores the keys, so a failure leaves the code in force
    // and the member can try again with fresh keys. The parameters follow qlt.join: verifier,
    // public key, salt, iterations, wrapped key.
    db.exec("SELECT qlt.join($1, $2, $3, $4, $5)",
        {QString::fromLatin1(CloudPgKeys::scramVerifier(password, scramIterations)), keys.publicKey, keys.salt,
            keys.iterations, keys.wrappedPrivateKey});
}

// Changes what signs in and what opens the private key together. The key pair stays the same, so
// the zone keys wrapped for it need no change.
void CloudPgStore::changePassword(const QByteArray& newPassword)
{
    if (newPassword.isEmpty()) {
        throw CloudError(CloudErrorCode::invalidArguments);
    }
    if (newPassword.contains('\0')) {
        throw householdRefusal(HouseholdRefusal::nulInText);
    }
    // Opens the private key with the old password; it has to be in memory before it can be sealed
    // under the new one.
    userRecordName();
    const CloudPgKeys::MemberKeys keys = CloudPgKeys::sealMemberKeys(m_role, newPassword, m_privateKey, m_publicKey);
    const QByteArray verifier = CloudPgKeys::scramVerifier(newPassword);
    PgTransaction transaction(m_db);
    // ALTER ROLE takes no bound parameters, hence the quoted literal. PostgreSQL stores a text in
    // the form of a SCRAM verifier as it is, without hashing it again.
    m_db.script(QByteArray("ALTER ROLE CURRENT_USER PASSWORD " + m_db.literal(verifier)).constData());
    // False means that no member row with a public key was updated. The throw comes before the
    // commit, since a new password with the key still sealed under the old one would sign in but
    // open nothing.
    if (!m_db.exec("SELECT qlt.reseal_my_key($1, $2, $3)", {keys.salt, keys.iterations, keys.wrappedPrivateKey})
             .boolean(0, 0)) {
        throw CloudError(CloudErrorCode::internalError);
    }
    transaction.commit();
    // Until the commit has succeeded the old password is the valid one, so both copies change
    // after it.
    m_password = newPassword;
    m_db.setPassword(newPassword);
}

// Takes the owner's record name, not the alias an owner sees for their own zones. Owner and
// participants so arrive at the same context, without which a key wrapped by one would not unwrap
// for the other.
QByteArray CloudPgStore::zoneContext(const QString& ownerRecord, const QString& zone) const
{
    return joined({ownerRecord, zone});
}

// Needs the private key open. The caller's keyGen decides whether the cached key still counts:
// with generation 1 cached and 2 asked for, the key is fetched, unwrapped and put in place of the
// old one.
QByteArray CloudPgStore::zoneKey(const ZoneRef& zone)
{
    // A key of an older generation is one the owner replaced: its successor is fetched.
    if (auto known = m_zoneKeys.find(zone.id); known != m_zoneKeys.end() && known->second.first == zone.keyGen) {
        return known->second.second;
    }
    // An owner may read the rows of the other holders too, so the member has to be named here and
    // not left to the row policy.
    PgResult found
        = m_db.exec("SELECT wrapped FROM qlt.zone_keys WHERE zone_id = $1 AND member = current_user", {zone.id});
    if (found.rows() != 1) {
        throw CloudError(CloudErrorCode::internalError);
    }
    const auto key = CloudPgKeys::unwrapZoneKey(
        found.bytes(0, 0), m_privateKey, m_publicKey, zoneContext(zone.ownerRecord, zone.zone));
    if (!key) {
        throw CloudError(CloudErrorCode::internalError);
    }
    m_zoneKeys[zone.id] = {zone.keyGen, *key};
    return *key;
}

// The names of owner, zone, record and field are sealed in front of the value. A sealed value
// copied to another field or record still decrypts under the zone key, but openWith finds the
// wrong names in it.
std::optional<QByteArray> CloudPgStore::sealWith(
    const QByteArray& zoneKey, const ZoneRef& zone, const QString& record, const QString& key, const QByteArray& plain)
{
    return Crypto::sealGcm(zoneKey, joined({zone.ownerRecord, zone.zone, record, key}) + plain);
}

std::optional<QByteArray> CloudPgStore::openWith(
    const QByteArray& zoneKey, const ZoneRef& zone, const QString& record, const QString& key, const QByteArray& box)
{
    const auto plain = Crypto::openGcm(zoneKey, box);
    const QByteArray context = joined({zone.ownerRecord, zone.zone, record, key});
    // The size has to exceed the context by at least one byte, which is the kind that seal() puts
    // before the data. Empty data therefore still passes, and unseal() can read its first byte.
    if (!plain || plain->size() <= context.size() || !plain->startsWith(context)) {
        return std::nullopt;
    }
    return plain->mid(context.size());
}

// The kind travels inside the sealed box as one byte, so it has to fit a char; 0 to 127 comes back
// unchanged whether char is signed or not.
QByteArray CloudPgStore::seal(
    const ZoneRef& zone, const QString& record, const QString& key, int kind, const QByteArray& data)
{
    auto box = sealWith(zoneKey(zone), zone, record, key, char(kind) + data);
    if (!box) {
        throw CloudError(CloudErrorCode::internalError);
    }
    return *box;
}

// Gives the kind from inside the box together with the data. readRecords compares it with the kind
// column, which the server holds in the clear.
std::pair<int, QByteArray> CloudPgStore::unseal(
    const ZoneRef& zone, const QString& record, const QString& key, const QByteArray& box)
{
    const auto plain = openWith(zoneKey(zone), zone, record, key, box);
    if (!plain) {
        throw CloudError(CloudErrorCode::internalError);
    }
    return {int(plain->at(0)), plain->mid(1)};
}

// Finds a zone the member may see in this scope. ownerRecord is the owner's real record name, used
// for keys and sealing; reportedOwner is what callers see, the default alias for the member's own
// zones. A zone of someone else that was not accepted gives zoneNotFound, just as an unknown one
// does.
CloudPgStore::ZoneRef CloudPgStore::resolveZone(Scope scope, const CloudZoneID& zoneID)
{
    const QString self = userRecordName();
    ZoneRef ref;
    ref.zone = zoneID.zoneName;
    if (scope == Scope::privateScope) {
        // The owner may be given as the alias or as the member's own record name; any other name
        // belongs to the shared scope.
        if (zoneID.ownerName != CloudZoneID::defaultOwnerName && zoneID.ownerName != self) {
            throw CloudError(CloudErrorCode::zoneNotFound);
        }
        PgResult found = m_db.exec(
            "SELECT id, key_gen FROM qlt.zones WHERE owner = current_user AND name = $1", {zoneID.zoneName});
        if (found.rows() != 1) {
            throw CloudError(CloudErrorCode::zoneNotFound);
        }
        ref.id = found.int8(0, 0);
        ref.keyGen = found.int4(0, 1);
        ref.ownerRecord = self;
        ref.reportedOwner = CloudZoneID::defaultOwnerName;
        ref.writable = true;
        return ref;
    }
    // Shared database: zones of others whose share this member accepted.
    PgResult found
        = m_db.exec("SELECT z.id, p.permission, z.key_gen FROM qlt.zones z JOIN qlt.members m ON m.role = z.owner"
                    " JOIN qlt.participants p ON p.zone_id = z.id AND p.member = current_user AND p.accepted"
                    " WHERE m.record_name = $1 AND z.name = $2 AND z.owner <> current_user",
            {zoneID.ownerName, zoneID.zoneName});
    if (found.rows() != 1) {
        throw CloudError(CloudErrorCode::zoneNotFound);
    }
    ref.id = found.int8(0, 0);
    ref.ownerRecord = zoneID.ownerName;
    ref.reportedOwner = zoneID.ownerName;
    // The column holds the enum's number, as shareZone wrote it.
    ref.writable = found.int4(0, 1) == int(Permission::readWrite);
    ref.keyGen = found.int4(0, 2);
    return ref;
}

// The names given out can be passed back to resolveZone in the same scope: own zones carry the
// default owner, others the owner's record name. Invitations not yet accepted do not appear.
std::vector<CloudZoneID> CloudPgStore::zones(Scope scope)
{
    userRecordName();
    std::vector<CloudZoneID> result;
    if (scope == Scope::privateScope) {
        PgResult rows = m_db.exec("SELECT name FROM qlt.zones WHERE owner = current_user ORDER BY id");
        for (int row = 0; row < rows.rows(); ++row) {
            result.push_back({rows.text(row, 0), CloudZoneID::defaultOwnerName});
        }
    } else {
        PgResult rows
            = m_db.exec("SELECT z.name, m.record_name FROM qlt.zones z"
                        " JOIN qlt.participants p ON p.zone_id = z.id AND p.member = current_user AND p.accepted"
                        " JOIN qlt.members m ON m.role = z.owner WHERE z.owner <> current_user ORDER BY z.id");
        for (int row = 0; row < rows.rows(); ++row) {
            result.push_back({rows.text(row, 0), rows.text(row, 1)});
        }
    }
    return result;
}

// May be repeated: an existing zone is reported like a new one, and its key stays. A zone and its
// first key are committed together, so no zone is left that cannot seal.
CloudZoneID CloudPgStore::saveZone(Scope scope, const CloudZoneID& zoneID)
{
    CloudRecordRules::checkZoneToMake(userRecordName(), scope, zoneID);
    PgTransaction transaction(m_db);
    // Nothing when the member has the zone already.
    PgResult made = m_db.exec("SELECT qlt.make_zone($1, false)", {zoneID.zoneName});
    if (!made.isNull(0, 0)) {
        keepZoneKey(made.int8(0, 0), zoneID.zoneName);
    }
    transaction.commit();
    return {zoneID.zoneName, CloudZoneID::defaultOwnerName};
}

// Makes a zone together with its first records, or nothing. saveZone accepts a zone that exists;
// here the name must be new to the whole household.
CloudZoneID CloudPgStore::createZone(Scope scope, const CloudZoneID& zoneID, const std::vector<CloudRecord>& records,
    const std::map<QString, CloudError>& recordFaults)
{
    CloudRecordRules::checkZoneToMake(userRecordName(), scope, zoneID);
    CloudRecordRules::checkRecordsInZone(zoneID, records);
    PgTransaction transaction(m_db);
    // Nothing when any member has a zone of that name; the server decides, under its lock of the name.
    PgResult made = m_db.exec("SELECT qlt.make_zone($1, true)", {zoneID.zoneName});
    if (made.isNull(0, 0)) {
        throw CloudError(CloudErrorCode::constraintViolation);
    }
    // The key has to be stored before the records are written, because sealing their fields reads
    // it back through zoneKey().
    keepZoneKey(made.int8(0, 0), zoneID.zoneName);
    const CloudModifyResult result
        = write(scope, records, {}, CloudDatabase::SavePolicy::ifServerRecordUnchanged, true, recordFaults);
    // Failures of single records are reported in the result. Raised here, before the commit, they
    // undo the zone as well.
    CloudRecordRules::throwFirstFailure(result);
    transaction.commit();
    return {zoneID.zoneName, CloudZoneID::defaultOwnerName};
}

void CloudPgStore::keepZoneKey(qint64 zoneId, const QString& zoneName)
{
    // Wrapped for its owner; nobody else holds it until the zone is shared.
    const QByteArray key = Crypto::randomBytes(32);
    // Uses m_publicKey and m_recordName, so the keys must be open. The new key is not cached here;
    // zoneKey() unwraps the stored copy when it is first wanted.
    m_db.exec("INSERT INTO qlt.zone_keys(zone_id, member, wrapped) VALUES ($1, current_user, $2)",
        {zoneId, CloudPgKeys::wrapZoneKey(key, m_publicKey, zoneContext(m_recordName, zoneName))});
}

// Builds the share from its tables, since the record named for it holds no fields. Without a token
// the zone is not shared and the result is empty.
std::optional<CloudShare> CloudPgStore::loadShare(const ZoneRef& zone)
{
    PgResult token = m_db.exec("SELECT token FROM qlt.shares WHERE zone_id = $1", {zone.id});
    if (token.rows() != 1) {
        return std::nullopt;
    }
    CloudShare share;
    share.recordID = {CloudShare::recordName, {zone.zone, zone.reportedOwner}};
    share.url = shareUrlPrefix + token.text(0, 0);
    // The owner has no row in qlt.participants and is put first by hand, with full rights.
    share.participants.push_back({zone.ownerRecord, CloudShareParticipant::Role::owner, Permission::readWrite,
        CloudShareParticipant::AcceptanceStatus::accepted});
    PgResult people = m_db.exec("SELECT m.record_name, p.permission, p.accepted FROM qlt.participants p"
                                " JOIN qlt.members m ON m.role = p.member WHERE p.zone_id = $1 ORDER BY p.invited",
        {zone.id});
    for (int row = 0; row < people.rows(); ++row) {
        share.participants.push_back({people.text(row, 0), CloudShareParticipant::Role::privateUser,
            people.int4(row, 1) == int(Permission::readWrite) ? Permission::readWrite : Permission::readOnly,
            people.boolean(row, 2) ? CloudShareParticipant::AcceptanceStatus::accepted
                                   : CloudShareParticipant::AcceptanceStatus::pending});
    }
    return share;
}

// The caller's first parameter has to be the zone's id, because the join to the fields uses $1
// too. A LIMIT in `sql` counts records, not fields, as it applies inside the WITH. A record with
// three fields comes as three rows, one without fields as a single row with a NULL key.
std::vector<CloudPgStore::Row> CloudPgStore::readRecords(const ZoneRef& zone, const char* sql,
    const std::vector<PgParam>& params, const std::optional<QStringList>& desiredKeys)
{
    // `sql` selects seq, name, type and deleted of the records wanted, in order; their fields come
    // along in the same statement.
    const QByteArray statement = QByteArray("WITH r AS (") + sql
        + ") SELECT r.seq, r.name, r.type, r.deleted, f.key, f.encrypted, f.kind, f.value FROM r"
          " LEFT JOIN qlt.fields f ON f.zone_id = $1 AND f.record = r.name ORDER BY r.seq, r.name, f.key";
    PgResult rows = m_db.exec(statement.constData(), params);
    std::vector<Row> result;
    for (int i = 0; i < rows.rows(); ++i) {
        const QString name = rows.text(i, 1);
        // The ordering keeps the rows of a record together and names are unique in a zone, so a
        // changed name starts the next record.
        if (result.empty() || result.back().name != name) {
            Row row;
            row.seq = rows.int8(i, 0);
            row.name = name;
            row.type = rows.text(i, 2);
            row.deleted = rows.boolean(i, 3);
            row.record.recordType = row.type;
            row.record.recordID = {name, {zone.zone, zone.reportedOwner}};
            row.record.recordChangeTag = CloudRecordRules::changeTag(row.seq);
            if (row.type == CloudShare::recordType && !row.deleted) {
                row.record.share = loadShare(zone);
            }
            result.push_back(std::move(row));
        }
        Row& row = result.back();
        // A NULL key comes from a record without fields. Once a value has failed, the record's
        // other fields are passed over.
        if (rows.isNull(i, 4) || row.error) {
            continue;
        }
        const QString key = rows.text(i, 4);
        // Tested before anything is opened, so a broken value in a field nobody asked for does not
        // fail the record. No list means every field; an empty list means none.
        if (desiredKeys && !desiredKeys->contains(key)) {
            continue;
        }
        const bool encrypted = rows.boolean(i, 5);
        const int kind = rows.int4(i, 6);
        QByteArray data = rows.bytes(i, 7);
        try {
            if (encrypted) {
                auto opened = unseal(zone, name, key, data);
                // The column is in the clear and could differ from what was sealed. The sealed
                // kind is the writer's, so a mismatch counts as a value that does not open.
                if (opened.first != kind) {
                    throw CloudError(CloudErrorCode::internalError);
                }
                data = std::move(opened.second);
            }
        } catch (const PgError&) {
            // Opening a value may query the zone's key. A database error there ends the read as a
            // whole; PgError is itself a CloudError, so this handler has to stand before the more
            // general one.
            throw;
        } catch (const CloudError& error) {
            // A value that does not open fails its record, not the whole read.
            row.error = error;
            continue;
        }
        (encrypted ? row.record.encryptedValues : row.record.fields)[key]
            = CloudRecordRules::storedValue(kind, data, m_assets);
    }
    return result;
}

// Zone and record are read in one snapshot, so the rights found belong to the record read. A
// deleted record counts as unknown, and a value that does not open is thrown, as there is no other
// record to go on with.
CloudRecord CloudPgStore::fetchRecord(Scope scope, const CloudRecordID& recordID)
{
    PgTransaction transaction(m_db, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    const ZoneRef zone = resolveZone(scope, recordID.zoneID);
    std::vector<Row> rows = readRecords(zone,
        "SELECT seq, name, type, deleted FROM qlt.records WHERE zone_id = $1 AND name = $2 AND NOT deleted",
        {zone.id, recordID.recordName}, std::nullopt);
    transaction.commit();
    if (rows.size() != 1) {
        throw CloudError(CloudErrorCode::unknownItem);
    }
    if (rows[0].error) {
        throw *rows[0].error;
    }
    return std::move(rows[0].record);
}

CloudZoneChanges CloudPgStore::zoneChanges(Scope scope, const CloudZoneID& zoneID, const QByteArray& changeToken,
    const std::optional<QStringList>& desiredKeys, int batchSize)
{
    // One snapshot for the batch and the zone's last change number. A writer holds its zone's row
    // until it commits and numbers its changes after every committed one, so a snapshot never sees
    // a number above one it misses: reading on from the token sees every change once.
    PgTransaction transaction(m_db, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    const ZoneRef zone = resolveZone(scope, zoneID);
    qint64 since = 0;
    if (!changeToken.isEmpty()) {
        const QList<QByteArray> parts = changeToken.split('\0');
        bool ok = false;
        // The zone id is compared too, since change numbers of one zone mean nothing in another. A
        // token that does not fit is reported as expired, which tells the caller to start again
        // with an empty one.
        if (parts.size() == 3 && parts[0] == "pg1" && parts[1] == QByteArray::number(zone.id)) {
            since = parts[2].toLongLong(&ok);
        }
        if (!ok || since < 0) {
            throw CloudError(CloudErrorCode::changeTokenExpired);
        }
    }
    const int limit = std::max(1, batchSize);
    // One record more than the limit is asked for, to learn whether more follow: a batch of 100
    // reads up to 101. The sum is made in 64 bits, so the largest int does not overflow. A first
    // read leaves out deletions, as its reader has nothing to delete.
    std::vector<Row> rows = readRecords(zone,
        "SELECT seq, name, type, deleted FROM qlt.records WHERE zone_id = $1 AND seq > $2"
        " AND (NOT deleted OR $3) ORDER BY seq LIMIT $4",
        {zone.id, since, !changeToken.isEmpty(), qint64(limit) + 1}, desiredKeys);

    CloudZoneChanges changes;
    qint64 last = since;
    for (Row& row : rows) {
        // The extra record ends the loop before `last` moves, so the next batch begins with it.
        if (int(changes.modificationResults.size() + changes.deletions.size()) == limit) {
            changes.moreComing = true;
            break;
        }
        // Moves on for deletions and unreadable records too. A record that does not open is
        // reported once with its error and comes again when it next changes.
        last = row.seq;
        if (row.deleted) {
            changes.deletions.push_back(row.record.recordID);
            continue;
        }
        CloudRecordResult result {row.record.recordID, std::nullopt, row.error};
        if (!row.error) {
            result.record = std::move(row.record);
        }
        changes.modificationResults.push_back(std::move(result));
    }
    if (!changes.moreComing) {
        // Carries the token past deletions a first read left out. With live records up to 5 and a
        // tombstone at 6 the token says 6, so the next read does not report a deletion of
        // something the reader never had.
        PgResult max = m_db.exec("SELECT coalesce(max(seq), 0) FROM qlt.records WHERE zone_id = $1", {zone.id});
        last = std::max(last, max.int8(0, 0));
    }
    transaction.commit();
    changes.changeToken = tokenOf(zone.id, last);
    return changes;
}

CloudModifyResult CloudPgStore::modify(Scope scope, const std::vector<CloudRecord>& saving,
    const std::vector<CloudRecordID>& deleting, CloudDatabase::SavePolicy savePolicy, bool atomically,
    const std::map<QString, CloudError>& recordFaults)
{
    userRecordName();
    PgTransaction transaction(m_db);
    CloudModifyResult result
        = write(scope, saving, CloudRecordRules::unconditional(deleting), savePolicy, atomically, recordFaults);
    // A commit whose answer is lost is reported as a failure (code 4); the caller's retry writes
    // the same records again, so nothing is lost or doubled.
    transaction.commit();
    return result;
}

// Deletes without saving, under the policy that compares the server's record; otherwise it runs as
// modify() does.
CloudModifyResult CloudPgStore::deleteIfUnchanged(Scope scope, const std::vector<CloudConditionalDelete>& deleting,
    bool atomically, const std::map<QString, CloudError>& recordFaults)
{
    userRecordName();
    PgTransaction transaction(m_db);
    CloudModifyResult result = write(scope, {}, CloudRecordRules::conditional(deleting),
        CloudDatabase::SavePolicy::ifServerRecordUnchanged, atomically, recordFaults);
    transaction.commit();
    return result;
}

// The household server's reads and writes of a modify operation, inside the caller's transaction.
// Each zone's row is locked when the zone is first looked up: the lock orders the zone's writers,
// so change numbers commit in order.
class CloudPgStore::Writer final : public CloudRecordRules::RecordWriter
{
public:
    // Lives for one write. The store's connection must already be in a transaction, as the row
    // locks last until its end.
    Writer(CloudPgStore& store, Scope scope)
        : m_store(store)
        , m_scope(scope)
    { }

    // Gives an index into m_zones that the other calls take. It sets the zone's counter from the
    // table, so it has to come before the zone's first save or removal.
    int writableZone(const CloudZoneID& zoneID) override
    {
        ZoneRef zone = m_store.resolveZone(m_scope, zoneID);
        if (!zone.writable) {
            throw CloudError(CloudErrorCode::permissionFailure);
        }
        PgResult locked = m_store.m_db.exec("SELECT seq, key_gen FROM qlt.zones WHERE id = $1 FOR UPDATE", {zone.id});
        // Row-level security applies the write policy to FOR UPDATE, so a right lost since
        // resolveZone shows as no row.
        if (locked.rows() != 1) {
            throw CloudError(CloudErrorCode::permissionFailure);
        }
        m_counters[zone.id] = locked.int8(0, 0);
        // Read under the lock: a key replaced before it is not used to seal.
        zone.keyGen = locked.int4(0, 1);
        m_zones.push_back(std::move(zone));
        return int(m_zones.size()) - 1;
    }

    // Gives the record's type and change number; a tombstone counts as no record. With `lock` the
    // row is held until the transaction ends, so the number compared is still the current one when
    // the record is written.
    std::optional<std::pair<QString, qint64>> serverRecord(int zone, const QString& name, bool lock) override
    {
        PgResult found = m_store.m_db.exec(lock ? "SELECT type, seq FROM qlt.records"
                                                  " WHERE zone_id = $1 AND name = $2 AND NOT deleted FOR UPDATE"
                                                : "SELECT type, seq FROM qlt.records"
                                                  " WHERE zone_id = $1 AND name = $2 AND NOT deleted",
            {m_zones[zone].id, name});
        if (found.rows() != 1) {
            return std::nullopt;
        }
        return std::pair {found.text(0, 0), found.int8(0, 1)};
    }

    // Replaces the record whole: stored fields not in `fields` are gone afterwards, so the caller
    // passes the complete set. The record goes in before its fields, which refer to it by foreign
    // key.
    qint64 save(
        int zoneIndex, const CloudRecord& record, const std::vector<CloudRecordRules::StoredField>& fields) override
    {
        const ZoneRef& zone = m_zones[zoneIndex];
        const QString& name = record.recordID.recordName;
        PgConnection& db = m_store.m_db;
        const qint64 seq = ++m_counters[zone.id];
        // A name that was deleted is taken up again: its tombstone becomes a live record with a
        // new number.
        db.exec("INSERT INTO qlt.records(zone_id, name, type, seq) VALUES ($1, $2, $3, $4)"
                " ON CONFLICT (zone_id, name) DO UPDATE SET type = excluded.type, seq = excluded.seq,"
                " deleted = false",
            {zone.id, name, record.recordType, seq});
        db.exec("DELETE FROM qlt.fields WHERE zone_id = $1 AND record = $2", {zone.id, name});
        // VALUES with no rows is not valid SQL, so a record without fields ends here.
        if (!fields.empty()) {
            // One statement for all fields of the record.
            QByteArray sql = "INSERT INTO qlt.fields(zone_id, record, key, encrypted, kind, value) VALUES ";
            std::vector<PgParam> params {zone.id, name};
            for (const CloudRecordRules::StoredField& field : fields) {
                // Zone and record are $1 and $2 for each row. The first field starts at base 2 and
                // uses $3 to $6, the second at base 6 and uses $7 to $10; a base above 2 so means
                // that a comma is due.
                const int base = int(params.size());
                if (base > 2) {
                    sql += ", ";
                }
                sql += QStringLiteral("($1, $2, $%1, $%2, $%3, $%4)")
                           .arg(base + 1)
                           .arg(base + 2)
                           .arg(base + 3)
                           .arg(base + 4)
                           .toLatin1();
                params.emplace_back(field.key);
                params.emplace_back(field.encrypted);
                params.emplace_back(field.kind);
                params.emplace_back(
                    field.encrypted ? m_store.seal(zone, name, field.key, field.kind, field.data) : field.data);
            }
            db.exec(sql.constData(), params);
        }
        return seq;
    }

    // The values go, and the row stays as a tombstone with a number of its own, which brings the
    // deletion to readers who hold an older token.
    void remove(int zoneIndex, const QString& name) override
    {
        const qint64 zone = m_zones[zoneIndex].id;
        const qint64 seq = ++m_counters[zone];
        m_store.m_db.exec("DELETE FROM qlt.fields WHERE zone_id = $1 AND record = $2", {zone, name});
        m_store.m_db.exec(
            "UPDATE qlt.records SET deleted = true, seq = $3 WHERE zone_id = $1 AND name = $2", {zone, name, seq});
    }

    // Each zone's counter is stored before the commit.
    void finish() override
    {
        for (const auto& [zone, seq] : m_counters) {
            // The row has been locked since the counter was read, so a plain value overwrites no
            // other writer's number. A zone read at 41 with two saves is stored as 43.
            m_store.m_db.exec("UPDATE qlt.zones SET seq = $2 WHERE id = $1", {zone, seq});
        }
    }

    CloudZoneID reportedZone(int zone) const override { return {m_zones[zone].zone, m_zones[zone].reportedOwner}; }

    // After a failed statement PostgreSQL refuses the rest of the transaction, so a database error
    // cannot be kept to one record.
    bool failsWhole(const CloudError& error) const override { return dynamic_cast<const PgError*>(&error) != nullptr; }

private:
    CloudPgStore& m_store;
    Scope m_scope;
    std::vector<ZoneRef> m_zones;
    // By zone id: the last change number taken.
    std::map<qint64, qint64> m_counters;
};

CloudModifyResult CloudPgStore::write(Scope scope, const std::vector<CloudRecord>& saving,
    const std::vector<CloudRecordRules::Deletion>& deleting, CloudDatabase::SavePolicy savePolicy, bool atomically,
    const std::map<QString, CloudError>& recordFaults)
{
    Writer writer(*this, scope);
    return CloudRecordRules::write(writer, saving, deleting, savePolicy, atomically, recordFaults);
}

// Invites a member, or changes the permission of one already invited, and gives the share's URL.
// The participant gets a wrapped key at once, but the policies show them no records until they
// accept.
QString CloudPgStore::shareZone(const QString& zoneName, const QString& participant, Permission permission)
{
    const QString self = userRecordName();
    PgTransaction transaction(m_db);
    // The lock puts this call in line with the zone's writers, as it takes a change number and
    // must wrap the current key.
    PgResult zone = m_db.exec(
        "SELECT id, seq, key_gen FROM qlt.zones WHERE owner = current_user AND name = $1 FOR UPDATE", {zoneName});
    if (zone.rows() != 1) {
        throw CloudError(CloudErrorCode::zoneNotFound);
    }
    const qint64 zoneId = zone.int8(0, 0);
    PgResult member = m_db.exec(
        "SELECT role::text, public_key FROM qlt.members WHERE role::text = $1 OR record_name = $1", {participant});
    // The name may be a role or a record name. Two matches are refused like none, so that the key
    // does not go to a doubtful recipient.
    if (member.rows() != 1) {
        throw CloudError(CloudErrorCode::unknownItem);
    }
    const QString role = member.text(0, 0);
    if (role == m_role) {
        throw CloudError(CloudErrorCode::invalidArguments);
    }
    // A member who never signed in has no public key yet to wrap the zone's key for.
    if (member.isNull(0, 1)) {
        throw CloudError(CloudErrorCode::unknownItem);
    }
    const ZoneRef ref {zoneId, self, zoneName, CloudZoneID::defaultOwnerName, true, zone.int4(0, 2)};
    const QByteArray wrapped = CloudPgKeys::wrapZoneKey(zoneKey(ref), member.bytes(0, 1), zoneContext(self, zoneName));

    PgResult token = m_db.exec("SELECT token FROM qlt.shares WHERE zone_id = $1", {zoneId});
    QString url;
    // A zone keeps its token, so URLs handed out earlier stay valid for further participants.
    if (token.rows() == 1) {
        url = shareUrlPrefix + token.text(0, 0);
    } else {
        const QString fresh = QString::fromLatin1(Crypto::randomBytes(16).toHex());
        m_db.exec("INSERT INTO qlt.shares(zone_id, token) VALUES ($1, $2)", {zoneId, fresh});
        url = shareUrlPrefix + fresh;
    }
    // A repeated invitation changes the permission alone; acceptance and place in the order stay.
    m_db.exec("INSERT INTO qlt.participants(zone_id, member, permission) VALUES ($1, $2, $3)"
              " ON CONFLICT (zone_id, member) DO UPDATE SET permission = excluded.permission",
        {zoneId, role, int(permission)});
    m_db.exec("INSERT INTO qlt.zone_keys(zone_id, member, wrapped) VALUES ($1, $2, $3)"
              " ON CONFLICT (zone_id, member) DO UPDATE SET wrapped = excluded.wrapped",
        {zoneId, role, wrapped});
    // The share is a record of its zone, so a change of it shows in the zone's changes.
    const qint64 seq = zone.int8(0, 1) + 1;
    m_db.exec("INSERT INTO qlt.records(zone_id, name, type, seq) VALUES ($1, $2, $3, $4)"
              " ON CONFLICT (zone_id, name) DO UPDATE SET seq = excluded.seq, deleted = false",
        {zoneId, CloudShare::recordName, CloudShare::recordType, seq});
    m_db.exec("UPDATE qlt.zones SET seq = $2 WHERE id = $1", {zoneId, seq});
    transaction.commit();
    return url;
}

// Removes a participant and replaces the zone's key in one transaction. The zone's row stays
// locked meanwhile, and Writer reads the key generation under the same lock, so no value sealed
// with the old key slips in between.
void CloudPgStore::unshareZone(const QString& zoneName, const QString& participant)
{
    const QString self = userRecordName();
    PgTransaction transaction(m_db);
    PgResult zone = m_db.exec(
        "SELECT id, key_gen FROM qlt.zones WHERE owner = current_user AND name = $1 FOR UPDATE", {zoneName});
    if (zone.rows() != 1) {
        throw CloudError(CloudErrorCode::zoneNotFound);
    }
    ZoneRef ref {zone.int8(0, 0), self, zoneName, CloudZoneID::defaultOwnerName, true, zone.int4(0, 1)};
    // Taken before the wrapped copies are overwritten below; afterwards the server has none of the
    // old key, and the stored values could not be opened.
    const QByteArray oldKey = zoneKey(ref);
    PgResult member
        = m_db.exec("SELECT role::text FROM qlt.members WHERE role::text = $1 OR record_name = $1", {participant});
    if (member.rows() != 1) {
        throw householdRefusal(HouseholdRefusal::notParticipant);
    }
    int nextGen = 0;
    try {
        nextGen = m_db.exec("SELECT qlt.unshare($1, $2)", {ref.id, member.text(0, 0)}).int4(0, 0);
    } catch (const CloudError& error) {
        if (error.code() == CloudErrorCode::unknownItem) {
            throw householdRefusal(HouseholdRefusal::notParticipant);
        }
        throw;
    }

    // The new key, for whoever still holds the zone's key: the owner and the remaining participants.
    const QByteArray newKey = Crypto::randomBytes(32);
    const QByteArray context = zoneContext(self, zoneName);
    // Read after qlt.unshare, which deleted the removed member's copy, so the new key is not
    // wrapped for them. Those invited but not yet accepted hold a copy too and get the new one.
    PgResult holders = m_db.exec("SELECT k.member::text, m.public_key FROM qlt.zone_keys k"
                                 " JOIN qlt.members m ON m.role = k.member WHERE k.zone_id = $1",
        {ref.id});
    for (int row = 0; row < holders.rows(); ++row) {
        m_db.exec("UPDATE qlt.zone_keys SET wrapped = $3 WHERE zone_id = $1 AND member = $2",
            {ref.id, holders.text(row, 0), CloudPgKeys::wrapZoneKey(newKey, holders.bytes(row, 1), context)});
    }
    // Every sealed value again under the new key: the zone never needs two keys. What the removed
    // member read before is theirs already; the new key keeps out what is written from now on.
    PgResult sealed = m_db.exec("SELECT record, key, value FROM qlt.fields WHERE zone_id = $1 AND encrypted", {ref.id});
    for (int row = 0; row < sealed.rows(); ++row) {
        const QString record = sealed.text(row, 0);
        const QString key = sealed.text(row, 1);
        // The opened text still begins with its kind byte and is sealed again as it is. A single
        // value that fails stops the change before the commit, and the old key stays in force.
        const auto plain = openWith(oldKey, ref, record, key, sealed.bytes(row, 2));
        const auto box = plain ? sealWith(newKey, ref, record, key, *plain) : std::nullopt;
        if (!box) {
            throw CloudError(CloudErrorCode::internalError);
        }
        // The record's change number stays, because its content is the same and readers have
        // nothing to fetch again.
        m_db.exec("UPDATE qlt.fields SET value = $4 WHERE zone_id = $1 AND record = $2 AND key = $3",
            {ref.id, record, key, *box});
    }
    transaction.commit();
    // Stored after the commit under the new generation, so the next zoneKey() call for it finds
    // the key here.
    m_zoneKeys[ref.id] = {nextGen, newKey};
}

// Looks at an invitation without accepting it. A URL with another prefix or no token is turned
// down before the server is asked.
CloudShareMetadata CloudPgStore::shareMetadata(const QString& url)
{
    userRecordName();
    if (!url.startsWith(shareUrlPrefix) || url.size() == shareUrlPrefix.size()) {
        throw CloudError(CloudErrorCode::unknownItem);
    }
    PgResult found
        = m_db.exec("SELECT owner_record, zone_name, is_owner, permission, accepted FROM qlt.share_metadata($1)",
            {url.mid(shareUrlPrefix.size())});
    if (found.rows() != 1) {
        throw CloudError(CloudErrorCode::unknownItem);
    }
    CloudShareMetadata metadata;
    metadata.url = url;
    metadata.ownerRecordName = found.text(0, 0);
    const bool owner = found.boolean(0, 2);
    // An owner who opens their own URL gets the default alias and so finds the zone in the private
    // scope; a participant gets the owner's record name, as the shared scope expects.
    metadata.shareRecordID
        = {CloudShare::recordName, {found.text(0, 1), owner ? CloudZoneID::defaultOwnerName : found.text(0, 0)}};
    metadata.participantRole = owner ? CloudShareParticipant::Role::owner : CloudShareParticipant::Role::privateUser;
    metadata.participantPermission
        = found.int4(0, 3) == int(Permission::readWrite) ? Permission::readWrite : Permission::readOnly;
    metadata.participantStatus = found.boolean(0, 4) ? CloudShareParticipant::AcceptanceStatus::accepted
                                                     : CloudShareParticipant::AcceptanceStatus::pending;
    return metadata;
}

CloudShare CloudPgStore::acceptShare(const QString& url)
{
    // Supplies the owner and zone names, which qlt.accept_share does not return, and fails for an
    // unknown token or an uninvited member before anything changes.
    const CloudShareMetadata metadata = shareMetadata(url);
    PgTransaction transaction(m_db);
    PgResult accepted = m_db.exec("SELECT qlt.accept_share($1)", {url.mid(shareUrlPrefix.size())});
    // Just what loadShare reads is filled in. Rights and key generation are not, so this reference
    // does not serve for sealing or writing.
    ZoneRef zone;
    zone.id = accepted.int8(0, 0);
    zone.ownerRecord = metadata.ownerRecordName;
    zone.zone = metadata.shareRecordID.zoneID.zoneName;
    zone.reportedOwner = metadata.shareRecordID.zoneID.ownerName;
    // The transaction sees its own acceptance, so the policies now let the member read the share,
    // and the list shows them as accepted.
    auto share = loadShare(zone);
    transaction.commit();
    if (!share) {
        throw CloudError(CloudErrorCode::unknownItem);
    }
    return *share;
}
