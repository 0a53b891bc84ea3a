// The store's record operations on the cloud database: vaults, attachment bodies, renames and
// deletions.

#include "core/ErrorMessage.h"
#include "core/ItemTaskQueue.h"
#include "core/Vault.h"
#include "core/VaultError.h"
#include "core/sync/CloudRecordError.h"
#include "core/sync/VaultOutbox.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/cloud/CloudError.h"
#include "platform/cloud/CloudShareMetadata.h"
#include "platform/secrets/Crypto.h"

#include <QFile>
#include <algorithm>

// The arguments are taken by value, so the coroutine keeps its own copies while it is suspended.
QCoro::Task<QByteArray> Vault::fetchFile(QUuid attachmentID, VaultInfo::ZoneID zoneID, bool shared)
{
    auto fetching = fetchFileBody(m_sync.database(shared), attachmentID, cloudZoneID(zoneID));
    QByteArray body = co_await fetching;
    co_return body;
}

QCoro::Task<> Vault::renameVault(VaultInfo vault, QString newName)
{
    // Renamed here at once; the outbox writes the cloud.
    if (newName.isEmpty() || m_isLocked) {
        co_return;
    }
    // The key is built from zone and database, not from the name, so it still identifies the vault
    // after the rename.
    const QString key = vaultKey(vault);
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_vaults.size(); ++i) {
        if (vaultKey(m_vaults.at(i)) == key) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        co_return;
    }
    // Kept for the way back: if the outbox cannot take the entry, this list is restored and the
    // error is reported through setSyncError, not thrown.
    const QList<VaultInfo> before = m_vaults;
    QList<VaultInfo> renamed = before;
    renamed[index].name = newName;
    setVaults(renamed);
    OutboxEntry entry;
    entry.kind = OutboxEntry::Kind::renameVault;
    entry.vaultKey = key;
    entry.name = newName;
    if (!m_outbox->enqueue(std::move(entry))) {
        setVaults(before);
        setSyncError(userMessage(VaultError::notWritten));
        co_return;
    }
    // The cache is written only once the outbox has accepted the change, so a refused rename is
    // not saved by this call.
    saveCache();
    auto sending = m_itemTasks->waitFor(key);
    co_await sending;
}
