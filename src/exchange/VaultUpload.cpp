#include "exchange/VaultUpload.h"

#include "core/Vault.h"
#include "core/sync/CloudRecordError.h"
#include "platform/Clock.h"
#include "platform/files/FolderError.h"
#include "platform/files/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <vector>

namespace {

// A folder of its own in this user's private runtime folder, never the shared temporary folder;
// QTemporaryDir makes it with mode 0700. Named by this process, so a later start removes it once the
// process was killed.
std::unique_ptr<QTemporaryDir> makeFolder()
{
    try {
        const QString uploads = PrivateFiles::runtimeFolder() + QStringLiteral("/uploads");
        if (PrivateFiles::makeFolder(uploads)) {
            auto folder = std::make_unique<QTemporaryDir>(uploads + QLatin1Char('/')
                + PrivateFiles::temporaryPrefix(QStringLiteral("import")) + QStringLiteral("XXXXXX"));
            if (folder->isValid()) {
                return folder;
            }
        }
    } catch (const FolderException&) {
        // No private folder: the caller is told by the null result.
    }
    return nullptr;
}

QString nameKey(const QString& name)
{
    return name.normalized(QString::NormalizationForm_C);
}

} // namespace

VaultUpload::VaultUpload(Vault& vault)
    : m_vault(vault)
    , m_locked(vault.lockToken())
    , m_folder(makeFolder())
{ }

QHash<QString, VaultInfo> VaultUpload::ownVaultsByName(const QList<VaultInfo>& vaults)
{
    QHash<QString, VaultInfo> targets;
    for (const VaultInfo& vault : vaults) {
        if (!vault.shared && !targets.contains(nameKey(vault.name))) {
            targets.insert(nameKey(vault.name), vault);
        }
    }
    return targets;
}

VaultInfo VaultUpload::target(const QHash<QString, VaultInfo>& targets, const QString& name)
{
    return targets.value(nameKey(name));
}

bool VaultUpload::stillUnlocked() const
{
    return !m_locked.stop_requested() && !m_vault.isLocked();
}

QCoro::Task<> VaultUpload::createMissing(QHash<QString, VaultInfo>& targets, QStringList names)
{
    for (const QString& given : names) {
        const QString name = nameKey(given);
        if (targets.contains(name)) {
            continue;
        }
        auto creating = m_vault.cloud().createVault(name);
        const VaultInfo made = co_await creating;
        targets.insert(name, made);
        if (stillUnlocked()) {
            m_vault.appendVault(made);
        }
    }
}

QCoro::Task<> VaultUpload::saveItems(QList<std::pair<Item, VaultInfo>> items)
{
    std::vector<CloudRecord> records;
    records.reserve(size_t(items.size()));
    for (const auto& [item, target] : items) {
        records.push_back(itemRecord(item, cloudZoneID(target.zoneID)));
    }
    // All of the batch or none: the caller adds a saved batch to the store, and an item saved from
    // a failed batch but not added would be saved a second time by an import run again.
    auto saving = saveRecords(std::move(records), m_vault.cloud().database(false), m_vault.platform().clock, {}, true);
    co_await saving;
}

namespace {

// Removes the sealed files of one batch however the batch ends.
struct SealedFiles
{
    QStringList paths;
    ~SealedFiles()
    {
        for (const QString& path : paths) {
            QFile::remove(path);
        }
    }
};

} // namespace

QCoro::Task<> VaultUpload::saveBodies(QList<Body> bodies)
{
    if (!m_folder) {
        throw CloudRecordException(CloudRecordError::cannotWriteFile);
    }
    SealedFiles sealed;
    std::vector<CloudRecord> records;
    for (const Body& body : bodies) {
        FileRecord file = fileRecord(body.attachment, body.data, body.target, m_folder->path());
        sealed.paths.append(file.temporaryFile);
        records.push_back(std::move(file.record));
    }
    auto saving = saveRecords(std::move(records), m_vault.cloud().database(false), m_vault.platform().clock);
    co_await saving;
}
