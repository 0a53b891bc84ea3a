#include "cloud/local/CloudLocalStore.h"

#include "cloud/CloudRecordRules.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/files/XdgFolders.h"
#include "platform/secrets/Crypto.h"
#include "platform/secrets/Keychain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>
#include <sqlite3.h>

namespace {

using Scope = CloudDatabase::Scope;
using Permission = CloudShareParticipant::Permission;

constexpr int kSchemaVersion = 1;
// Milliseconds: SQLite retries for up to 10 seconds on another connection's lock before it gives
// up with SQLITE_BUSY, which fail() turns into zoneBusy.
constexpr int kBusyTimeoutMs = 10000;

// A failure of the file itself: it fails the whole operation, never just one record.
class SqliteError : public CloudError
{
public:
    using CloudError::CloudError;
};

[[noreturn]] void fail(int rc)
{
    // The low byte of an extended result code is its primary code. SQLITE_BUSY_SNAPSHOT, for one,
    // is 517 = 2 * 256 + 5, and the mask leaves 5, SQLITE_BUSY.
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw SqliteError(CloudErrorCode::zoneBusy);
    case SQLITE_FULL:
        throw SqliteError(CloudErrorCode::quotaExceeded);
    default:
        throw SqliteError(CloudErrorCode::internalError);
    }
}

// Owns one prepared statement and turns SQLite's result codes into exceptions. Parameters count
// from 1 and columns from 0. Column values belong to the current row, so read them before the next
// step(). It cannot be copied, since two owners would finalize the same handle.
class Statement
{
public:
    Statement(sqlite3* db, const char* sql)
    {
        const int rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
        // The destructor does not run when the constructor throws, but SQLite sets the handle to
        // null on a failed prepare, so nothing is left to finalize.
        if (rc != SQLITE_OK) {
            fail(rc);
        }
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const QString& text)
    {
        // The UTF-8 copy dies at the end of this method, so SQLITE_TRANSIENT is needed to make
        // SQLite take its own copy.
        const QByteArray utf8 = text.toUtf8();
        check(sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(int index, const QByteArray& bytes)
    {
        // An empty array still gives a non-null pointer, so it is stored as an empty blob and not
        // as NULL, which the NOT NULL value column would refuse.
        check(sqlite3_bind_blob64(m_stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(int index, qint64 value)
    {
        check(sqlite3_bind_int64(m_stmt, index, value));
        return *this;
    }
    Statement& bind(int index, int value) { return bind(index, qint64(value)); }

    // True while there is a row.
    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc == SQLITE_DONE) {
            return false;
        }
        fail(rc);
    }
    // Steps to the end and ignores rows, so that the statement has finished its work when this
    // returns.
    void run()
    {
        while (step()) { }
    }
    void reset()
    {
        // The result is ignored because sqlite3_reset repeats the error of the last step, which
        // step() has already thrown. Clearing the bindings keeps a value of the previous run from
        // slipping into the next one.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }

    QString text(int column) const
    {
        // The text is asked for before its length: the first call may convert the value to UTF-8,
        // and the byte count must be that of the converted text.
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
    }
    QByteArray blob(int column) const
    {
        // SQLite returns a null pointer for a zero-length blob; with size 0, QByteArray makes an
        // empty array of it.
        const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
        return QByteArray(data, sqlite3_column_bytes(m_stmt, column));
    }
    qint64 integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

private:
    static void check(int rc)
    {
        if (rc != SQLITE_OK) {
            fail(rc);
        }
    }
    sqlite3_stmt* m_stmt = nullptr;
};

void exec(sqlite3* db, const char* sql)
{
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        fail(rc);
    }
}

// Rolls back unless committed. Immediate transactions take the write lock at once, so a
// read-change-write never works on a state another writer changes under it.
class Transaction
{
public:
    Transaction(sqlite3* db, bool immediate)
        : m_db(db)
    {
        // SQLite does not nest BEGIN, so a method that makes a Transaction must not be called
        // inside another one. With a plain BEGIN, the first read fixes the state that the later
        // reads of the transaction see.
        exec(m_db, immediate ? "BEGIN IMMEDIATE" : "BEGIN");
    }
    ~Transaction()
    {
        if (!m_done) {
            // Called directly and not through exec(), because a destructor that runs during an
            // exception must not throw another.
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    void commit()
    {
        // When COMMIT throws, m_done is still false, so the destructor rolls the transaction back.
        exec(m_db, "COMMIT");
        m_done = true;
    }

private:
    sqlite3* m_db;
    bool m_done = false;
};

// Names the place of a value in the file. The NUL after each part keeps the borders apart for
// names without NUL: "ab" and "c" give "ab\0c\0", while "a" and "bc" give "a\0bc\0". A change of
// this layout would make the values already sealed impossible to open.
QByteArray sealContext(const QString& owner, const QString& zone, const QString& record, const QString& key)
{
    QByteArray context;
    for (const QString& part : {owner, zone, record, key}) {
        context += part.toUtf8();
        context += '\0';
    }
    return context;
}

} // namespace

// Touches no file; the database is opened by the first call of db().
CloudLocalStore::CloudLocalStore(const QString& filePath, const QString& cacheFolder)
    : m_filePath(filePath)
    , m_assets(cacheFolder)
{ }

CloudLocalStore::~CloudLocalStore()
{
    if (m_db) {
        sqlite3_close_v2(m_db);
    }
}

QString CloudLocalStore::defaultFilePath()
{
    return XdgFolders::dataHome() + QStringLiteral("/qltpass/cloud/") + CloudContainer::defaultIdentifier
        + QStringLiteral(".sqlite");
}

QString CloudLocalStore::defaultCacheFolder()
{
    return XdgFolders::cacheHome() + QStringLiteral("/qltpass/cloud");
}

sqlite3* CloudLocalStore::db()
{
    // A failed open() leaves m_db null, so the next operation tries again from the start.
    if (!m_db) {
        open();
    }
    return m_db;
}

void CloudLocalStore::open()
{
    const QFileInfo info(m_filePath);
    QDir folder = info.absoluteDir();
    if (!folder.exists()) {
        if (!QDir().mkpath(folder.absolutePath())) {
            throw CloudError(CloudErrorCode::internalError);
        }
        // Only a folder made here gets mode 0700; one that was already there keeps its mode.
        QFile::setPermissions(folder.absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // A new file is made private before anything is written to it; its journal files take its mode.
    // (No descriptor of our own is opened on the file: closing it would drop the POSIX locks that
    // other connections of this process hold on it.)
    const QByteArray path = QFile::encodeName(info.absoluteFilePath());
    // Asked before the open, which itself creates a missing file. Afterwards a new file could not
    // be told from an old one, whose mode is left alone.
    const bool existed = info.exists();
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(
        path.constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a connection even when the open fails, and it has to be closed
        // all the same.
        sqlite3_close_v2(handle);
        fail(rc);
    }
    if (!existed && !QFile::setPermissions(info.absoluteFilePath(), QFile::ReadOwner | QFile::WriteOwner)) {
        sqlite3_close_v2(handle);
        throw CloudError(CloudErrorCode::internalError);
    }
    m_db = handle;
    try {
        // Set first, so that the BEGIN IMMEDIATE below can already wait for another connection's
        // lock.
        sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
        // In WAL mode, readers go on while another connection writes. With synchronous=NORMAL a
        // power cut may lose the last commits, but it does not damage the file.
        exec(m_db, "PRAGMA journal_mode=WAL");
        exec(m_db, "PRAGMA synchronous=NORMAL");
        // Immediate, so that of two connections opening a new file the second waits, then finds
        // the schema row and does not insert its own.
        Transaction transaction(m_db, true);
        // Rows are keyed by the owner's record name, whoever wrote them. A deleted record leaves a
        // row in tombstones, and seq in both tables comes from the same counter, so changes and
        // deletions can be put in one order. The owner of a zone has no row in participants.
        exec(m_db,
            "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
            "CREATE TABLE IF NOT EXISTS accounts(record_name TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
            "CREATE TABLE IF NOT EXISTS zones(owner TEXT NOT NULL, name TEXT NOT NULL, PRIMARY KEY(owner, name));"
            "CREATE TABLE IF NOT EXISTS records(owner TEXT NOT NULL, zone TEXT NOT NULL, name TEXT NOT NULL,"
            " type TEXT NOT NULL, seq INTEGER NOT NULL, PRIMARY KEY(owner, zone, name));"
            "CREATE INDEX IF NOT EXISTS records_by_seq ON records(owner, zone, seq);"
            "CREATE TABLE IF NOT EXISTS fields(owner TEXT NOT NULL, zone TEXT NOT NULL, record TEXT NOT NULL,"
            " key TEXT NOT NULL, encrypted INTEGER NOT NULL, kind INTEGER NOT NULL, value BLOB NOT NULL,"
            " PRIMARY KEY(owner, zone, record, key));"
            "CREATE TABLE IF NOT EXISTS tombstones(owner TEXT NOT NULL, zone TEXT NOT NULL, name TEXT NOT NULL,"
            " seq INTEGER NOT NULL, PRIMARY KEY(owner, zone, name));"
            "CREATE TABLE IF NOT EXISTS shares(owner TEXT NOT NULL, zone TEXT NOT NULL, token TEXT NOT NULL UNIQUE,"
            " PRIMARY KEY(owner, zone));"
            "CREATE TABLE IF NOT EXISTS participants(owner TEXT NOT NULL, zone TEXT NOT NULL,"
            " account TEXT NOT NULL, permission INTEGER NOT NULL, accepted INTEGER NOT NULL,"
            " PRIMARY KEY(owner, zone, account));");
        Statement version(m_db, "SELECT value FROM meta WHERE key = 'schema'");
        if (version.step()) {
            // A file with a higher schema number is refused before its meta rows are changed; with
            // version 1 here, a stored 2 throws incompatibleVersion and the transaction rolls
            // back.
            if (version.text(0).toInt() > kSchemaVersion) {
                throw CloudError(CloudErrorCode::incompatibleVersion);
            }
        } else {
            // The counter starts at 0, so the first write gets 1 and a read from 0 sees every
            // record. 'file' is a random name of 32 hex digits that keychainAccount() uses to find
            // this file's key.
            Statement insert(m_db, "INSERT INTO meta(key, value) VALUES ('schema', ?1), ('seq', '0'), ('file', ?2)");
            insert.bind(1, QString::number(kSchemaVersion))
                .bind(2, QString::fromLatin1(Crypto::randomBytes(16).toHex()))
                .run();
        }
        transaction.commit();
    } catch (...) {
        // The statements and the transaction are already destroyed here, so the rollback ran on a
        // connection that was still open. Setting m_db to null keeps db() from handing out one
        // without its tables.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw;
    }
}

// Each database file has its own keychain entry, named by the random ID in its meta table.
// Profiles that open the same file therefore ask for the same key.
QString CloudLocalStore::keychainAccount()
{
    Statement select(db(), "SELECT value FROM meta WHERE key = 'file'");
    if (!select.step()) {
        throw CloudError(CloudErrorCode::internalError);
    }
    return QStringLiteral("cloud-values-") + select.text(0);
}

// Works without the database, so the container can call it on its own thread with the account name
// that the worker fetched.
QByteArray CloudLocalStore::valueKeyFrom(Keychain& keychain, const QString& account)
{
    auto found = keychain.find(account);
    if (found.status == Keychain::Status::notFound) {
        // Of two racing makers the second reads the first's key.
        const Keychain::Status added = keychain.add(account, Crypto::randomBytes(32));
        if (added != Keychain::Status::success && added != Keychain::Status::duplicateItem) {
            throw CloudError(CloudErrorCode::internalError);
        }
        found = keychain.find(account);
    }
    // A key of another length is refused and not replaced: with a new key, the values already in
    // the file could no longer be opened.
    if (found.status != Keychain::Status::success || found.data.size() != 32) {
        throw CloudError(CloudErrorCode::internalError);
    }
    return found.data;
}

QByteArray CloudLocalStore::valueKey() const
{
    // The key is empty until setValueKey() gets a real one. Operations that seal or open nothing
    // work without it; the others stop here.
    if (m_valueKey.size() != 32) {
        throw CloudError(CloudErrorCode::internalError);
    }
    return m_valueKey;
}

// Seals the value's place, its kind and its bytes together. For owner "_a", zone "Z", record "r"
// and key "k", the context takes 3 + 2 + 2 + 2 = 9 bytes, the kind is byte 9 and the data starts
// at byte 10. The kind has one byte, so it must fit in a char to come back unchanged.
QByteArray CloudLocalStore::seal(
    const ZoneRef& zone, const QString& record, const QString& key, int kind, const QByteArray& data)
{
    QByteArray plain = sealContext(zone.owner, zone.zone, record, key);
    plain += char(kind);
    plain += data;
    auto box = Crypto::sealGcm(valueKey(), plain);
    if (!box) {
        throw CloudError(CloudErrorCode::internalError);
    }
    return *box;
}

std::pair<int, QByteArray> CloudLocalStore::unseal(
    const ZoneRef& zone, const QString& record, const QString& key, const QByteArray& box)
{
    const auto plain = Crypto::openGcm(valueKey(), box);
    const QByteArray context = sealContext(zone.owner, zone.zone, record, key);
    // The text must be longer than the context, which guarantees the kind byte; empty data after
    // it is valid. A box moved to another record or key opens, but it fails the prefix test.
    if (!plain || plain->size() <= context.size() || !plain->startsWith(context)) {
        throw CloudError(CloudErrorCode::internalError);
    }
    return {int(plain->at(context.size())), plain->mid(context.size() + 1)};
}

// Call it inside the write transaction of the change that it numbers: the numbers then become
// visible in order, and a rollback takes the increment back too. The counter serves the whole
// file, so one zone sees gaps, such as 5 and 7 when another zone took 6.
qint64 CloudLocalStore::nextSeq()
{
    Statement update(db(), "UPDATE meta SET value = CAST(value AS INTEGER) + 1 WHERE key = 'seq' RETURNING value");
    if (!update.step()) {
        throw CloudError(CloudErrorCode::internalError);
    }
    return update.integer(0);
}

QString CloudLocalStore::accountRecordName(const QString& name)
{
    if (name.isEmpty()) {
        throw CloudError(CloudErrorCode::notAuthenticated);
    }
    if (auto cached = m_accountCache.find(name); cached != m_accountCache.end()) {
        return cached->second;
    }
    // The lookup and the insert share one write lock, so two processes that meet a new name cannot
    // both make a record name for it. This method begins its own transaction, so it must be called
    // outside any other.
    Transaction transaction(db(), true);
    Statement select(db(), "SELECT record_name FROM accounts WHERE name = ?1");
    select.bind(1, name);
    QString recordName;
    if (select.step()) {
        recordName = select.text(0);
    } else {
        recordName = QStringLiteral("_") + QString::fromLatin1(Crypto::randomBytes(16).toHex());
        Statement insert(db(), "INSERT INTO accounts(record_name, name) VALUES (?1, ?2)");
        insert.bind(1, recordName).bind(2, name).run();
    }
    transaction.commit();
    // Filled after the commit, so that a record name that was rolled back never stays in the
    // cache.
    m_accountCache[name] = recordName;
    return recordName;
}

std::vector<CloudLocalStore::Account> CloudLocalStore::accounts()
{
    std::vector<Account> result;
    Statement select(db(), "SELECT record_name, name FROM accounts ORDER BY rowid");
    while (select.step()) {
        result.push_back({select.text(0), select.text(1)});
    }
    return result;
}

std::optional<CloudLocalStore::Account> CloudLocalStore::findAccount(const QString& nameOrRecordName)
{
    // The comparison in ORDER BY yields 1 or 0, so a match by record name comes first. If one
    // account's name equals another's record name, the latter account is found.
    Statement select(db(),
        "SELECT record_name, name FROM accounts WHERE name = ?1 OR record_name = ?1 "
        "ORDER BY record_name = ?1 DESC LIMIT 1");
    select.bind(1, nameOrRecordName);
    if (!select.step()) {
        return std::nullopt;
    }
    return Account {select.text(0), select.text(1)};
}

// Maps the zone ID a caller uses to the owner under which the rows are stored, and keeps the owner
// name to report back. For account "_a", its own zone is stored under "_a" and reported with
// defaultOwnerName. A zone the account may not see gives zoneNotFound, just like one that does not
// exist.
CloudLocalStore::ZoneRef CloudLocalStore::resolveZone(const QString& self, Scope scope, const CloudZoneID& zoneID)
{
    ZoneRef ref;
    ref.zone = zoneID.zoneName;
    if (scope == Scope::privateScope) {
        if (zoneID.ownerName != CloudZoneID::defaultOwnerName && zoneID.ownerName != self) {
            throw CloudError(CloudErrorCode::zoneNotFound);
        }
        ref.owner = self;
        ref.reportedOwner = CloudZoneID::defaultOwnerName;
        ref.writable = true;
        Statement select(db(), "SELECT 1 FROM zones WHERE owner = ?1 AND name = ?2");
        select.bind(1, self).bind(2, zoneID.zoneName);
        if (!select.step()) {
            throw CloudError(CloudErrorCode::zoneNotFound);
        }
        return ref;
    }
    // Shared database: only zones of others whose share this account accepted.
    ref.owner = zoneID.ownerName;
    ref.reportedOwner = zoneID.ownerName;
    // The join asks for the zone's row as well as the invitation, and an invitation not yet
    // accepted does not count.
    Statement select(db(),
        "SELECT permission FROM participants p JOIN zones z ON z.owner = p.owner AND z.name = p.zone "
        "WHERE p.owner = ?1 AND p.zone = ?2 AND p.account = ?3 AND p.accepted = 1");
    select.bind(1, zoneID.ownerName).bind(2, zoneID.zoneName).bind(3, self);
    // An account's own zones are reached through the private scope and refused here, even when a
    // participants row should match.
    if (zoneID.ownerName == self || !select.step()) {
        throw CloudError(CloudErrorCode::zoneNotFound);
    }
    // A stored permission other than readWrite counts as read-only.
    ref.writable = select.integer(0) == int(Permission::readWrite);
    return ref;
}

std::vector<CloudZoneID> CloudLocalStore::zones(const QString& self, Scope scope)
{
    std::vector<CloudZoneID> result;
    if (scope == Scope::privateScope) {
        Statement select(db(), "SELECT name FROM zones WHERE owner = ?1 ORDER BY rowid");
        select.bind(1, self);
        while (select.step()) {
            result.push_back({select.text(0), CloudZoneID::defaultOwnerName});
        }
    } else {
        Statement select(db(),
            "SELECT z.owner, z.name FROM zones z JOIN participants p"
            " ON p.owner = z.owner AND p.zone = z.name"
            " WHERE p.account = ?1 AND p.accepted = 1 AND z.owner <> ?1 ORDER BY z.rowid");
        select.bind(1, self);
        while (select.step()) {
            // The columns come as owner and name, while CloudZoneID takes the name first.
            result.push_back({select.text(1), select.text(0)});
        }
    }
    return result;
}

std::vector<CloudLocalStore::Zone> CloudLocalStore::allZones(const QString& self)
{
    std::vector<Zone> result;
    // One read transaction, so the zone lists and the shares show the same state. zones() and
    // loadShare() begin none of their own and can run inside it.
    Transaction transaction(db(), false);
    for (Scope scope : {Scope::privateScope, Scope::sharedScope}) {
        for (const CloudZoneID& zoneID : zones(self, scope)) {
            Zone zone {scope, zoneID, std::nullopt};
            if (scope == Scope::privateScope) {
                // The rows are looked up under the account's record name, but the share's ID
                // carries the reported owner name. Zones of others are listed without their share.
                zone.share = loadShare(self, zoneID.zoneName, zoneID.ownerName);
            }
            result.push_back(zone);
        }
    }
    return result;
}

CloudZoneID CloudLocalStore::saveZone(const QString& self, Scope scope, const CloudZoneID& zoneID)
{
    CloudRecordRules::checkZoneToMake(self, scope, zoneID);
    Transaction transaction(db(), true);
    // Saving a zone that exists is no error: the insert is ignored and its records stay as they
    // are.
    Statement insert(db(), "INSERT OR IGNORE INTO zones(owner, name) VALUES (?1, ?2)");
    insert.bind(1, self).bind(2, zoneID.zoneName).run();
    transaction.commit();
    return {zoneID.zoneName, CloudZoneID::defaultOwnerName};
}

// Makes a zone with its first records, or nothing at all. Unlike saveZone(), it refuses a name
// that is already taken.
CloudZoneID CloudLocalStore::createZone(const QString& self, Scope scope, const CloudZoneID& zoneID,
    const std::vector<CloudRecord>& records, const std::map<QString, CloudError>& recordFaults)
{
    CloudRecordRules::checkZoneToMake(self, scope, zoneID);
    CloudRecordRules::checkRecordsInZone(zoneID, records);
    Transaction transaction(db(), true);
    // The owner is left out on purpose of the condition: a zone of that name under any account of
    // the file counts as taken.
    Statement taken(db(), "SELECT 1 FROM zones WHERE name = ?1");
    taken.bind(1, zoneID.zoneName);
    if (taken.step()) {
        throw CloudError(CloudErrorCode::constraintViolation);
    }
    Statement insert(db(), "INSERT INTO zones(owner, name) VALUES (?1, ?2)");
    insert.bind(1, self).bind(2, zoneID.zoneName).run();
    // Runs on the same connection and transaction, so resolveZone() already finds the zone
    // inserted above, though it is not committed yet.
    const CloudModifyResult result
        = write(self, scope, records, {}, CloudDatabase::SavePolicy::ifServerRecordUnchanged, true, recordFaults);
    // A failed record throws before the commit, so the new zone goes away together with the
    // records.
    CloudRecordRules::throwFirstFailure(result);
    transaction.commit();
    return {zoneID.zoneName, CloudZoneID::defaultOwnerName};
}

// Returns nothing for a zone that was never shared. `owner` finds the rows, while `reportedOwner`
// goes into the record ID alone; the participants are listed by their real record names.
std::optional<CloudShare> CloudLocalStore::loadShare(
    const QString& owner, const QString& zone, const QString& reportedOwner)
{
    Statement select(db(), "SELECT token FROM shares WHERE owner = ?1 AND zone = ?2");
    select.bind(1, owner).bind(2, zone);
    if (!select.step()) {
        return std::nullopt;
    }
    CloudShare share;
    share.recordID = {CloudShare::recordName, {zone, reportedOwner}};
    share.url = shareUrlPrefix + select.text(0);
    // The owner is added by hand, always first, because the participants table holds only the
    // invited accounts.
    share.participants.push_back({owner, CloudShareParticipant::Role::owner, Permission::readWrite,
        CloudShareParticipant::AcceptanceStatus::accepted});
    Statement people(db(),
        "SELECT account, permission, accepted FROM participants WHERE owner = ?1 AND zone = ?2"
        " ORDER BY rowid");
    people.bind(1, owner).bind(2, zone);
    while (people.step()) {
        share.participants.push_back({people.text(0), CloudShareParticipant::Role::privateUser,
            people.integer(1) == int(Permission::readWrite) ? Permission::readWrite : Permission::readOnly,
            people.integer(2) ? CloudShareParticipant::AcceptanceStatus::accepted
                              : CloudShareParticipant::AcceptanceStatus::pending});
    }
    return share;
}

CloudRecord CloudLocalStore::loadRecord(const ZoneRef& zone, const QString& name, const QString& type, qint64 seq,
    const std::optional<QStringList>& desiredKeys)
{
    CloudRecord record;
    record.recordType = type;
    record.recordID = {name, {zone.zone, zone.reportedOwner}};
    record.recordChangeTag = CloudRecordRules::changeTag(seq);
    if (type == CloudShare::recordType) {
        record.share = loadShare(zone.owner, zone.zone, zone.reportedOwner);
    }
    Statement select(db(),
        "SELECT key, encrypted, kind, value FROM fields"
        " WHERE owner = ?1 AND zone = ?2 AND record = ?3 ORDER BY key");
    select.bind(1, zone.owner).bind(2, zone.zone).bind(3, name);
    while (select.step()) {
        const QString key = select.text(0);
        // No list means all keys, and an empty list means none. A key left out is skipped before
        // it is opened, so a damaged value there does not fail the record.
        if (desiredKeys && !desiredKeys->contains(key)) {
            continue;
        }
        const bool encrypted = select.integer(1) != 0;
        int kind = int(select.integer(2));
        QByteArray data = select.blob(3);
        if (encrypted) {
            auto opened = unseal(zone, name, key, data);
            // The kind is stored beside the box and sealed inside it. If the two differ, the bytes
            // would be read as the wrong type, so the record fails.
            if (opened.first != kind) {
                throw CloudError(CloudErrorCode::internalError);
            }
            data = std::move(opened.second);
        }
        (encrypted ? record.encryptedValues : record.fields)[key] = CloudRecordRules::storedValue(kind, data, m_assets);
    }
    return record;
}

CloudRecord CloudLocalStore::fetchRecord(const QString& self, Scope scope, const CloudRecordID& recordID)
{
    // The record's row and its fields are read in separate statements; the transaction keeps a
    // write from changing the record between them.
    Transaction transaction(db(), false);
    const ZoneRef zone = resolveZone(self, scope, recordID.zoneID);
    Statement select(db(), "SELECT type, seq FROM records WHERE owner = ?1 AND zone = ?2 AND name = ?3");
    select.bind(1, zone.owner).bind(2, zone.zone).bind(3, recordID.recordName);
    if (!select.step()) {
        throw CloudError(CloudErrorCode::unknownItem);
    }
    return loadRecord(zone, recordID.recordName, select.text(0), select.integer(1), std::nullopt);
}

// Returns the records and deletions numbered above the token, in order of their sequence numbers.
// With a batch size of 2 and changes 3, 5 and 8, the first call gives 3 and 5, sets moreComing and
// returns a token of 5; the next call gives 8. A record changed several times appears once, at its
// latest number.
CloudZoneChanges CloudLocalStore::zoneChanges(const QString& self, Scope scope, const CloudZoneID& zoneID,
    const QByteArray& changeToken, const std::optional<QStringList>& desiredKeys, int batchSize)
{
    Transaction transaction(db(), false);
    const ZoneRef zone = resolveZone(self, scope, zoneID);

    // A token is "v1", the owner, the zone and the last sequence number seen, joined by NUL.
    qint64 since = 0;
    if (!changeToken.isEmpty()) {
        // The token must name this very owner and zone and end in a number that is not negative.
        // Anything else gives changeTokenExpired, where ignoring it would pass off a full read as
        // a list of changes.
        const QList<QByteArray> parts = changeToken.split('\0');
        bool ok = false;
        if (parts.size() == 4 && parts[0] == "v1" && parts[1] == zone.owner.toUtf8()
            && parts[2] == zone.zone.toUtf8()) {
            since = parts[3].toLongLong(&ok);
        }
        if (!ok || since < 0) {
            throw CloudError(CloudErrorCode::changeTokenExpired);
        }
    }
    // A batch size of zero or less becomes 1, so that each call still moves forward.
    const int limit = std::max(1, batchSize);

    // Without a token ?4 is 0 and tombstones are left out, since a first read has no earlier copy
    // to delete from. ORDER BY 1 sorts both halves together by seq.
    Statement select(db(),
        "SELECT seq, name, type, 0 FROM records WHERE owner = ?1 AND zone = ?2 AND seq > ?3"
        " UNION ALL"
        " SELECT seq, name, '', 1 FROM tombstones WHERE ?4 AND owner = ?1 AND zone = ?2 AND seq > ?3"
        " ORDER BY 1 LIMIT ?5");
    select.bind(1, zone.owner)
        .bind(2, zone.zone)
        .bind(3, since)
        .bind(4, changeToken.isEmpty() ? 0 : 1)
        .bind(5, limit + 1);
    CloudZoneChanges changes;
    qint64 last = since;
    int count = 0;
    while (select.step()) {
        // The extra row is not reported and `last` stays at the row before it, so the next call
        // begins with it.
        if (count == limit) {
            changes.moreComing = true;
            break;
        }
        ++count;
        last = select.integer(0);
        const QString name = select.text(1);
        const CloudRecordID recordID {name, {zone.zone, zone.reportedOwner}};
        if (select.integer(3)) {
            changes.deletions.push_back(recordID);
            continue;
        }
        CloudRecordResult result {recordID, std::nullopt, std::nullopt};
        try {
            result.record = loadRecord(zone, name, select.text(2), last, desiredKeys);
        } catch (const SqliteError&) {
            // This handler has to come first, because SqliteError is a CloudError too. A failure
            // of the file with internalError would otherwise be put down to a single record.
            throw;
        } catch (const CloudError& error) {
            // A value that does not open fails its record, not the whole read.
            if (error.code() != CloudErrorCode::internalError) {
                throw;
            }
            result.error = error;
        }
        changes.modificationResults.push_back(std::move(result));
    }
    // At the end, the token moves past tombstones that a first read left out. With records up to 7
    // and a tombstone at 9, the token becomes 9, and the next read does not report that deletion.
    // In an empty zone max(seq) is NULL, which reads as 0, so `last` keeps its value.
    if (!changes.moreComing) {
        Statement max(db(),
            "SELECT max(seq) FROM (SELECT seq FROM records WHERE owner = ?1 AND zone = ?2"
            " UNION ALL SELECT seq FROM tombstones WHERE owner = ?1 AND zone = ?2)");
        max.bind(1, zone.owner).bind(2, zone.zone);
        if (max.step()) {
            last = std::max(last, max.integer(0));
        }
    }
    changes.changeToken = "v1" + QByteArray(1, '\0') + zone.owner.toUtf8() + '\0' + zone.zone.toUtf8() + '\0'
        + QByteArray::number(last);
    return changes;
}

CloudModifyResult CloudLocalStore::modify(const QString& self, Scope scope, const std::vector<CloudRecord>& saving,
    const std::vector<CloudRecordID>& deleting, CloudDatabase::SavePolicy savePolicy, bool atomically,
    const std::map<QString, CloudError>& recordFaults)
{
    Transaction transaction(db(), true);
    CloudModifyResult result
        = write(self, scope, saving, CloudRecordRules::unconditional(deleting), savePolicy, atomically, recordFaults);
    // Reached also when the result lists failed records; an exception is what leaves the
    // transaction to roll back.
    transaction.commit();
    return result;
}

CloudModifyResult CloudLocalStore::deleteIfUnchanged(const QString& self, Scope scope,
    const std::vector<CloudConditionalDelete>& deleting, bool atomically,
    const std::map<QString, CloudError>& recordFaults)
{
    // The tag is compared and the record deleted under the one write lock: no write comes in between.
    Transaction transaction(db(), true);
    CloudModifyResult result = write(self, scope, {}, CloudRecordRules::conditional(deleting),
        CloudDatabase::SavePolicy::ifServerRecordUnchanged, atomically, recordFaults);
    transaction.commit();
    return result;
}

// The stand-in's reads and writes of a modify operation, inside the caller's immediate transaction:
// it holds the file's write lock, so a record stays as read until the commit.
class CloudLocalStore::Writer final : public CloudRecordRules::RecordWriter
{
public:
    Writer(CloudLocalStore& store, const QString& self, Scope scope)
        : m_store(store)
        , m_self(self)
        , m_scope(scope)
    { }

    // Returns an index into m_zones, by which the other methods name the zone. Zones are only
    // appended, so an index stays good while the operation lasts. A zone shared read-only is
    // refused here, before a write to it.
    int writableZone(const CloudZoneID& zoneID) override
    {
        ZoneRef zone = m_store.resolveZone(m_self, m_scope, zoneID);
        if (!zone.writable) {
            throw CloudError(CloudErrorCode::permissionFailure);
        }
        m_zones.push_back(std::move(zone));
        return int(m_zones.size()) - 1;
    }

    std::optional<std::pair<QString, qint64>> serverRecord(int zone, const QString& name, bool /*lock*/) override
    {
        Statement select(m_store.db(), "SELECT type, seq FROM records WHERE owner = ?1 AND zone = ?2 AND name = ?3");
        select.bind(1, m_zones[zone].owner).bind(2, m_zones[zone].zone).bind(3, name);
        if (!select.step()) {
            return std::nullopt;
        }
        return std::pair {select.text(0), select.integer(1)};
    }

    // Replaces the whole record: its old fields are dropped first, so a field missing from
    // `fields` is gone afterwards. The new sequence number makes the record show up again in
    // zoneChanges().
    qint64 save(
        int zoneIndex, const CloudRecord& record, const std::vector<CloudRecordRules::StoredField>& fields) override
    {
        const ZoneRef& zone = m_zones[zoneIndex];
        const QString& name = record.recordID.recordName;
        Statements& statements = prepared();
        const qint64 seq = m_store.nextSeq();
        runOn(statements.putRecord, zone, name).bind(4, record.recordType).bind(5, seq).run();
        runOn(statements.dropFields, zone, name).run();
        // A name must not stand in both tables, or one read would report it as changed and
        // deleted. A record deleted at 6 and saved again at 9 is left with its row at 9.
        runOn(statements.dropTombstone, zone, name).run();
        for (const CloudRecordRules::StoredField& field : fields) {
            // The seal uses the owner under which the zone is stored, not the reported one, so the
            // owner and the participants open the value with the same context.
            const QByteArray stored
                = field.encrypted ? m_store.seal(zone, name, field.key, field.kind, field.data) : field.data;
            runOn(statements.putField, zone, name)
                .bind(4, field.key)
                .bind(5, field.encrypted ? 1 : 0)
                .bind(6, field.kind)
                .bind(7, stored)
                .run();
        }
        return seq;
    }

    void remove(int zoneIndex, const QString& name) override
    {
        const ZoneRef& zone = m_zones[zoneIndex];
        Statements& statements = prepared();
        runOn(statements.dropRecord, zone, name).run();
        runOn(statements.dropFields, zone, name).run();
        // The tombstone gets a number of its own, so a reader whose token is older than the
        // deletion learns of it.
        runOn(statements.putTombstone, zone, name).bind(4, m_store.nextSeq()).run();
    }

    CloudZoneID reportedZone(int zone) const override { return {m_zones[zone].zone, m_zones[zone].reportedOwner}; }

    bool failsWhole(const CloudError& error) const override
    {
        // Tells a failure of the file, which must end the operation, from an error that belongs to
        // one record.
        return dynamic_cast<const SqliteError*>(&error) != nullptr;
    }

private:
    struct Statements
    {
        // In each of these, parameters 1 to 3 are the owner, the zone and the record name. runOn()
        // relies on that order, so a new statement must keep it.
        explicit Statements(sqlite3* db)
            : putRecord(db, "INSERT OR REPLACE INTO records(owner, zone, name, type, seq) VALUES (?1, ?2, ?3, ?4, ?5)")
            , dropFields(db, "DELETE FROM fields WHERE owner = ?1 AND zone = ?2 AND record = ?3")
            , putField(db,
                  "INSERT INTO fields(owner, zone, record, key, encrypted, kind, value)"
                  " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
            , dropTombstone(db, "DELETE FROM tombstones WHERE owner = ?1 AND zone = ?2 AND name = ?3")
            , dropRecord(db, "DELETE FROM records WHERE owner = ?1 AND zone = ?2 AND name = ?3")
            , putTombstone(db, "INSERT OR REPLACE INTO tombstones(owner, zone, name, seq) VALUES (?1, ?2, ?3, ?4)")
        { }

        Statement putRecord;
        Statement dropFields;
        Statement putField;
        Statement dropTombstone;
        Statement dropRecord;
        Statement putTombstone;
    };

    // Prepared once the checks passed, for all the writes of the operation.
    Statements& prepared()
    {
        if (!m_statements) {
            m_statements.emplace(m_store.db());
        }
        return *m_statements;
    }

    static Statement& runOn(Statement& statement, const ZoneRef& zone, const QString& name)
    {
        // SQLite refuses to bind to a statement that has been stepped and not reset. The caller
        // adds the parameters from 4 on and then runs it.
        statement.reset();
        statement.bind(1, zone.owner).bind(2, zone.zone).bind(3, name);
        return statement;
    }

    CloudLocalStore& m_store;
    QString m_self;
    Scope m_scope;
    std::vector<ZoneRef> m_zones;
    // Finalized with the Writer when CloudLocalStore::write() returns, which is before the caller
    // commits.
    std::optional<Statements> m_statements;
};

// Begins no transaction: createZone(), modify() and deleteIfUnchanged() each hold an immediate one
// around it, and nextSeq() and the record checks depend on that lock.
CloudModifyResult CloudLocalStore::write(const QString& self, Scope scope, const std::vector<CloudRecord>& saving,
    const std::vector<CloudRecordRules::Deletion>& deleting, CloudDatabase::SavePolicy savePolicy, bool atomically,
    const std::map<QString, CloudError>& recordFaults)
{
    Writer writer(*this, self, scope);
    return CloudRecordRules::write(writer, saving, deleting, savePolicy, atomically, recordFaults);
}

// Invites an account to a zone, or changes the permission of one already invited, and returns the
// share's URL. The owner cannot be invited, and the participant must already have an account in
// this file.
QString CloudLocalStore::shareZone(
    const QString& owner, const QString& zoneName, const QString& participant, Permission permission)
{
    if (owner == participant) {
        throw CloudError(CloudErrorCode::invalidArguments);
    }
    Transaction transaction(db(), true);
    Statement zone(db(), "SELECT 1 FROM zones WHERE owner = ?1 AND name = ?2");
    zone.bind(1, owner).bind(2, zoneName);
    if (!zone.step()) {
        throw CloudError(CloudErrorCode::zoneNotFound);
    }
    Statement account(db(), "SELECT 1 FROM accounts WHERE record_name = ?1");
    account.bind(1, participant);
    if (!account.step()) {
        throw CloudError(CloudErrorCode::unknownItem);
    }

    Statement token(db(), "SELECT token FROM shares WHERE owner = ?1 AND zone = ?2");
    token.bind(1, owner).bind(2, zoneName);
    QString url;
    // A zone keeps its first token, so later invitations return the same URL and links already
    // given out go on working.
    if (token.step()) {
        url = shareUrlPrefix + token.text(0);
    } else {
        const QString fresh = QString::fromLatin1(Crypto::randomBytes(16).toHex());
        Statement insert(db(), "INSERT INTO shares(owner, zone, token) VALUES (?1, ?2, ?3)");
        insert.bind(1, owner).bind(2, zoneName).bind(3, fresh).run();
        url = shareUrlPrefix + fresh;
    }
    // Inviting someone again updates the permission alone: `accepted` is left as it was, so a
    // participant who has accepted need not do so again.
    Statement invite(db(),
        "INSERT INTO participants(owner, zone, account, permission, accepted)"
        " VALUES (?1, ?2, ?3, ?4, 0)"
        " ON CONFLICT(owner, zone, account) DO UPDATE SET permission = excluded.permission");
    invite.bind(1, owner).bind(2, zoneName).bind(3, participant).bind(4, int(permission)).run();
    // The share is a record of its zone, so a change of it shows in the zone's changes.
    Statement record(db(), "INSERT OR REPLACE INTO records(owner, zone, name, type, seq) VALUES (?1, ?2, ?3, ?4, ?5)");
    record.bind(1, owner)
        .bind(2, zoneName)
        .bind(3, CloudShare::recordName)
        .bind(4, CloudShare::recordType)
        .bind(5, nextSeq())
        .run();
    transaction.commit();
    return url;
}

std::pair<QString, QString> CloudLocalStore::shareByUrl(const QString& url)
{
    if (!url.startsWith(shareUrlPrefix)) {
        throw CloudError(CloudErrorCode::unknownItem);
    }
    // All that follows the prefix is the token and must match exactly. An unknown token gives the
    // same unknownItem as a URL of another form.
    const QString token = url.mid(shareUrlPrefix.size());
    Statement select(db(), "SELECT owner, zone FROM shares WHERE token = ?1");
    select.bind(1, token);
    if (token.isEmpty() || !select.step()) {
        throw CloudError(CloudErrorCode::unknownItem);
    }
    return {select.text(0), select.text(1)};
}

CloudShareMetadata CloudLocalStore::shareMetadata(const QString& self, const QString& url)
{
    Transaction transaction(db(), false);
    const auto [owner, zone] = shareByUrl(url);
    CloudShareMetadata metadata;
    metadata.url = url;
    metadata.ownerRecordName = owner;
    metadata.shareRecordID = {CloudShare::recordName, {zone, owner}};
    // The owner has no participants row, so the answer is filled in here; the query below would
    // find nothing and end in permissionFailure.
    if (owner == self) {
        metadata.shareRecordID.zoneID.ownerName = CloudZoneID::defaultOwnerName;
        metadata.participantRole = CloudShareParticipant::Role::owner;
        metadata.participantPermission = Permission::readWrite;
        metadata.participantStatus = CloudShareParticipant::AcceptanceStatus::accepted;
        return metadata;
    }
    Statement select(
        db(), "SELECT permission, accepted FROM participants WHERE owner = ?1 AND zone = ?2 AND account = ?3");
    select.bind(1, owner).bind(2, zone).bind(3, self);
    if (!select.step()) {
        // Knowing the URL is not enough: an account that was not invited gets no metadata.
        throw CloudError(CloudErrorCode::permissionFailure);
    }
    metadata.participantPermission
        = select.integer(0) == int(Permission::readWrite) ? Permission::readWrite : Permission::readOnly;
    metadata.participantStatus = select.integer(1) ? CloudShareParticipant::AcceptanceStatus::accepted
                                                   : CloudShareParticipant::AcceptanceStatus::pending;
    return metadata;
}

CloudShare CloudLocalStore::acceptShare(const QString& self, const QString& url)
{
    Transaction transaction(db(), true);
    const auto [owner, zone] = shareByUrl(url);
    // For the owner there is nothing to accept, so the share is returned as it is and no sequence
    // number is used.
    if (owner != self) {
        Statement accept(db(),
            "UPDATE participants SET accepted = 1 WHERE owner = ?1 AND zone = ?2 AND account = ?3"
            " RETURNING accepted");
        accept.bind(1, owner).bind(2, zone).bind(3, self);
        // RETURNING gives a row only if the update met an invitation, so no row means that this
        // account was not invited.
        if (!accept.step()) {
            throw CloudError(CloudErrorCode::permissionFailure);
        }
        // Steps the update to its end, so that it is no longer active when the next writes and the
        // commit run.
        accept.run();
        // Gives the share's record a new number, so that readers of the zone's changes see the new
        // status. Accepting a second time succeeds and moves the number again.
        Statement bump(db(), "UPDATE records SET seq = ?4 WHERE owner = ?1 AND zone = ?2 AND name = ?3");
        bump.bind(1, owner).bind(2, zone).bind(3, CloudShare::recordName).bind(4, nextSeq()).run();
    }
    // Read before the commit, so that the returned share shows this acceptance and no later change
    // by another connection.
    auto share = loadShare(owner, zone, owner == self ? CloudZoneID::defaultOwnerName : owner);
    transaction.commit();
    if (!share) {
        throw CloudError(CloudErrorCode::unknownItem);
    }
    return *share;
}
