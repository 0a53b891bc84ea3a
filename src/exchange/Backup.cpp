/*
 * Seals a vault's items and attachment bodies into one file in a local folder, and merges the
 * newest such file back. An export gathers entries and bodies, turns them into JSON, seals that
 * with a key from the keychain and writes it atomically. A restore goes the other way through
 * newestFile, key and open, then mergeBackup sorts the entries into held and new ones, creates
 * missing vaults and uploads bodies ahead of items. Both directions rely on the same folder, key
 * and JSON form. The cloud steps suspend, so the store may be locked by the time they finish.
 */
#include "exchange/Backup.h"

#include "core/Vault.h"
#include "core/VaultError.h"
#include "exchange/BackupError.h"
#include "exchange/VaultUpload.h"
#include "platform/Clock.h"
#include "platform/files/PrivateFiles.h"
#include "platform/files/SettingsStore.h"
#include "platform/files/XdgFolders.h"
#include "platform/secrets/Crypto.h"
#include "platform/secrets/Keychain.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <exception>

namespace {

const QString kProductFolder = QStringLiteral("QLT Pass");

// The value of XDG_DOCUMENTS_DIR in user-dirs.dirs: "$HOME/..." or an absolute path, quoted.
std::optional<QString> userDirsDocuments()
{
    QFile file(XdgFolders::configHome() + QStringLiteral("/user-dirs.dirs"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return std::nullopt;
    }
    // The trimmed line has to begin with the name, so an entry commented out with "#" does not
    // match.
    const QString prefix = QStringLiteral("XDG_DOCUMENTS_DIR=");
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.startsWith(prefix)) {
            continue;
        }
        QString value = line.mid(prefix.size());
        // The length check keeps a lone quote from counting as both the opening and the closing
        // one.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) {
            value = value.mid(1, value.size() - 2);
        }
        // The 5 is the length of "$HOME": with the home folder /home/a, "$HOME/Papers" becomes
        // "/home/a/Papers".
        if (value.startsWith(QStringLiteral("$HOME"))) {
            value = QDir::homePath() + value.mid(5);
        }
        // An entry pointing at the home folder itself is how user-dirs.dirs marks a folder as
        // disabled. Cleaning both sides makes "$HOME/" count as that too, since the trailing slash
        // goes.
        if (QDir::isAbsolutePath(value) && QDir::cleanPath(value) != QDir::cleanPath(QDir::homePath())) {
            return QDir::cleanPath(value);
        }
        // The first matching line decides: when its value is unusable, later lines are not tried
        // and documentsFolder takes its fallback.
        return std::nullopt;
    }
    return std::nullopt;
}

// The one text form of an attachment id, used both as the key in the backup's `files` and as the
// name of the "File" record. The lookups here compare the two directly, so both must keep coming
// from this function.
QString uuidKey(const QUuid& id)
{
    return Json::uuidText(id);
}

// The bodies of held items that the backup has and the cloud lacks, each to go where its item is
// now. The cloud is asked, not the last synchronisation: bodies written since count as there. A
// restore writes only into own vaults; a vault shared with this account is its owner's.
QCoro::Task<QList<VaultUpload::Body>> bodiesTheCloudLacks(
    Vault& vault, QList<Item> items, QMap<QString, QByteArray> files)
{
    // The items and files are taken by value and so last through every suspension; `vault` is a
    // reference and must outlive the task.
    QList<VaultUpload::Body> wanted;
    for (const Item& item : items) {
        const auto info = vault.vaultInfo(item);
        if (!info || info->shared) {
            continue;
        }
        for (const Attachment& attachment : item.attachments) {
            const auto body = files.constFind(uuidKey(attachment.id));
            if (body != files.cend()) {
                wanted.append({attachment, *body, *info});
            }
        }
    }
    QHash<CloudZoneID, QSet<QString>> present; // record names of "File" records by zone
    QList<VaultUpload::Body> lacking;
    for (VaultUpload::Body& body : wanted) {
        const CloudZoneID zone = cloudZoneID(body.target.zoneID);
        if (!present.contains(zone)) {
            auto fetching = fetchZone(zone, vault.cloud().database(false));
            const ZoneContents contents = co_await fetching;
            // This creates the zone's set even when the zone holds no files, so an empty zone is
            // not fetched again for the next body.
            QSet<QString>& names = present[zone];
            for (const CloudRecordID& file : contents.fileIDs) {
                names.insert(file.recordName);
            }
        }
        if (!present.value(zone).contains(uuidKey(body.attachment.id))) {
            lacking.append(std::move(body));
        }
    }
    co_return lacking;
}

} // namespace

QString Backup::documentsFolder()
{
    return userDirsDocuments().value_or(QDir::homePath() + QStringLiteral("/Documents"));
}

// With a project name set, looks in each direct entry of the drive folder for that project's
// product folder: project "Work" under an entry "Team" gives Team/Work, then the product folder,
// then the backup folder. The first hit wins. Without a project, a drive folder or a hit, the
// backup folder lies in the documents folder. Restores call this as well, so export and restore
// agree on the place.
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

// Returns the stored key or makes one of 32 bytes. A restore comes here too: where no key is
// stored it gets a new one, and a file sealed under another key then fails in open with
// cannotOpen.
QByteArray Backup::key(Keychain& keychain)
{
    const Keychain::Lookup found = keychain.find(kKeyAccount);
    if (found.status == Keychain::Status::success) {
        return found.data;
    }
    QByteArray made = Crypto::randomBytes(32);
    // The key is stored before it is handed out, so no backup is sealed with a key that was not
    // kept.
    if (keychain.add(kKeyAccount, made) != Keychain::Status::success) {
        throw VaultException(VaultError::missingFile);
    }
    return made;
}

// The name is precise to the minute, so two exports within the same minute get the same path.
QString Backup::fileName(const QDateTime& localTime)
{
    return QStringLiteral("QLT Pass ") + localTime.toString(QStringLiteral("yyMMdd-HHmm")) + QLatin1Char('.')
        + kExtension;
}

QByteArray Backup::document(const BackupFile& backup)
{
    // The backup writes "/" escaped, as "\/". Outside strings compact JSON holds no "/", so every
    // one is inside a string; the other stored forms keep Json::dump's bytes.
    return Json::dump(backup.toJson()).replace('/', QByteArrayLiteral("\\/"));
}

QByteArray Backup::seal(const BackupFile& backup, const QByteArray& key)
{
    const auto box = Crypto::sealGcm(key, document(backup));
    if (!box) {
        throw BackupException(BackupError::cannotSeal);
    }
    return *box;
}

// The two errors tell different stories: cannotOpen means the key does not fit or the bytes
// changed, damaged means the box opened but its content is not JSON that BackupFile accepts.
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

// Goes by modification time, not by the time in the name, so an older backup that was written to
// again counts as the newest. Of equal times the first one met stays chosen.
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
            // An item whose vault is unknown is left out whole, its bodies too, as there is
            // neither a vault name to record nor a zone to fetch from.
            continue;
        }
        backup.entries.append({info->name, item});
        for (const Attachment& attachment : item.attachments) {
            const QString name = uuidKey(attachment.id);
            // A body shared by several items is fetched once. One that failed is not in `files`,
            // so the next item listing it tries again, with its own vault's zone.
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
    // Vaults without items are listed too, so that a restore can create them. Vaults of the same
    // name become one entry, because a restore finds its targets by name.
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
    // newestFile judges by time and extension only, so a half-written file could be taken for the
    // latest backup; hence the atomic write.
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
    // readAll returns what it got even when reading breaks off, so only the error state tells a
    // partial read from the whole file.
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

    // Items the store holds, trash and archive included, are never overwritten; only the bodies
    // of theirs that the cloud lacks are written, so a restore that stopped part way completes.
    QHash<QUuid, Item> held;
    for (const Item& item : vault.items()) {
        held.insert(item.id, item);
    }
    QSet<QUuid> seen;
    QList<Item> heldListed;
    QList<BackupFile::Entry> fresh;
    for (const BackupFile::Entry& entry : backup.entries) {
        // The first entry of an id wins; a later one is ignored even when it names another vault.
        if (seen.contains(entry.item.id)) {
            continue;
        }
        seen.insert(entry.item.id);
        const auto found = held.constFind(entry.item.id);
        if (found != held.cend()) {
            // The store's version is taken, not the backup's: if the item has moved from "Work" to
            // "Home" since the export, its missing bodies go to "Home".
            heldListed.append(*found);
        } else {
            fresh.append(entry);
        }
    }
    auto finding = bodiesTheCloudLacks(vault, heldListed, backup.files);
    const QList<VaultUpload::Body> lacking = co_await finding;

    QHash<QString, VaultInfo> targets = VaultUpload::ownVaultsByName(vault.vaults());
    QStringList names = backup.vaults;
    // Entries may name vaults that the backup's own list lacks. A list of "A" with entries in "B"
    // and "A" yields "A", "B".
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
        // The vault id in the backup belongs to the vault the item was exported from; the item is
        // bound to the vault found by name instead.
        item.vaultID = vaultKey(target);
        restored.append({item, target});
    }

    qsizetype fileCount = 0;
    QSet<CloudRecordID> written; // items of a backup may share one body
    // The lambda captures locals by reference, so its tasks must be awaited before mergeBackup
    // returns. `written` is keyed by record and zone: a body used in two vaults goes up once for
    // each.
    const auto saveBodies = [&](QList<VaultUpload::Body> bodies) -> QCoro::Task<> {
        QList<VaultUpload::Body> unwritten;
        for (VaultUpload::Body& body : bodies) {
            const CloudRecordID id {uuidKey(body.attachment.id), cloudZoneID(body.target.zoneID)};
            if (!written.contains(id)) {
                written.insert(id);
                unwritten.append(std::move(body));
            }
        }
        // Were the batch size 10, 25 bodies would go up as 10, 10 and 5, as mid stops at the end
        // of the list.
        for (qsizetype start = 0; start < unwritten.size(); start += VaultUpload::kBodyBatch) {
            const QList<VaultUpload::Body> batch = unwritten.mid(start, VaultUpload::kBodyBatch);
            auto saving = upload.saveBodies(batch);
            co_await saving;
            fileCount += batch.size();
        }
    };

    // Bodies go up before the items that list them, as in an import: a restore that stops half
    // way leaves at worst bodies no item lists (the orphan cleanup takes them), never a saved item
    // without its body.
    QList<Item> added;
    // Kept until the items already saved have joined the store, and only then thrown on.
    std::exception_ptr failure;
    try {
        auto completing = saveBodies(lacking);
        co_await completing;
        for (qsizetype start = 0; start < restored.size(); start += VaultUpload::kItemBatch) {
            const QList<std::pair<Item, VaultInfo>> batch = restored.mid(start, VaultUpload::kItemBatch);
            QList<VaultUpload::Body> bodies;
            for (const auto& [item, target] : batch) {
                for (const Attachment& attachment : item.attachments) {
                    const auto body = backup.files.constFind(uuidKey(attachment.id));
                    if (body != backup.files.cend()) {
                        bodies.append({attachment, *body, target});
                    }
                }
            }
            auto uploading = saveBodies(bodies);
            co_await uploading;
            auto saving = upload.saveItems(batch);
            co_await saving;
            // Items count as added only after their batch was saved: if the third batch fails,
            // `added` holds the first two.
            for (const auto& pair : batch) {
                added.append(pair.first);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }

    // A lock may have come during the uploads; the store is then left alone, though the cloud
    // already has the saved items.
    if (upload.stillUnlocked()) {
        // Saved items join the store even when a later batch failed, so a restore run again finds
        // them held instead of saving them twice.
        vault.appendNewItems(added);
        vault.saveCache();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (upload.stillUnlocked()) {
        auto syncing = vault.sync();
        co_await syncing;
    }
    // The second number includes bodies written for items the store already held, so it can be
    // above zero when no item was added.
    co_return Restored {added.size(), fileCount};
}
