#include "exchange/Backup.h"

#include "core/Vault.h"
#include "core/VaultError.h"
#include "exchange/BackupError.h"
#include "exchange/VaultUpload.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/Keychain.h"
#include "platform/PrivateFiles.h"
#include "platform/SettingsStore.h"
#include "platform/XdgFolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

namespace {

const QString kProductFolder = QStringLiteral("QLT Pass");

// The value of XDG_DOCUMENTS_DIR in user-dirs.dirs: "$HOME/..." or an absolute path, quoted.
std::optional<QString> userDirsDocuments()
{
    QFile file(XdgFolders::configHome() + QStringLiteral("/user-dirs.dirs"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return std::nullopt;
    }
    const QString prefix = QStringLiteral("XDG_DOCUMENTS_DIR=");
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.startsWith(prefix)) {
            continue;
        }
        QString value = line.mid(prefix.size());
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) {
            value = value.mid(1, value.size() - 2);
        }
        if (value.startsWith(QStringLiteral("$HOME"))) {
            value = QDir::homePath() + value.mid(5);
        }
        if (QDir::isAbsolutePath(value) && QDir::cleanPath(value) != QDir::cleanPath(QDir::homePath())) {
            return QDir::cleanPath(value);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

QString uuidKey(const QUuid& id)
{
    return Json::uuidText(id);
}

} // namespace

QString Backup::documentsFolder()
{
    return userDirsDocuments().value_or(QDir::homePath() + QStringLiteral("/Documents"));
}

QString Backup::folderPath(const SettingsStore& standardDefaults)
{
    QString folder;
    const QString project = standardDefaults.stringValue(kProjectFolderKey);
    if (!project.isEmpty()) {
        const QDir drive(QDir::homePath() + QStringLiteral("/SynologyDrive"));
        const QStringList entries
            = drive.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QString& entry : entries) {
            const QString product
                = drive.filePath(entry) + QLatin1Char('/') + project + QLatin1Char('/') + kProductFolder;
            if (QFileInfo::exists(product)) {
                folder = product + QStringLiteral("/백업");
                break;
            }
        }
    }
    if (folder.isEmpty()) {
        folder = documentsFolder() + QStringLiteral("/QLT Pass 백업");
    }
    PrivateFiles::makeFolder(folder);
    return folder;
}

QByteArray Backup::key(Keychain& keychain)
{
    const Keychain::Lookup found = keychain.find(kKeyAccount);
    if (found.status == Keychain::Status::success) {
        return found.data;
    }
    const QByteArray made = Crypto::randomBytes(32);
    if (keychain.add(kKeyAccount, made) != Keychain::Status::success) {
        throw VaultException(VaultError::missingFile);
    }
    return made;
}

QString Backup::fileName(const QDateTime& localTime)
{
    return QStringLiteral("QLT Pass ") + localTime.toString(QStringLiteral("yyMMdd-HHmm")) + QLatin1Char('.')
        + kExtension;
}

QByteArray Backup::seal(const BackupFile& backup, const QByteArray& key)
{
    const auto box = Crypto::sealGcm(key, Json::dump(backup.toJson()));
    if (!box) {
        throw BackupException(BackupError::cannotSeal);
    }
    return *box;
}

BackupFile Backup::open(const QByteArray& box, const QByteArray& key)
{
    const auto plain = Crypto::openGcm(key, box);
    if (!plain) {
        throw BackupException(BackupError::cannotOpen);
    }
    const auto json = Json::parse(*plain);
    auto backup = json ? BackupFile::fromJson(*json) : std::nullopt;
    if (!backup) {
        throw BackupException(BackupError::damaged);
    }
    return std::move(*backup);
}

std::optional<QString> Backup::newestFile(const QString& folder)
{
    const QFileInfoList entries
        = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    std::optional<QFileInfo> chosen;
    for (const QFileInfo& entry : entries) {
        if (entry.suffix() != kExtension) {
            continue;
        }
        if (!chosen || chosen->lastModified() < entry.lastModified()) {
            chosen = entry;
        }
    }
    if (!chosen) {
        return std::nullopt;
    }
    return chosen->filePath();
}

QCoro::Task<Backup::Written> Backup::exportBackup(Vault& vault)
{
    const QList<Item> items = vault.items();
    BackupFile backup;
    for (const Item& item : items) {
        const auto info = vault.vaultInfo(item);
        if (!info) {
            continue;
        }
        backup.entries.append({info->name, item});
        for (const Attachment& attachment : item.attachments) {
            const QString name = uuidKey(attachment.id);
            if (backup.files.contains(name)) {
                continue;
            }
            try {
                auto fetching = vault.fetchFile(attachment.id, info->zoneID, info->shared);
                backup.files.insert(name, co_await fetching);
            } catch (const std::exception&) {
                // A body that cannot be had is left out; the entry still lists it.
            }
        }
    }
    backup.created = vault.platform().clock.now();
    QSet<QString> seen;
    for (const VaultInfo& info : vault.vaults()) {
        if (!seen.contains(info.name)) {
            seen.insert(info.name);
            backup.vaults.append(info.name);
        }
    }
    // Plain code-point order, as the document promises; QString's operator< orders UTF-16 units.
    std::sort(backup.vaults.begin(), backup.vaults.end(),
        [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });

    const QByteArray box = seal(backup, key(vault.platform().privateKeychain));
    const QDateTime now = QDateTime::fromSecsSinceEpoch(qint64(vault.platform().clock.now().unix())).toLocalTime();
    const QString path = folderPath(vault.platform().standardDefaults) + QLatin1Char('/') + fileName(now);
    if (!PrivateFiles::writeAtomically(path, box)) {
        throw BackupException(BackupError::cannotWrite);
    }
    co_return Written {path, backup.entries.size(), backup.files.size()};
}

QCoro::Task<Backup::Restored> Backup::restoreLatestBackup(Vault& vault)
{
    const auto path = newestFile(folderPath(vault.platform().standardDefaults));
    if (!path) {
        throw VaultException(VaultError::missingFile);
    }
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw BackupException(BackupError::cannotRead);
    }
    const QByteArray box = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw BackupException(BackupError::cannotRead);
    }
    BackupFile backup = open(box, key(vault.platform().privateKeychain));
    auto merging = mergeBackup(vault, std::move(backup));
    co_return co_await merging;
}

QCoro::Task<Backup::Restored> Backup::mergeBackup(Vault& vault, BackupFile backup)
{
    VaultUpload upload(vault);

    // Items the store holds, trash and archive included, are never overwritten.
    QSet<QUuid> held;
    for (const Item& item : vault.items()) {
        held.insert(item.id);
    }
    QList<BackupFile::Entry> fresh;
    for (const BackupFile::Entry& entry : backup.entries) {
        if (!held.contains(entry.item.id)) {
            held.insert(entry.item.id);
            fresh.append(entry);
        }
    }

    QHash<QString, VaultInfo> targets = VaultUpload::ownVaultsByName(vault.vaults());
    QStringList names = backup.vaults;
    for (const BackupFile::Entry& entry : fresh) {
        names.append(entry.vault);
    }
    names.removeDuplicates();
    auto creating = upload.createMissing(targets, names);
    co_await creating;

    QList<std::pair<Item, VaultInfo>> restored;
    for (const BackupFile::Entry& entry : fresh) {
        Item item = entry.item;
        const VaultInfo target = VaultUpload::target(targets, entry.vault);
        item.vaultID = vaultKey(target);
        restored.append({item, target});
    }
    for (qsizetype start = 0; start < restored.size(); start += VaultUpload::kItemBatch) {
        auto saving = upload.saveItems(restored.mid(start, VaultUpload::kItemBatch));
        co_await saving;
    }

    qsizetype fileCount = 0;
    for (const auto& [item, target] : restored) {
        for (qsizetype start = 0; start < item.attachments.size(); start += VaultUpload::kBodyBatch) {
            QList<VaultUpload::Body> bodies;
            for (const Attachment& attachment : item.attachments.mid(start, VaultUpload::kBodyBatch)) {
                const auto body = backup.files.constFind(uuidKey(attachment.id));
                if (body != backup.files.cend()) {
                    bodies.append({attachment, *body, target});
                }
            }
            if (bodies.isEmpty()) {
                continue;
            }
            auto saving = upload.saveBodies(bodies);
            co_await saving;
            fileCount += bodies.size();
        }
    }

    if (upload.stillUnlocked()) {
        QList<Item> items;
        for (const auto& pair : restored) {
            items.append(pair.first);
        }
        vault.appendNewItems(items);
        vault.saveCache();
        auto syncing = vault.sync();
        co_await syncing;
    }
    co_return Restored {restored.size(), fileCount};
}
