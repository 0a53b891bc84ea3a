// Synchronisation as the store runs it: the engine (CloudSync) reads and settles, the store
// publishes; share acceptance and a person's first vault; the data fixes run at the end of every
// successful synchronisation.

#include "core/ErrorMessage.h"
#include "core/ItemTaskQueue.h"
#include "core/Vault.h"
#include "core/VaultError.h"
#include "core/sync/DataFixes.h"
#include "core/sync/VaultOutbox.h"
#include "platform/Clock.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/cloud/CloudError.h"
#include "platform/cloud/CloudShareMetadata.h"
#include "platform/files/SettingsError.h"
#include "platform/files/SettingsStore.h"
#include "shared/Text.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <cstdio>

QCoro::Task<> Vault::sync()
{
    // A store without a cloud container shows its cache and has nothing to read.
    if (m_isLocked || !m_sync.hasCloud()) {
        co_return;
    }
    // A run that began before a lock ends without publishing at its next step; it does not hold
    // back the run of the next unlock.
    if (m_syncing && m_sync.runsUnderThisLock()) {
        co_return;
    }
    // After every co_await: nothing is touched once the store went, nothing published after a lock.
    const std::stop_token gone = m_untilGone.token();
    const std::stop_token locked = m_untilLock.token();
    const quint64 run = m_sync.begin(locked);
    m_syncFailure.reset();
    setSyncing(true);

    std::optional<ZoneReads> read;
    std::optional<QString> failure;
    std::optional<CloudError> cloudFailure;
    try {
        auto reading = m_sync.read(locked);
        read = co_await reading;
    } catch (const std::exception& error) {
        failure = errorMessage(error);
        if (const auto* cloud = dynamic_cast<const CloudError*>(&error)) {
            cloudFailure = *cloud;
        }
    } catch (...) {
        failure = errorMessage(std::current_exception());
    }

    if (gone.stop_requested()) {
        co_return;
    }
    if (locked.stop_requested()) {
        if (m_sync.isLast(run)) {
            setSyncing(false);
        }
        co_return;
    }
    if (failure) {
        m_syncFailure = cloudFailure;
        setSyncError(failure);
        setSyncing(false);
        co_return;
    }

    const SyncOutcome outcome = m_sync.settle(std::move(*read), m_vaults, m_items, *m_outbox);
    setVaults(outcome.vaults);
    // Most of what a synchronisation reads is what the store holds already: those items keep what
    // was made of them.
    setItemsByRows(outcome.items);
    saveCache();
    setSyncError(m_outbox->notices());
    setLoadedOnce(true);

    for (const auto& [copy, readTag] : outcome.ownCopies) {
        m_outbox->keepAsOwnItem(copy, readTag);
    }
    m_outbox->resumeUnsent();
    for (const SyncOutcome::StaleHalf& stale : outcome.staleHalves) {
        // The store's own unsent move finishes it when it is sent.
        if (!m_outbox->unsentSerial(stale.moved.id)) {
            m_outbox->finishMove(stale.moved, stale.vault, stale.changeTag);
        }
    }
    importPendingFromExtensions();
    if (!locked.stop_requested()) {
        auto migrating = runOwnerMigration(*this, locked);
        co_await migrating;
    }
    if (!locked.stop_requested()) {
        auto reverting = runOwnerMigrationRevert(*this);
        co_await reverting;
    }
    if (!locked.stop_requested()) {
        convertArchivedToTrash(*this);
    }
    if (gone.stop_requested()) {
        co_return;
    }
    if (m_sync.isLast(run)) {
        setSyncing(false);
    }
}

QCoro::Task<> Vault::acceptShare(QString url)
{
    // Accepts a share another account sent, then synchronises; a failure goes to syncError.
    const std::stop_token locked = m_untilLock.token();
    bool accepted = false;
    try {
        auto fetching = m_sync.shareMetadata(url);
        const CloudShareMetadata metadata = co_await fetching;
        if (locked.stop_requested()) {
            co_return;
        }
        auto accepting = m_sync.acceptShare(metadata);
        co_await accepting;
        accepted = true;
    } catch (const std::exception& error) {
        if (!locked.stop_requested()) {
            setSyncError(errorMessage(error));
        }
    }
    if (!accepted || locked.stop_requested()) {
        co_return;
    }
    auto syncing = sync();
    co_await syncing;
}

QCoro::Task<> Vault::createVaultAndAppend(QString name)
{
    // Listed at once and made in the cloud from the outbox, whenever the cloud can be reached.
    if (m_isLocked || name.isEmpty()) {
        co_return;
    }
    const VaultInfo made {
        name, vaultZoneID(CloudZoneID {CloudRecords::zonePrefix + Json::uuidText(QUuid::createUuid())})};
    const QList<VaultInfo> before = m_vaults;
    QList<VaultInfo> vaults = before;
    vaults.append(made);
    setVaults(vaults);
    OutboxEntry entry;
    entry.kind = OutboxEntry::Kind::createVault;
    entry.vaultKey = vaultKey(made);
    entry.name = name;
    if (!m_outbox->enqueue(std::move(entry))) {
        setVaults(before);
        setSyncError(userMessage(VaultError::notWritten));
        co_return;
    }
    saveCache();
    // Callers that wait see the cloud's answer too (a failure in syncError).
    auto sending = m_itemTasks->waitFor(vaultKey(made));
    co_await sending;
}
