/*
 * Runs a backup or a restore and turns either outcome into an alert. A failure of the work reaches
 * the caller as a returned alert, not as an exception.
 */
#include "mainwindow/BackupCommands.h"

#include "core/ErrorMessage.h"

BackupAlert BackupCommands::exported(const Backup::Written& written)
{
    // One arg() call fills all three places in a single pass, so a "%1" within the path stays as
    // it is.
    return {QStringLiteral("백업했어요"),
        QStringLiteral("항목 %1개 · 첨부 %2개\n%3")
            .arg(QString::number(written.entries), QString::number(written.files), written.path)};
}

BackupAlert BackupCommands::exportFailed(const std::exception_ptr& error)
{
    return {QStringLiteral("백업하지 못했어요"), errorMessage(error)};
}

BackupAlert BackupCommands::restored(const Backup::Restored& restored)
{
    return {QStringLiteral("가져왔어요"),
        QStringLiteral("새 항목 %1개 · 첨부 %2개")
            .arg(QString::number(restored.items), QString::number(restored.files))};
}

BackupAlert BackupCommands::restoreFailed(const std::exception_ptr& error)
{
    return {QStringLiteral("가져오지 못했어요"), errorMessage(error)};
}

// The vault is held by reference across the wait, so it must outlive the task.
QCoro::Task<BackupAlert> BackupCommands::exportBackup(Vault& vault)
{
    std::exception_ptr failure;
    try {
        auto exporting = Backup::exportBackup(vault);
        const Backup::Written written = co_await exporting;
        co_return exported(written);
    } catch (...) {
        // Keeps the exception alive past the handler, so the alert is built after it.
        failure = std::current_exception();
    }
    co_return exportFailed(failure);
}

QCoro::Task<BackupAlert> BackupCommands::restoreBackup(Vault& vault)
{
    std::exception_ptr failure;
    try {
        auto restoring = Backup::restoreLatestBackup(vault);
        const Backup::Restored counts = co_await restoring;
        co_return restored(counts);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return restoreFailed(failure);
}
