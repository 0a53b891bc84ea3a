// The operations that change items: each changes memory, the outbox, the sealed cache and
// AutoFill at once; the outbox (VaultOutbox.cpp) then writes the cloud database.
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

namespace { } // namespace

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

    OutboxEntry entry;
    entry.kind = OutboxEntry::Kind::saveItem;
    entry.item = copy;
    entry.base = previous;
    entry.baseTag = previous ? m_tags.value(copy.id) : QString();
    for (const auto& [attachment, body] : added) {
        entry.addedFiles.append(attachment.id);
    }
    for (const Attachment& attachment : removed) {
        entry.removedFiles.append(attachment.id);
    }
    // The bodies are on disk, sealed, before the outbox that names them and before a task reads
    // them back.
    if (!added.isEmpty()) {
        if (const auto key = cacheKey()) {
            for (const auto& [attachment, body] : added) {
                Outbox::writeBody(outboxFolder(), *key, attachment.id, body);
            }
        }
    }
    enqueue(std::move(entry));
    saveLater();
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
    m_secCache.reset();
    emit itemsChanged();

    // What the cloud may hold of the item: what it held before an unsent save (which never needs
    // to go out now) and what that save may have written already; else the item as it is here.
    // Each record goes only while it is still that: another computer's newer change stays.
    QList<OutboxEntry::Removal> removals;
    const auto unsent = std::find_if(m_outbox.begin(), m_outbox.end(), [&](const OutboxEntry& entry) {
        return entry.kind == OutboxEntry::Kind::saveItem && entry.item->id == item.id
            && !m_sending.contains(entry.serial);
    });
    if (unsent != m_outbox.end()) {
        if (unsent->base) {
            removals.append({unsent->base->vaultID, unsent->baseTag, *unsent->base, true});
        }
        removals.append({unsent->item->vaultID, QString(), *unsent->item, true});
        for (const QUuid& file : unsent->addedFiles) {
            Outbox::removeBody(outboxFolder(), file);
        }
        m_outbox.erase(unsent);
    } else {
        const bool sending = std::any_of(m_outbox.begin(), m_outbox.end(),
            [&](const OutboxEntry& entry) { return entry.subject() == Json::uuidText(item.id); });
        removals.append({item.vaultID, sending ? QString() : m_tags.value(item.id), item, true});
    }
    removals.removeIf([&](const OutboxEntry::Removal& removal) { return !vaultInfoByKey(removal.vaultKey); });
    if (removals.isEmpty()) {
        writeOutbox();
        saveCache();
        return;
    }
    OutboxEntry entry;
    entry.kind = OutboxEntry::Kind::removeItem;
    entry.removedID = item.id;
    entry.removals = removals;
    enqueue(std::move(entry));
    saveCache();
}

void Vault::emptyTrash()
{
    for (const Item& item : trashedItems()) {
        deletePermanently(item);
    }
}

QCoro::Task<> Vault::waitForTasks(QString subject)
{
    if (const std::shared_ptr<UploadGate> last = m_itemTasks.value(subject)) {
        UploadGate::Awaiter waiting {last};
        co_await waiting;
    }
}

void Vault::startItemTask(const QString& subject, std::function<QCoro::Task<>()> work)
{
    std::shared_ptr<UploadGate> previous = m_itemTasks.value(subject);
    auto mine = std::make_shared<UploadGate>();
    m_itemTasks.insert(subject, mine);
    ++m_runningUploads;
    [[maybe_unused]] auto running = runItemTask(std::move(previous), std::move(mine), subject, std::move(work));
}

QCoro::Task<> Vault::runItemTask(std::shared_ptr<UploadGate> previous, std::shared_ptr<UploadGate> mine,
    QString subject, std::function<QCoro::Task<>()> work)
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
        // The work reports its own failures; nothing may stop the next task of this subject.
    }
    mine->release();
    if (m_itemTasks.value(subject) == mine) {
        m_itemTasks.remove(subject);
    }
    --m_runningUploads;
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
