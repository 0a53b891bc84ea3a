// The outbox: every change made here waits in a sealed file until the cloud confirmed it. Writes
// are conditional on the change tag the change started from; when another computer wrote the
// item meanwhile, the two versions are merged field by field.
#include "core/sync/VaultOutbox.h"

#include "core/ErrorMessage.h"
#include "core/ItemTaskQueue.h"
#include "core/VaultError.h"
#include "core/disk/CacheKey.h"
#include "core/sync/CloudRecordError.h"
#include "core/sync/CloudRecords.h"
#include "core/sync/OutboxStore.h"
#include "platform/Clock.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/cloud/CloudError.h"
#include "platform/files/AppFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <utility>

namespace {

// The cloud will never take these writes: waiting would keep the change for ever.
bool refusedForGood(const std::exception& error)
{
    if (const auto* record = dynamic_cast<const CloudRecordException*>(&error)) {
        return record->error() == CloudRecordError::cannotEncode;
    }
    const auto* cloud = dynamic_cast<const CloudError*>(&error);
    if (!cloud) {
        return false;
    }
    switch (cloud->code()) {
    case CloudErrorCode::permissionFailure:
    case CloudErrorCode::invalidArguments:
    case CloudErrorCode::zoneNotFound:
    case CloudErrorCode::userDeletedZone:
        return true;
    default:
        return false;
    }
}

const QString kNotSaved = QStringLiteral(" 이 변경은 클라우드에 저장되지 않았어요.");

// The same item, wherever it was read: the record's zone decides its vault.
bool sameContent(const Item& a, const Item& b)
{
    Item left = a;
    left.vaultID = b.vaultID;
    return left == b;
}

std::function<bool(const CloudRecord&)> holds(const Item& expected)
{
    return [expected](const CloudRecord& record) {
        const auto item = itemFromRecord(record);
        return item && sameContent(*item, expected);
    };
}

bool carriesProof(const CloudRecord& record, const QString& proof)
{
    const CloudValue* value = record.encryptedValue(CloudRecords::moveProofKey);
    const auto* text = value ? std::get_if<QString>(value) : nullptr;
    return text && *text == proof;
}

} // namespace

VaultOutbox::VaultOutbox(OutboxStore& store, const Platform& platform, CloudContainer* cloud, ItemTaskQueue& tasks)
    : m_store(store)
    , m_platform(platform)
    , m_cloud(cloud)
    , m_tasks(tasks)
{ }

void VaultOutbox::alive(const std::stop_token& gone)
{
    if (gone.stop_requested()) {
        throw Gone();
    }
}

CloudDatabase& VaultOutbox::database(bool shared) const
{
    if (!m_cloud) {
        throw CloudError(CloudErrorCode::notAuthenticated);
    }
    return shared ? m_cloud->sharedCloudDatabase() : m_cloud->privateCloudDatabase();
}

void VaultOutbox::showFailure(const std::stop_token& session, const std::exception& error)
{
    if (!session.stop_requested()) {
        m_store.showError(errorMessage(error));
    }
}

QCoro::Task<> VaultOutbox::uploadBody(
    Attachment attachment, QByteArray body, VaultInfo target, CloudDatabase& database, std::stop_token gone)
{
    FileRecord file = fileRecord(attachment, body, target);
    // The sealed temporary file goes whatever the outcome.
    const std::unique_ptr<const QString, void (*)(const QString*)> sealed(
        &file.temporaryFile, [](const QString* path) { QFile::remove(*path); });
    auto saving = saveRecords({file.record}, database, m_platform.clock, [gone] { return gone.stop_requested(); });
    co_await saving;
}

QString VaultOutbox::path() const
{
    return m_platform.appFolders.supportFilePath(Outbox::fileName);
}

QString VaultOutbox::folder() const
{
    return m_platform.appFolders.supportFilePath(Outbox::folderName);
}

int VaultOutbox::waiting() const
{
    // Asked at every change (the footer): the few being sent are looked up, not every entry.
    qsizetype sending = 0;
    for (const quint64 serial : m_sending) {
        const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), serial,
            [](const OutboxEntry& entry, quint64 wanted) { return entry.serial < wanted; });
        sending += at != m_entries.end() && at->serial == serial ? 1 : 0;
    }
    return int(m_entries.size() - sending);
}

std::optional<quint64> VaultOutbox::unsentSerial(const QUuid& id) const
{
    std::optional<quint64> serial;
    const QString subject = Json::uuidText(id);
    for (const OutboxEntry& entry : m_entries) {
        if (entry.kind == OutboxEntry::Kind::saveItem && entry.subject() == subject) {
            serial = entry.serial;
        }
    }
    return serial;
}

std::optional<OutboxEntry> VaultOutbox::unsentSave(const QUuid& id) const
{
    for (const OutboxEntry& entry : m_entries) {
        if (entry.kind == OutboxEntry::Kind::saveItem && entry.item->id == id && !m_sending.contains(entry.serial)) {
            return entry;
        }
    }
    return std::nullopt;
}

void VaultOutbox::rekeyVault(const QString& oldKey, const QString& newKey)
{
    Outbox::Change change;
    for (OutboxEntry entry : std::as_const(m_entries)) {
        const bool item = entry.item && entry.item->vaultID == oldKey;
        if (item) {
            entry.item->vaultID = newKey;
        }
        if (item || entry.vaultKey == oldKey) {
            entry.vaultKey = entry.vaultKey == oldKey ? newKey : entry.vaultKey;
            change.entries.append(entry);
        }
    }
    if (!change.entries.isEmpty()) {
        commit(change, true);
    }
}

void VaultOutbox::dropFromMemory()
{
    m_entries.clear();
    m_records = 0;
    m_failedSends.clear();
    m_open = false;
    m_session.request_stop();
    m_session = std::stop_source();
    m_store.pendingChanged();
}

void VaultOutbox::open()
{
    m_open = true;
    // What load() dropped (confirmed while locked) leaves the file now, not at the next change.
    write();
}

bool VaultOutbox::enqueue(OutboxEntry entry, std::optional<quint64> replacing)
{
    if (!m_open) {
        return false;
    }
    entry.serial = m_serial + 1;
    // Compared field by field: with many changes waiting, no text is made per entry.
    const auto sameSubject = [&](const OutboxEntry& other) {
        if (other.kind != entry.kind) {
            return false;
        }
        switch (entry.kind) {
        case OutboxEntry::Kind::saveItem:
            return other.item->id == entry.item->id;
        case OutboxEntry::Kind::removeItem:
            return other.removedID == entry.removedID;
        case OutboxEntry::Kind::createVault:
        case OutboxEntry::Kind::renameVault:
            return other.vaultKey == entry.vaultKey;
        }
        return false;
    };
    Outbox::Change change;
    if (replacing) {
        change.leaving.append(*replacing);
    }
    // An unsent change of the same thing takes this one in: it keeps what it started from.
    const auto unsent = std::find_if(m_entries.begin(), m_entries.end(),
        [&](const OutboxEntry& other) { return sameSubject(other) && !m_sending.contains(other.serial); });
    std::optional<quint64> folded;
    if (unsent != m_entries.end() && entry.kind != OutboxEntry::Kind::removeItem) {
        entry.base = unsent->base;
        entry.baseTag = unsent->baseTag;
        QList<QUuid> added = unsent->addedFiles;
        for (const QUuid& file : entry.addedFiles) {
            if (!added.contains(file)) {
                added.append(file);
            }
        }
        QList<QUuid> removed = unsent->removedFiles;
        for (const QUuid& file : entry.removedFiles) {
            if (!removed.contains(file)) {
                removed.append(file);
            }
        }
        removed.removeIf([&](const QUuid& file) { return entry.addedFiles.contains(file); });
        entry.addedFiles = added;
        entry.removedFiles = removed;
        if (entry.kind == OutboxEntry::Kind::renameVault && unsent->kind == OutboxEntry::Kind::createVault) {
            entry.kind = OutboxEntry::Kind::createVault;
        }
        folded = unsent->serial;
        change.leaving.append(unsent->serial);
    } else if (entry.kind == OutboxEntry::Kind::renameVault) {
        // A vault not made yet is made with its new name.
        for (const OutboxEntry& other : std::as_const(m_entries)) {
            if (other.kind == OutboxEntry::Kind::createVault && other.vaultKey == entry.vaultKey
                && !m_sending.contains(other.serial)) {
                OutboxEntry renamed = other;
                renamed.name = entry.name;
                change.entries.append(renamed);
                return commit(change, false);
            }
        }
    } else if (std::any_of(m_entries.begin(), m_entries.end(), sameSubject)) {
        // The change being sent now is what this one starts from; its tag is not known yet.
        entry.baseTag.clear();
    }
    change.entries.append(entry);
    if (!commit(change, false)) {
        return false;
    }
    m_serial = entry.serial;
    if (folded) {
        m_failedSends.remove(*folded);
    }
    send();
    return true;
}

bool VaultOutbox::commit(const Outbox::Change& change, bool evenIfNotWritten)
{
    const auto key = m_open ? cacheKey(m_platform.privateKeychain) : std::nullopt;
    // Memory as it will be once the change is made.
    const auto changed = [&](QList<OutboxEntry>& entries) {
        if (!change.leaving.isEmpty()) {
            entries.removeIf([&](const OutboxEntry& entry) { return change.leaving.contains(entry.serial); });
        }
        // Kept in order of serials; a new entry has the highest.
        for (const OutboxEntry& entry : change.entries) {
            if (entries.isEmpty() || entries.constLast().serial < entry.serial) {
                entries.append(entry);
                continue;
            }
            const auto at = std::lower_bound(entries.begin(), entries.end(), entry.serial,
                [](const OutboxEntry& other, quint64 wanted) { return other.serial < wanted; });
            if (at != entries.end() && at->serial == entry.serial) {
                *at = entry;
            } else {
                entries.insert(at, entry);
            }
        }
    };
    const bool checkCache = change.checkCache.value_or(m_checkCache);
    // Here and now, not on a writer thread: a change counts as made only once it is on disk, and
    // the cache written after it can never be ahead of it.
    bool written = false;
    if (key && m_rewrite) {
        QList<OutboxEntry> after = m_entries;
        changed(after);
        written = Outbox::write(path(), *key, after, checkCache);
        if (written) {
            m_records = after.size() + (checkCache ? 1 : 0);
        }
    } else if (key) {
        written = Outbox::append(path(), *key, change);
        m_records += written ? 1 : 0;
    }
    if (!written && !evenIfNotWritten) {
        return false;
    }
    changed(m_entries);
    m_checkCache = checkCache;
    m_rewrite = !written;
    if (written && (m_entries.isEmpty() || m_records > 2 * m_entries.size() + 64) && !m_checkCache) {
        // Records of entries long gone are dropped; nothing waiting is no file.
        if (Outbox::write(path(), *key, m_entries)) {
            m_records = m_entries.size();
        }
    }
    m_store.pendingChanged();
    return written;
}

void VaultOutbox::write()
{
    if (!m_open) {
        return;
    }
    m_store.pendingChanged();
    if (!m_rewrite) {
        return;
    }
    if (const auto key = cacheKey(m_platform.privateKeychain);
        key && Outbox::write(path(), *key, m_entries, m_checkCache)) {
        m_rewrite = false;
        m_records = m_entries.size() + (m_checkCache ? 1 : 0);
    }
}

void VaultOutbox::leave(const QList<quint64>& serials)
{
    if (m_open && !serials.isEmpty()) {
        commit({serials, {}, std::nullopt}, true);
    }
}

void VaultOutbox::send()
{
    if (!m_open || !m_cloud) {
        return;
    }
    const QList<OutboxEntry> entries = m_entries;
    for (const OutboxEntry& entry : entries) {
        if (m_sending.contains(entry.serial) || m_failedSends.contains(entry.serial)) {
            continue;
        }
        if (entry.kind == OutboxEntry::Kind::saveItem) {
            // Nowhere to send it yet: its vault is unknown, or still to be made.
            const QString target = entry.item->vaultID;
            const bool waitsForVault = std::any_of(entries.begin(), entries.end(), [&](const OutboxEntry& other) {
                return other.kind == OutboxEntry::Kind::createVault && other.vaultKey == target;
            });
            if (!m_store.listedVault(target) || waitsForVault) {
                continue;
            }
        }
        m_sending.insert(entry.serial);
        m_tasks.start(entry.subject(), [this, entry](const std::stop_token& gone) { return sendEntry(entry, gone); });
    }
    m_store.pendingChanged();
}

QCoro::Task<> VaultOutbox::sendEntry(OutboxEntry entry, std::stop_token gone)
{
    const std::stop_token session = m_session.get_token();
    // Queued before a lock and started after it: the file keeps it for the unlock, which sends it.
    if (!m_open) {
        m_sending.remove(entry.serial);
        co_return;
    }
    // As it stands now: the change before it may have told it the tag it starts from.
    for (const OutboxEntry& current : std::as_const(m_entries)) {
        if (current.serial == entry.serial) {
            entry = current;
        }
    }
    try {
        switch (entry.kind) {
        case OutboxEntry::Kind::saveItem: {
            // Resolved now: a lock empties the vault list while this runs.
            const auto target = m_store.listedVault(entry.item->vaultID);
            std::optional<VaultInfo> old;
            if (entry.base && entry.base->vaultID != entry.item->vaultID) {
                old = m_store.listedVault(entry.base->vaultID);
            }
            if (!target) {
                throw CloudError(CloudErrorCode::zoneNotFound);
            }
            auto saving = sendSave(entry, *target, old, gone);
            const ItemMerge merged = co_await saving;
            alive(gone);
            confirm(entry, merged);
            break;
        }
        case OutboxEntry::Kind::removeItem: {
            QList<std::pair<OutboxEntry::Removal, VaultInfo>> removals;
            for (const OutboxEntry::Removal& removal : entry.removals) {
                if (const auto vault = m_store.listedVault(removal.vaultKey)) {
                    removals.append({removal, *vault});
                }
            }
            for (const auto& [removal, vault] : removals) {
                auto removing = sendRemoval(removal, vault, gone);
                co_await removing;
                alive(gone);
            }
            confirm(entry, std::nullopt);
            break;
        }
        case OutboxEntry::Kind::createVault: {
            const auto vault = m_store.listedVault(entry.vaultKey);
            if (vault) {
                VaultInfo named = *vault;
                named.name = entry.name;
                auto creating = createVaultZone(named, gone);
                co_await creating;
                alive(gone);
            }
            confirm(entry, std::nullopt);
            break;
        }
        case OutboxEntry::Kind::renameVault: {
            const auto vault = m_store.listedVault(entry.vaultKey);
            if (vault) {
                auto saving = saveRecords({vaultInfoRecord(cloudZoneID(vault->zoneID), entry.name)},
                    database(vault->shared), m_platform.clock, [gone] { return gone.stop_requested(); });
                co_await saving;
                alive(gone);
            }
            confirm(entry, std::nullopt);
            break;
        }
        }
    } catch (const Gone&) {
        // The outbox is gone: the file keeps the entry for the next start.
        co_return;
    } catch (const std::exception& error) {
        if (gone.stop_requested()) {
            co_return;
        }
        m_sending.remove(entry.serial);
        if (refusedForGood(error)) {
            abandon(entry, error);
        } else {
            m_failedSends.insert(entry.serial);
            showFailure(session, error);
        }
        if (m_open) {
            m_store.pendingChanged();
        }
        co_return;
    }
    m_sending.remove(entry.serial);
    if (m_open) {
        m_store.pendingChanged();
    }
}

QCoro::Task<> VaultOutbox::createVaultZone(VaultInfo vault, std::stop_token gone)
{
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt) {
        auto making = makeNamedZone(database(false), cloudZoneID(vault.zoneID), vault.name, true, m_platform.clock,
            [gone] { return gone.stop_requested(); });
        const bool made = co_await making;
        alive(gone);
        if (made) {
            co_return;
        }
        if (attempt == kAttempts) {
            throw CloudError(CloudErrorCode::constraintViolation);
        }
        // Someone else's: the vault and what was saved into it take a new id.
        const QString oldKey = vaultKey(vault);
        vault.zoneID = vaultZoneID(CloudZoneID {CloudRecords::zonePrefix + Json::uuidText(QUuid::createUuid())});
        rekeyVault(oldKey, vaultKey(vault));
        if (m_open) {
            m_store.vaultMoved(oldKey, vault);
        }
        write();
    }
}

QCoro::Task<ItemMerge> VaultOutbox::sendSave(
    OutboxEntry entry, VaultInfo target, std::optional<VaultInfo> old, std::stop_token gone)
{
    const auto stop = [gone] { return gone.stop_requested(); };
    CloudDatabase& targetDatabase = database(target.shared);
    const CloudZoneID targetZone = cloudZoneID(target.zoneID);
    // The bodies to send, read before the item is written: an attachment whose body is gone from
    // this computer is not listed without it, and the user is told which.
    const auto key = cacheKey(m_platform.privateKeychain);
    QHash<QUuid, QByteArray> bodies;
    QStringList lost;
    for (const QUuid& id : entry.addedFiles) {
        const auto listed = std::find_if(entry.item->attachments.begin(), entry.item->attachments.end(),
            [&](const Attachment& attachment) { return attachment.id == id; });
        if (listed == entry.item->attachments.end()) {
            continue; // removed again before it was sent
        }
        if (auto body = key ? Outbox::readBody(folder(), *key, id) : std::nullopt) {
            bodies.insert(id, *body);
            continue;
        }
        // Sent before (an entry confirmed and then sent again after a crash): the row stays.
        bool sent = true;
        try {
            auto looking = targetDatabase.fetchRecord({Json::uuidText(id), targetZone});
            co_await looking;
        } catch (const CloudError& error) {
            if (error.code() != CloudErrorCode::unknownItem) {
                throw;
            }
            sent = false;
        }
        alive(gone);
        if (!sent) {
            lost.append(listed->name);
            entry.item->attachments.removeIf([&](const Attachment& attachment) { return attachment.id == id; });
        }
    }
    if (!lost.isEmpty()) {
        m_notices.append(userMessage(VaultError::lostAttachment).arg(lost.join(QStringLiteral(", "))));
        if (m_open) {
            m_store.showError(*notices());
        }
    }
    ItemMerge result {*entry.item, std::nullopt};
    QString tag = old ? QString() : entry.baseTag;
    QString proof;
    if (old) {
        // What lets another computer of this account finish the move if this one dies; it names
        // the old vault to no one else.
        if (!m_cloud) {
            throw CloudError(CloudErrorCode::notAuthenticated);
        }
        auto keying = m_cloud->accountKey(CloudRecords::moveProofPurpose);
        const QByteArray key = co_await keying;
        alive(gone);
        proof = moveProof(key, entry.item->id, vaultKey(target), vaultKey(*old), entry.baseTag);
    }
    CloudRecord saved;
    for (int round = 0;; ++round) {
        CloudRecord record = itemRecord(result.merged, targetZone);
        record.recordChangeTag = tag;
        if (old) {
            record.encryptedValues[CloudRecords::moveProofKey] = proof;
        }
        std::optional<CloudError> refused;
        try {
            auto saving = saveRecordIfUnchanged(record, targetDatabase, m_platform.clock, stop);
            saved = co_await saving;
        } catch (const CloudError& error) {
            refused = error;
        }
        alive(gone);
        if (!refused) {
            break;
        }
        const bool changed = refused->code() == CloudErrorCode::serverRecordChanged;
        if (round >= 4 || (!changed && refused->code() != CloudErrorCode::unknownItem)) {
            throw *refused;
        }
        // Deleted meanwhile (or moved away): the change is written anew, nothing is lost.
        std::optional<CloudRecord> theirs;
        if (changed) {
            try {
                auto fetching = targetDatabase.fetchRecord({Json::uuidText(result.merged.id), targetZone});
                theirs = co_await fetching;
            } catch (const CloudError& error) {
                if (error.code() != CloudErrorCode::unknownItem) {
                    throw;
                }
            }
            alive(gone);
        }
        if (!theirs) {
            tag.clear();
            continue;
        }
        // Another computer wrote the item since this change began: merged field by field, and
        // this write, landing after theirs, wins a clash. A record that does not read as an item
        // has nothing to merge and is written over.
        tag = theirs->recordChangeTag;
        const auto theirItem = itemFromRecord(*theirs);
        if (!theirItem) {
            continue;
        }
        Item mine = result.merged;
        // A move finds a record under its id in the vault it moves to: its own earlier try carries
        // this move's proof; any other is another item that took the id there (a member's), and
        // nothing of it goes into the moved item.
        ItemMerge merged = old && !carriesProof(*theirs, proof) ? ItemMerge::beside(mine, *theirItem)
                                                                : ItemMerge::of(entry.base, mine, *theirItem);
        if (merged.conflictCopy) {
            // The losing values are on disk before the merged item is written over them; named
            // after the version they come from, so a merge done again after a crash makes the same copy.
            merged.conflictCopy->id = QUuid::createUuidV5(result.merged.id, tag);
            if (!keepConflictCopy(*merged.conflictCopy)) {
                throw VaultException(VaultError::notWritten);
            }
        }
        if (!merged.conflictCopy) {
            merged.conflictCopy = result.conflictCopy;
        }
        result = merged;
    }
    m_tags.insert(result.merged.id, saved.recordChangeTag);
    if (m_open) {
        m_store.dropConfirmed(result.merged.id, entry.serial);
    }

    if (old) {
        // The bodies move before the old record goes; a body already moved is not there.
        CloudDatabase& oldDatabase = database(old->shared);
        const CloudZoneID oldZone = cloudZoneID(old->zoneID);
        for (const Attachment& attachment : entry.base->attachments) {
            std::optional<QByteArray> body;
            try {
                auto fetching = fetchFileBody(oldDatabase, attachment.id, oldZone);
                body = co_await fetching;
            } catch (const CloudError& error) {
                if (error.code() != CloudErrorCode::unknownItem) {
                    throw;
                }
            }
            alive(gone);
            if (!body) {
                continue;
            }
            auto uploading = uploadBody(attachment, *body, target, targetDatabase, gone);
            co_await uploading;
            alive(gone);
            auto deleting = deleteRecordIDs({CloudRecordID {Json::uuidText(attachment.id), oldZone}}, oldDatabase);
            co_await deleting;
            alive(gone);
        }
        // Only the version this move came from: another computer's later change there stays.
        auto deletingOld = deleteRecordIfUnchanged(
            {Json::uuidText(entry.item->id), oldZone}, entry.baseTag, holds(*entry.base), oldDatabase);
        co_await deletingOld;
        alive(gone);
    }

    for (const QUuid& id : entry.addedFiles) {
        const auto attachment = std::find_if(result.merged.attachments.begin(), result.merged.attachments.end(),
            [&](const Attachment& listed) { return listed.id == id; });
        if (attachment == result.merged.attachments.end() || !bodies.contains(id)) {
            continue;
        }
        auto uploading = uploadBody(*attachment, bodies.value(id), target, targetDatabase, gone);
        co_await uploading;
        alive(gone);
    }
    if (!entry.removedFiles.isEmpty()) {
        std::vector<CloudRecordID> removedIDs;
        for (const QUuid& id : entry.removedFiles) {
            removedIDs.push_back({Json::uuidText(id), targetZone});
        }
        auto deletingRemoved = deleteRecordIDs(std::move(removedIDs), targetDatabase);
        co_await deletingRemoved;
        alive(gone);
    }
    co_return result;
}

QCoro::Task<> VaultOutbox::sendRemoval(OutboxEntry::Removal removal, VaultInfo vault, std::stop_token gone)
{
    CloudDatabase& db = database(vault.shared);
    const CloudZoneID zone = cloudZoneID(vault.zoneID);
    auto deleting = deleteRecordIfUnchanged(
        {Json::uuidText(removal.expected.id), zone}, removal.changeTag, holds(removal.expected), db);
    const bool deleted = co_await deleting;
    alive(gone);
    // Changed by another computer since: it stays, and shows again at the next synchronisation.
    if (!deleted || !removal.withFiles || removal.expected.attachments.isEmpty()) {
        co_return;
    }
    std::vector<CloudRecordID> files;
    for (const Attachment& attachment : removal.expected.attachments) {
        files.push_back({Json::uuidText(attachment.id), zone});
    }
    auto deletingFiles = deleteRecordIDs(std::move(files), db);
    co_await deletingFiles;
}

void VaultOutbox::confirm(const OutboxEntry& sent, const std::optional<ItemMerge>& merged)
{
    const auto removeBodies = [&] {
        for (const QUuid& file : sent.addedFiles) {
            Outbox::removeBody(folder(), file);
        }
    };
    if (!m_open) {
        removeBodies();
        // The outbox is not in memory: the file loses the entry at the unlock.
        m_confirmedWhileLocked.append(sent.serial);
        return;
    }
    m_failedSends.remove(sent.serial);
    Outbox::Change change {{sent.serial}, {}, std::nullopt};
    // A change made while this one was sent started from what was sent: now its tag is known.
    if (merged && sent.item) {
        for (OutboxEntry later : std::as_const(m_entries)) {
            if (later.serial != sent.serial && later.baseTag.isEmpty() && later.base && later.base->id == sent.item->id
                && *later.base == *sent.item && merged->merged == *sent.item) {
                later.baseTag = m_tags.value(sent.item->id);
                change.entries.append(later);
            }
        }
    }
    commit(change, true);
    removeBodies();
    // What the cloud holds now shows, unless a later change of the item waits to go out.
    if (merged && sent.item && !unsentSerial(sent.item->id)) {
        m_store.applyConfirmed(merged->merged);
    }
    // A vault made now lets the items saved into it go.
    if (sent.kind == OutboxEntry::Kind::createVault) {
        send();
    }
}

bool VaultOutbox::keepConflictCopy(const Item& copy)
{
    if (m_open) {
        return m_store.keepConflictCopy(copy);
    }
    // Memory holds nothing while locked, but the cache key is at hand: the copy goes straight into
    // the sealed file, where the unlock finds it and sends it.
    const auto key = cacheKey(m_platform.privateKeychain);
    if (!key) {
        return false;
    }
    Item kept = copy;
    kept.modified = m_platform.clock.now();
    OutboxEntry entry;
    entry.kind = OutboxEntry::Kind::saveItem;
    entry.item = kept;
    entry.serial = ++m_serial;
    return Outbox::append(path(), *key, {{}, {entry}, std::nullopt});
}

void VaultOutbox::abandon(const OutboxEntry& entry, const std::exception& error)
{
    for (const QUuid& file : entry.addedFiles) {
        Outbox::removeBody(folder(), file);
    }
    if (!m_open) {
        m_confirmedWhileLocked.append(entry.serial);
        return;
    }
    leave({entry.serial});
    m_store.showError(errorMessage(error) + kNotSaved);
}

void VaultOutbox::load(const std::optional<QByteArray>& key)
{
    m_entries.clear();
    m_records = 0;
    m_rewrite = false;
    m_checkCache = false;
    if (!key) {
        return;
    }
    Outbox::Contents contents = Outbox::load(path(), *key);
    if (contents.damaged) {
        // What could be read is kept and sent; the cache covers the rest (sendAgainWhatTheCloudLacks).
        keepDamagedFile();
    }
    const qsizetype before = contents.entries.size();
    contents.entries.removeIf([&](const OutboxEntry& entry) { return m_confirmedWhileLocked.contains(entry.serial); });
    m_confirmedWhileLocked.clear();
    m_entries = std::move(contents.entries);
    m_records = contents.records;
    m_checkCache = contents.checkCache || contents.damaged;
    for (const OutboxEntry& entry : std::as_const(m_entries)) {
        m_serial = std::max(m_serial, entry.serial);
    }
    // A file of the first format, a damaged one or one that lost entries while locked is written
    // anew as it now stands.
    m_rewrite = contents.damaged || contents.migrated || m_entries.size() != before;
    write();
}

void VaultOutbox::keepDamagedFile()
{
    const QFileInfo damaged(path());
    QString aside;
    for (int n = 1;; ++n) {
        aside = damaged.absolutePath() + QStringLiteral("/outbox-damaged")
            + (n > 1 ? QStringLiteral("-%1").arg(n) : QString()) + QStringLiteral(".bin");
        if (!QFileInfo::exists(aside)) {
            break;
        }
    }
    if (!QFile::rename(path(), aside) && !QFile::copy(path(), aside)) {
        aside = path();
    }
    m_notices.append(userMessage(VaultError::damagedOutbox).arg(aside));
    m_store.showError(*notices());
}

std::optional<QString> VaultOutbox::notices() const
{
    if (m_notices.isEmpty()) {
        return std::nullopt;
    }
    return m_notices.join(u' ');
}

void VaultOutbox::sendAgainWhatTheCloudLacks(QList<Item>& published, const QList<Item>& held)
{
    if (!m_checkCache || !m_open) {
        return;
    }
    QHash<QUuid, qsizetype> read;
    for (qsizetype i = 0; i < published.size(); ++i) {
        read.insert(published.at(i).id, i);
    }
    QSet<QString> waiting;
    for (const OutboxEntry& entry : std::as_const(m_entries)) {
        waiting.insert(entry.subject());
    }
    // The intact part is sent once: what an entry sends is left to it.
    QList<OutboxEntry> again;
    for (const Item& item : held) {
        const qsizetype at = read.value(item.id, -1);
        if (waiting.contains(Json::uuidText(item.id)) || (at >= 0 && published.at(at) == item)) {
            continue;
        }
        // No base: written as new, or merged field by field with what the cloud holds, so both
        // versions' values stay.
        OutboxEntry entry;
        entry.kind = OutboxEntry::Kind::saveItem;
        entry.item = item;
        // A body still waiting in the folder goes with it; one that is nowhere is not listed.
        for (const Attachment& attachment : item.attachments) {
            entry.addedFiles.append(attachment.id);
        }
        entry.serial = m_serial + 1 + quint64(again.size());
        again.append(entry);
        if (at >= 0) {
            published[at] = item;
        } else {
            published.append(item);
        }
    }
    // In records of a bounded size; the comparison is done once the last one is written.
    constexpr qsizetype kPerRecord = 256;
    for (qsizetype from = 0; from < again.size() || from == 0; from += kPerRecord) {
        const bool last = from + kPerRecord >= again.size();
        Outbox::Change change {{}, again.mid(from, kPerRecord), last ? std::optional(false) : std::nullopt};
        if (!commit(change, false)) {
            m_store.showError(userMessage(VaultError::notWritten));
            return;
        }
        m_serial += quint64(change.entries.size());
    }
}

void VaultOutbox::apply(QList<Item>& items) const
{
    // The outbox may be ahead of the cache (a process killed between the two writes).
    for (const OutboxEntry& entry : m_entries) {
        if (entry.kind == OutboxEntry::Kind::saveItem) {
            const auto held
                = std::find_if(items.begin(), items.end(), [&](const Item& item) { return item.id == entry.item->id; });
            if (held != items.end()) {
                *held = *entry.item;
            } else {
                items.append(*entry.item);
            }
        } else if (entry.kind == OutboxEntry::Kind::removeItem) {
            const bool savedAgain = std::any_of(m_entries.begin(), m_entries.end(), [&](const OutboxEntry& other) {
                return other.serial > entry.serial && other.kind == OutboxEntry::Kind::saveItem
                    && other.item->id == entry.removedID;
            });
            if (!savedAgain) {
                items.removeIf([&](const Item& item) { return item.id == entry.removedID; });
            }
        }
    }
}

void VaultOutbox::resumeUnsent()
{
    m_failedSends.clear();
    send();
}

void VaultOutbox::finishMove(const Item& item, const VaultInfo& stale, const QString& staleTag)
{
    m_tasks.start(Json::uuidText(item.id), [this, item, stale, staleTag](const std::stop_token& gone) {
        return moveStaleHalf(item, stale, staleTag, gone);
    });
}

QCoro::Task<> VaultOutbox::moveStaleHalf(Item item, VaultInfo stale, QString staleTag, std::stop_token gone)
{
    const std::stop_token session = m_session.get_token();
    try {
        const auto target = m_store.listedVault(item.vaultID);
        if (!target) {
            co_return;
        }
        CloudDatabase& targetDatabase = database(target->shared);
        CloudDatabase& staleDatabase = database(stale.shared);
        const CloudZoneID staleZone = cloudZoneID(stale.zoneID);
        for (const Attachment& attachment : item.attachments) {
            // What is found where now decides: the mover may have brought some bodies already.
            bool home = true;
            try {
                auto looking = targetDatabase.fetchRecord({Json::uuidText(attachment.id), cloudZoneID(target->zoneID)});
                co_await looking;
            } catch (const CloudError& error) {
                if (error.code() != CloudErrorCode::unknownItem) {
                    throw;
                }
                home = false;
            }
            alive(gone);
            if (!home) {
                std::optional<QByteArray> body;
                try {
                    auto fetching = fetchFileBody(staleDatabase, attachment.id, staleZone);
                    body = co_await fetching;
                } catch (const CloudError& error) {
                    if (error.code() != CloudErrorCode::unknownItem) {
                        throw;
                    }
                }
                alive(gone);
                if (!body) {
                    continue; // in neither zone: nothing to bring
                }
                auto uploading = uploadBody(attachment, *body, *target, targetDatabase, gone);
                co_await uploading;
                alive(gone);
            }
            auto deleting = deleteRecordIDs({CloudRecordID {Json::uuidText(attachment.id), staleZone}}, staleDatabase);
            co_await deleting;
            alive(gone);
        }
        auto deletingOld = deleteRecordIfUnchanged({Json::uuidText(item.id), staleZone}, staleTag, {}, staleDatabase);
        co_await deletingOld;
    } catch (const Gone&) {
        co_return;
    } catch (const std::exception& error) {
        if (!gone.stop_requested()) {
            showFailure(session, error);
        }
    }
}

void VaultOutbox::keepAsOwnItem(const Item& copy, const QString& readTag)
{
    // The id it shows under was given by the synchronisation (ownCopyID); the record under the old
    // id goes only once the copy is written, and only while it is what was read.
    Item own = copy;
    own.id = QUuid::createUuidV5(copy.id, copy.vaultID);
    Item original = copy;
    const bool pending = std::any_of(m_entries.begin(), m_entries.end(),
        [&](const OutboxEntry& entry) { return entry.subject() == Json::uuidText(own.id); });
    if (pending) {
        return;
    }
    OutboxEntry saving;
    saving.kind = OutboxEntry::Kind::saveItem;
    saving.item = own;
    enqueue(std::move(saving));
    OutboxEntry removing;
    removing.kind = OutboxEntry::Kind::removeItem;
    removing.removedID = original.id;
    removing.removals = {{original.vaultID, readTag, original, false}};
    enqueue(std::move(removing));
}
