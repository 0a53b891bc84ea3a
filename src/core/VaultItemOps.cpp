// The operations that change items: each changes memory, the sealed cache and AutoFill at once,
// then writes the cloud database in a task of its own.
#include "core/CloudRecords.h"
#include "core/ErrorMessage.h"
#include "core/Vault.h"
#include "platform/Clock.h"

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
    m_secCache.reset();
    emit itemsChanged();
    saveLater();

    const auto target = vaultInfo(copy);
    if (!target) {
        return; // no known vault: the item stays local
    }
    Upload job {copy, *target, previous, added, removed};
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

void Vault::deletePermanently(const Item& item)
{
    if (m_isLocked) {
        return;
    }
    m_items.removeIf([&](const Item& candidate) { return candidate.id == item.id; });
    m_secCache.reset();
    emit itemsChanged();
    saveCache();

    const auto vault = vaultInfo(item);
    if (!vault) {
        return;
    }
    QList<CloudRecordID> recordIDs;
    const CloudZoneID zone = cloudZoneID(vault->zoneID);
    recordIDs.append({Json::uuidText(item.id), zone});
    for (const Attachment& attachment : item.attachments) {
        recordIDs.append({Json::uuidText(attachment.id), zone});
    }
    // After any upload of the same item still running, so that it cannot write the record back.
    startItemTask(item.id, [this, vault = *vault, recordIDs]() -> QCoro::Task<> {
        auto deleting = deleteRecords(vault, recordIDs);
        co_await deleting;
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
    if (previous) {
        UploadGate::Awaiter waitForPrevious {previous};
        co_await waitForPrevious;
    }
    try {
        auto running = work();
        co_await running;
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

        auto savingItem = saveRecords({itemRecord(job.item, targetZone)}, targetDatabase, m_platform.clock);
        co_await savingItem;

        if (job.previous && job.previous->vaultID != job.item.vaultID) {
            // The old vault as it is known now; when it is gone its records stay where they are.
            if (const auto old = vaultInfo(*job.previous)) {
                auto relocating = relocateItem(*job.previous, old->zoneID, old->shared, job.target);
                co_await relocating;
                auto deletingOld = deleteRecordIDs(
                    {CloudRecordID {Json::uuidText(job.item.id), cloudZoneID(old->zoneID)}}, database(old->shared));
                co_await deletingOld;
            }
        }

        for (const auto& [attachment, body] : job.added) {
            FileRecord file = fileRecord(attachment, body, job.target);
            const TemporaryFile sealed {file.temporaryFile};
            auto savingFile = saveRecords({file.record}, targetDatabase, m_platform.clock);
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
    } catch (const std::exception& error) {
        if (generation == m_lockGeneration) {
            setSyncError(errorMessage(error));
        }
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
        auto saving = saveRecords({file.record}, targetDatabase, m_platform.clock);
        co_await saving;
        auto deleting = deleteRecordIDs({CloudRecordID {Json::uuidText(attachment.id), oldZone}}, oldDatabase);
        co_await deleting;
    }
}
