/*
 * Sweeps up to three folders in turn, each with its own name endings and pid rule.
 */
#include "core/disk/StartLeftovers.h"

#include "platform/Platform.h"
#include "platform/files/AppFolders.h"
#include "platform/files/FolderError.h"
#include "platform/files/GroupFolder.h"
#include "platform/files/PrivateFiles.h"

void removeStartLeftovers(const Platform& platform)
{
    const QStringList temporary {QStringLiteral(".tmp")};
    // True also takes old names without a pid, since no other process writes here.
    PrivateFiles::removeLeftovers(platform.appFolders.support(), temporary, true);
    if (platform.groupFolder.isAvailable()) {
        PrivateFiles::removeLeftovers(platform.groupFolder.path(), temporary, false);
    }
    // A FolderException ends only this last sweep; one from the sweeps above would reach the
    // caller.
    try {
        PrivateFiles::removeLeftovers(PrivateFiles::runtimeFolder() + QStringLiteral("/uploads"),
            {QStringLiteral(".tmp"), QStringLiteral("import")}, false);
    } catch (const FolderException&) {
        // No folders of this user: nothing was ever uploaded.
    }
}
