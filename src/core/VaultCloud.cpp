// The store's record operations on the cloud database: vaults, attachment bodies, renames and
// deletions.

#include "core/CloudRecordError.h"
#include "core/ErrorMessage.h"
#include "core/Vault.h"
#include "core/VaultError.h"
#include "platform/CloudError.h"
#include "platform/Crypto.h"

#include <QFile>

Vault::Vault(const Platform& platform, CloudContainer& container, QObject* parent)
    : Vault(platform, parent)
{
    m_container = &container;
}

CloudDatabase& Vault::database(bool shared)
{
    if (!m_container) {
        throw CloudError(CloudErrorCode::notAuthenticated);
    }
    return shared ? m_container->sharedCloudDatabase() : m_container->privateCloudDatabase();
}

void Vault::setSyncing(bool syncing)
{
    if (m_syncing != syncing) {
        m_syncing = syncing;
        emit syncingChanged();
    }
}

void Vault::setSyncError(const std::optional<QString>& error)
{
    m_syncError = error;
    emit syncErrorChanged();
}

void Vault::showFailure(quint64 generation, const std::exception& error)
{
    if (generation == m_lockGeneration) {
        setSyncError(errorMessage(error));
    }
}

void Vault::setLoadedOnce(bool loadedOnce)
{
    if (m_loadedOnce != loadedOnce) {
        m_loadedOnce = loadedOnce;
        emit loadedOnceChanged();
    }
}

QCoro::Task<VaultInfo> Vault::createVault(QString name)
{
    // The zone and its name are made in one write: no nameless zone is left behind. A zone name that
    // is taken already (another computer or member came first) is tried again under a new id.
    constexpr int kAttempts = 3;
    CloudDatabase& privateDatabase = database(false);
    for (int attempt = 1;; ++attempt) {
        const CloudZoneID zoneID {CloudRecords::zonePrefix + Json::uuidText(QUuid::createUuid())};
        std::vector<CloudRecord> records {vaultInfoRecord(zoneID, name)};
        bool taken = false;
        try {
            auto creating = privateDatabase.createRecordZone(zoneID, std::move(records));
            co_await creating;
        } catch (const CloudError& error) {
            if (error.code() != CloudErrorCode::constraintViolation || attempt == kAttempts) {
                throw;
            }
            taken = true;
        }
        if (!taken) {
            co_return VaultInfo {name, vaultZoneID(zoneID)};
        }
    }
}

QCoro::Task<QByteArray> Vault::fetchFile(QUuid attachmentID, VaultInfo::ZoneID zoneID, bool shared)
{
    CloudDatabase& db = database(shared);
    auto fetching = db.fetchRecord(CloudRecordID {Json::uuidText(attachmentID), cloudZoneID(zoneID)});
    const CloudRecord record = co_await fetching;

    const CloudValue* fileValue = record.field(QStringLiteral("file"));
    const auto* asset = fileValue ? std::get_if<CloudAsset>(fileValue) : nullptr;
    if (!asset || asset->filePath.isEmpty()) {
        throw VaultException(VaultError::missingFile);
    }
    const CloudValue* keyValue = record.encryptedValue(QStringLiteral("key"));
    const auto* key = keyValue ? std::get_if<QByteArray>(keyValue) : nullptr;
    if (!key) {
        throw VaultException(VaultError::missingFile);
    }
    QFile file(asset->filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw CloudRecordException(CloudRecordError::cannotReadFile);
    }
    const QByteArray sealed = file.readAll();
    const auto plain = Crypto::openGcm(*key, sealed);
    if (!plain) {
        throw CloudRecordException(CloudRecordError::damagedFile);
    }
    co_return *plain;
}

QCoro::Task<> Vault::renameVault(VaultInfo vault, QString newName)
{
    // Started on its own by the windows: the store waits for it as it goes.
    const RunningWork running(*this);
    if (newName.isEmpty()) {
        co_return;
    }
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
    QList<VaultInfo> renamed = m_vaults;
    renamed[index].name = newName;
    setVaults(renamed);
    saveCache();

    const quint64 generation = m_lockGeneration;
    try {
        auto saving = saveRecords(
            {vaultInfoRecord(cloudZoneID(vault.zoneID), newName)}, database(vault.shared), m_platform.clock);
        co_await saving;
    } catch (const std::exception& error) {
        showFailure(generation, error);
    }
}

QCoro::Task<bool> Vault::deleteRecords(VaultInfo vault, QList<CloudRecordID> recordIDs)
{
    const quint64 generation = m_lockGeneration;
    bool deleted = false;
    try {
        auto deleting = deleteRecordIDs({recordIDs.begin(), recordIDs.end()}, database(vault.shared));
        co_await deleting;
        deleted = true;
    } catch (const std::exception& error) {
        showFailure(generation, error);
    }
    co_return deleted;
}
