#pragma once

#include "exchange/BackupFile.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <optional>

class Keychain;
class SettingsStore;
class Vault;

// Sealed backups of the whole store: the file is one AES-256-GCM box (nonce, ciphertext, tag)
// of the BackupFile JSON, under a key that never leaves this machine's keychain.
namespace Backup {

// The keychain account of the backup key in the application's own access group.
inline const QString kKeyAccount = QStringLiteral("backup-key");
// Standard-defaults key: the project folder inside the synced drive; unset means none.
inline const QString kProjectFolderKey = QStringLiteral("backupProjectFolder");
inline const QString kExtension = QStringLiteral("qltbackup");

struct Written
{
    QString path;
    qsizetype entries = 0;
    qsizetype files = 0;

    friend bool operator==(const Written&, const Written&) = default;
};

struct Restored
{
    qsizetype items = 0;
    qsizetype files = 0;

    friend bool operator==(const Restored&, const Restored&) = default;
};

// The user's documents folder: XDG_DOCUMENTS_DIR of $XDG_CONFIG_HOME/user-dirs.dirs, else
// ~/Documents.
QString documentsFolder();
// The folder backups go to and are read from, made when missing (a failure is not reported).
QString folderPath(const SettingsStore& standardDefaults);
// The stored key, or a new one stored now. Throws VaultException(missingFile) when a new key
// cannot be stored.
QByteArray key(Keychain& keychain);
// "QLT Pass yyMMdd-HHmm.qltbackup" in local time.
QString fileName(const QDateTime& localTime);

// The plain JSON of the backup: compact, with "/" inside strings written as "\/".
QByteArray document(const BackupFile& backup);
QByteArray seal(const BackupFile& backup, const QByteArray& key);
// Throws BackupException (cannotOpen, damaged).
BackupFile open(const QByteArray& box, const QByteArray& key);

// The file of the folder (not its sub-folders) ending in exactly ".qltbackup" with the latest
// modification time; on equal times the first listed.
std::optional<QString> newestFile(const QString& folder);

// Writes every item whose vault is known, with its attachment bodies, into a new backup file.
QCoro::Task<Written> exportBackup(Vault& vault);
// Adds what the newest backup holds and the store lacks, and the bodies of held items in own
// vaults that the cloud lacks; `files` counts both kinds of body. Throws
// VaultException(missingFile) when there is no backup.
QCoro::Task<Restored> restoreLatestBackup(Vault& vault);
QCoro::Task<Restored> mergeBackup(Vault& vault, BackupFile backup);

} // namespace Backup
