#pragma once

#include "exchange/Backup.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <exception>

class Vault;

// The outcome of a backup export or restore as the menu command's alert shows it.
struct BackupAlert
{
    QString message;
    QString informative;

    friend bool operator==(const BackupAlert&, const BackupAlert&) = default;
};

// The file menu's "백업 파일로 내보내기" and "최근 백업 가져오기": each runs the operation and
// answers with the alert to show, for success and failure alike.
namespace BackupCommands {

BackupAlert exported(const Backup::Written& written);
BackupAlert exportFailed(const std::exception_ptr& error);
BackupAlert restored(const Backup::Restored& restored);
BackupAlert restoreFailed(const std::exception_ptr& error);

QCoro::Task<BackupAlert> exportBackup(Vault& vault);
QCoro::Task<BackupAlert> restoreBackup(Vault& vault);

} // namespace BackupCommands
