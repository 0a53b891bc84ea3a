// The operations that change items: each changes memory, the sealed cache and AutoFill at once,
// then writes the cloud database in a task of its own.
#include "core/CloudRecords.h"
#include "core/ErrorMessage.h"
#include "core/Vault.h"
#include "platform/Clock.h"
#include "platform/CloudError.h"
#include "shared/AutofillShared.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <coroutine>
#include <exception>
#include <vector>

// The end of one item's cloud task. The next task of the same id waits here, so two quick saves
// of one item (two moves, say) never interleave their relocations and deletions.
struct Vault::UploadGate
{
    bool open = false;
    std::vector<std::coroutine_handle<>> waiters;

    struct Awaiter
    {
        std::shared_ptr<UploadGate> gate;
        bool await_ready() const noexcept { return gate->open; }
        void await_suspend(std::coroutine_handle<> waiter) { gate->waiters.push_back(waiter); }
        void await_resume() const noexcept { }
    };

    void release()
    {
        open = true;
        // Resume from the event loop, not from inside the task that is ending.
        for (const auto waiter : std::exchange(waiters, {})) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        }
    }
};

namespace {

// Removes a sealed temporary file once its upload ended, whatever the outcome.
struct TemporaryFile
{
    QString path;
    ~TemporaryFile()
    {
        if (!path.isEmpty()) {
            QFile::remove(path);
        }
    }
};

QList<QUuid> attachmentIDs(const Item& item)
{
    QList<QUuid> ids;
    for (const Attachment& attachment : item.attachments) {
        ids.append(attachment.id);
    }
    return ids;
}

bool lists(const Item& item, const QUuid& attachmentID)
{
    for (const Attachment& attachment : item.attachments) {
        if (attachment.id == attachmentID) {
            return true;
        }
    }
    return false;
}

} // namespace

qsizetype Vault::indexOfItem(const QUuid& id) const
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).id == id) {
            return i;
        }
    }
    return -1;
}

void Vault::save(const Item& item, const QList<AddedFile>& added, const QList<Attachment>& removed)
{
    // A locked store holds no items; a save now would leave one behind in memory while locked.
    if (m_isLocked) {
        return;
    }
    Item copy = item;
    copy.modified = m_platform.clock.now();
    if (copy.vaultID.isEmpty()) {
        if (const auto fallback = myVault()) {
            copy.vaultID = vaultKey(*fallback);
        }
    }
    std::optional<Item> previous;
    if (const qsizetype index = indexOfItem(copy.id); index >= 0) {
        previous = m_items.at(index);
        m_items[index] = copy;
    } else {
        m_items.append(copy);
    }
    m_changedDuringSync.insert(copy.id);
    m_secCache.reset();
    emit itemsChanged();
    saveCache();

    const auto target = vaultInfo(copy);
    if (!target) {
        return; // no known vault: the item stays local
    }
    Upload job {copy, *target, previous, std::nullopt, added, removed, ++m_saveSerial};
    if (previous && previous->vaultID != copy.vaultID) {
        job.oldVault = vaultInfo(*previous);
        if (job.oldVault) {
            addStray(copy.id, {*job.oldVault, attachmentIDs(*previous)});
        }
    }
    // The files of an earlier upload that failed travel with this one.
    if (const auto failed = m_failedUploads.constFind(copy.id); failed != m_failedUploads.constEnd()) {
        QList<AddedFile> carried;
        for (const AddedFile& file : failed->added) {
            const bool newer = std::any_of(
                added.begin(), added.end(), [&](const AddedFile& other) { return other.first.id == file.first.id; });
            if (lists(copy, file.first.id) && !newer) {
                carried.append(file);
            }
        }
        job.added = carried + job.added;
        job.removed = failed->removed + job.removed;
        m_failedUploads.erase(failed);
    }
    m_unsent.insert(copy.id, job.serial);
    startItemTask(copy.id, [this, job = std::move(job)]() { return upload(job); });
}

void Vault::move(const QSet<QUuid>& ids, const VaultInfo::ZoneID& zoneID, bool shared)
{
    const QString target = vaultKey(zoneID, shared);
    // Stored order, so that a move of many items uploads in the order the list shows them.
    QList<QUuid> order;
    for (const Item& item : m_items) {
        if (ids.contains(item.id) && item.vaultID != target) {
            order.append(item.id);
        }
    }
    for (const QUuid& id : order) {
        const qsizetype index = indexOfItem(id);
        if (index < 0 || m_items.at(index).vaultID == target) {
            continue;
        }
        Item item = m_items.at(index);
        item.vaultID = target;
        save(item);
    }
}

void Vault::trash(const QSet<QUuid>& ids)
{
    const QList<Item> snapshot = m_items;
    for (const Item& item : snapshot) {
        if (ids.contains(item.id) && !item.trashed) {
            Item trashed = item;
            trashed.trashed = true;
            save(trashed);
        }
    }
}

void Vault::deletePermanently(const Item& given)
{
    if (m_isLocked) {
        return;
    }
    // A copy first: the argument may be an element of m_items, which the removal destroys.
    const Item item = given;
    m_items.removeIf([&](const Item& candidate) { return candidate.id == item.id; });
    m_changedDuringSync.insert(item.id);
    m_unsent.remove(item.id);
    m_failedUploads.remove(item.id);
    m_secCache.reset();
    emit itemsChanged();
    saveCache();

    // Every zone that holds records of the item: its vault's, and those a move left behind.
    QList<std::pair<VaultInfo, QList<CloudRecordID>>> deletions;
    const auto addDeletion = [&](const VaultInfo& vault, const QList<QUuid>& extra) {
        const CloudZoneID zone = cloudZoneID(vault.zoneID);
        QList<CloudRecordID> recordIDs {{Json::uuidText(item.id), zone}};
        for (const Attachment& attachment : item.attachments) {
            recordIDs.append({Json::uuidText(attachment.id), zone});
        }
        for (const QUuid& id : extra) {
            if (!lists(item, id)) {
                recordIDs.append({Json::uuidText(id), zone});
            }
        }
        deletions.append({vault, recordIDs});
    };
    if (const auto vault = vaultInfo(item)) {
        addDeletion(*vault, {});
    }
    for (const StrayCopy& stray : m_strays.take(item.id)) {
        addDeletion(stray.vault, stray.attachmentIDs);
    }
    if (deletions.isEmpty()) {
        return;
    }
    // After any upload of the same item still running, so that it cannot write the record back.
    startItemTask(item.id, [this, deletions]() -> QCoro::Task<> {
        for (const auto& [vault, recordIDs] : deletions) {
            auto deleting = deleteRecords(vault, recordIDs);
            co_await deleting;
        }
    });
}

void Vault::emptyTrash()
{
    for (const Item& item : trashedItems()) {
        deletePermanently(item);
    }
}

void Vault::startItemTask(const QUuid& id, std::function<QCoro::Task<>()> work)
{
    std::shared_ptr<UploadGate> previous = m_itemTasks.value(id);
    auto mine = std::make_shared<UploadGate>();
    m_itemTasks.insert(id, mine);
    ++m_runningUploads;
    [[maybe_unused]] auto running = runItemTask(std::move(previous), std::move(mine), id, std::move(work));
}

QCoro::Task<> Vault::runItemTask(std::shared_ptr<UploadGate> previous, std::shared_ptr<UploadGate> mine, QUuid id,
    std::function<QCoro::Task<>()> work)
{
    const RunningWork running(*this);
    if (previous) {
        UploadGate::Awaiter waitForPrevious {previous};
        co_await waitForPrevious;
    }
    try {
        auto working = work();
        co_await working;
    } catch (...) {
        // The work reports its own failures; nothing may stop the next task of this item.
    }
    mine->release();
    if (m_itemTasks.value(id) == mine) {
        m_itemTasks.remove(id);
    }
    --m_runningUploads;
}

QCoro::Task<> Vault::upload(Upload job)
{
    const quint64 generation = m_lockGeneration;
    try {
        CloudDatabase& targetDatabase = database(job.target.shared);
        const CloudZoneID targetZone = cloudZoneID(job.target.zoneID);

        auto savingItem = saveRecords({itemRecord(job.item, targetZone)}, targetDatabase, m_platform.clock, closing());
        co_await savingItem;
        releaseTaken(job.item.id, job.serial);

        // When the old vault was unknown at the save, its records stay where they are.
        if (job.previous && job.oldVault) {
            const VaultInfo old = *job.oldVault;
            auto relocating = relocateItem(*job.previous, old.zoneID, old.shared, job.target);
            co_await relocating;
            auto deletingOld = deleteRecordIDs(
                {CloudRecordID {Json::uuidText(job.item.id), cloudZoneID(old.zoneID)}}, database(old.shared));
            co_await deletingOld;
            removeStray(job.item.id, old);
        }

        for (const auto& [attachment, body] : job.added) {
            FileRecord file = fileRecord(attachment, body, job.target);
            const TemporaryFile sealed {file.temporaryFile};
            auto savingFile = saveRecords({file.record}, targetDatabase, m_platform.clock, closing());
            co_await savingFile;
        }

        if (!job.removed.isEmpty()) {
            std::vector<CloudRecordID> removedIDs;
            for (const Attachment& attachment : job.removed) {
                removedIDs.push_back({Json::uuidText(attachment.id), targetZone});
            }
            auto deletingRemoved = deleteRecordIDs(std::move(removedIDs), targetDatabase);
            co_await deletingRemoved;
        }
        if (m_unsent.value(job.item.id) == job.serial) {
            m_unsent.remove(job.item.id);
        }
    } catch (const std::exception& error) {
        // Kept to be tried again after the next synchronisation; a lock drops the bodies.
        if (generation == m_lockGeneration && m_unsent.contains(job.item.id)) {
            m_failedUploads.insert(job.item.id, job);
        }
        showFailure(generation, error);
    }
}

QCoro::Task<> Vault::relocateItem(Item previous, VaultInfo::ZoneID oldZoneID, bool oldShared, VaultInfo target)
{
    CloudDatabase& targetDatabase = database(target.shared);
    CloudDatabase& oldDatabase = database(oldShared);
    const CloudZoneID oldZone = cloudZoneID(oldZoneID);
    for (const Attachment& attachment : previous.attachments) {
        auto fetching = fetchFile(attachment.id, oldZoneID, oldShared);
        const QByteArray body = co_await fetching;
        FileRecord file = fileRecord(attachment, body, target);
        const TemporaryFile sealed {file.temporaryFile};
        auto saving = saveRecords({file.record}, targetDatabase, m_platform.clock, closing());
        co_await saving;
        auto deleting = deleteRecordIDs({CloudRecordID {Json::uuidText(attachment.id), oldZone}}, oldDatabase);
        co_await deleting;
    }
}

void Vault::addStray(const QUuid& id, const StrayCopy& stray)
{
    QList<StrayCopy>& strays = m_strays[id];
    for (StrayCopy& known : strays) {
        if (vaultKey(known.vault) == vaultKey(stray.vault)) {
            for (const QUuid& attachment : stray.attachmentIDs) {
                if (!known.attachmentIDs.contains(attachment)) {
                    known.attachmentIDs.append(attachment);
                }
            }
            return;
        }
    }
    strays.append(stray);
}

void Vault::removeStray(const QUuid& id, const VaultInfo& vault)
{
    const auto found = m_strays.find(id);
    if (found == m_strays.end()) {
        return;
    }
    found->removeIf([&](const StrayCopy& stray) { return vaultKey(stray.vault) == vaultKey(vault); });
    if (found->isEmpty()) {
        m_strays.erase(found);
    }
}

QCoro::Task<> Vault::finishMove(QUuid id)
{
    const quint64 generation = m_lockGeneration;
    const qsizetype index = indexOfItem(id);
    if (index < 0 || !m_strays.contains(id)) {
        co_return; // finished meanwhile, or nothing to judge by after a lock
    }
    const Item item = m_items.at(index);
    const auto target = vaultInfo(item);
    if (!target) {
        co_return;
    }
    const QList<StrayCopy> strays = m_strays.value(id);
    try {
        for (const StrayCopy& stray : strays) {
            if (vaultKey(stray.vault) != vaultKey(*target)) {
                auto bringing = bringFilesHome(item, stray, *target);
                co_await bringing;
                // The old item record, and bodies the item no longer lists, go last.
                const CloudZoneID zone = cloudZoneID(stray.vault.zoneID);
                std::vector<CloudRecordID> leftovers {{Json::uuidText(id), zone}};
                for (const QUuid& attachment : stray.attachmentIDs) {
                    if (!lists(item, attachment)) {
                        leftovers.push_back({Json::uuidText(attachment), zone});
                    }
                }
                auto deleting = deleteRecordIDs(std::move(leftovers), database(stray.vault.shared));
                co_await deleting;
            }
            removeStray(id, stray.vault);
        }
    } catch (const std::exception& error) {
        showFailure(generation, error);
    }
}

QCoro::Task<> Vault::bringFilesHome(Item item, StrayCopy stray, VaultInfo target)
{
    CloudDatabase& targetDatabase = database(target.shared);
    CloudDatabase& strayDatabase = database(stray.vault.shared);
    const CloudZoneID strayZone = cloudZoneID(stray.vault.zoneID);
    for (const Attachment& attachment : item.attachments) {
        // What is found where now decides, not what the last synchronisation saw: the item's own
        // upload may have moved some files since.
        bool home = true;
        try {
            auto looking = targetDatabase.fetchRecord({Json::uuidText(attachment.id), cloudZoneID(target.zoneID)});
            co_await looking;
        } catch (const CloudError& error) {
            if (error.code() != CloudErrorCode::unknownItem) {
                throw;
            }
            home = false;
        }
        if (!home) {
            std::optional<QByteArray> body;
            try {
                auto fetching = fetchFile(attachment.id, stray.vault.zoneID, stray.vault.shared);
                body = co_await fetching;
            } catch (const CloudError& error) {
                if (error.code() != CloudErrorCode::unknownItem) {
                    throw;
                }
            }
            if (!body) {
                continue; // in neither zone: nothing to bring
            }
            FileRecord file = fileRecord(attachment, *body, target);
            const TemporaryFile sealed {file.temporaryFile};
            auto saving = saveRecords({file.record}, targetDatabase, m_platform.clock, closing());
            co_await saving;
        }
        auto deleting = deleteRecordIDs({CloudRecordID {Json::uuidText(attachment.id), strayZone}}, strayDatabase);
        co_await deleting;
    }
}

void Vault::resumeUnsent()
{
    // A failed upload whose item a later upload wrote may still owe files.
    for (auto it = m_failedUploads.constBegin(); it != m_failedUploads.constEnd(); ++it) {
        if (!m_unsent.contains(it.key())) {
            m_unsent.insert(it.key(), ++m_saveSerial);
        }
    }
    for (const QUuid& id : m_unsent.keys()) {
        if (m_itemTasks.contains(id)) {
            continue; // its upload still runs
        }
        const qsizetype index = indexOfItem(id);
        const auto target = index >= 0 ? vaultInfo(m_items.at(index)) : std::nullopt;
        if (!target) {
            m_unsent.remove(id);
            m_failedUploads.remove(id);
            continue;
        }
        const Item& item = m_items.at(index);
        Upload job {item, *target, std::nullopt, std::nullopt, {}, {}, m_unsent.value(id)};
        if (const auto failed = m_failedUploads.constFind(id); failed != m_failedUploads.constEnd()) {
            for (const AddedFile& file : failed->added) {
                if (lists(item, file.first.id)) {
                    job.added.append(file);
                }
            }
            job.removed = failed->removed;
            m_failedUploads.erase(failed);
        }
        startItemTask(id, [this, job = std::move(job)]() { return upload(job); });
    }
    for (const QUuid& id : m_strays.keys()) {
        startItemTask(id, [this, id]() { return finishMove(id); });
    }
}

void Vault::releaseTaken(const QUuid& id, quint64 serial)
{
    QList<AutofillShared::NewLogin> logins;
    m_takenLogins.removeIf([&](const TakenEntry<AutofillShared::NewLogin>& taken) {
        const bool written = taken.itemID == id && taken.serial <= serial;
        if (written) {
            logins.append(taken.entry);
        }
        return written;
    });
    QList<AutofillShared::NewPasskey> passkeys;
    m_takenPasskeys.removeIf([&](const TakenEntry<AutofillShared::NewPasskey>& taken) {
        const bool written = taken.itemID == id && taken.serial <= serial;
        if (written) {
            passkeys.append(taken.entry);
        }
        return written;
    });
    if (!logins.isEmpty()) {
        AutofillShared::removeNewLogins(m_platform.groupFolder, m_platform.sharedKeychain, logins);
    }
    if (!passkeys.isEmpty()) {
        AutofillShared::removeNewPasskeys(m_platform.groupFolder, m_platform.sharedKeychain, passkeys);
    }
}
