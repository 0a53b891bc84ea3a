// PLACEHOLDER, to be replaced as a whole: the steps a synchronisation runs after publishing
// (taking in the extensions' queues, the owner migrations, the archive conversion) are built
// separately. Until then they do nothing.

#include "core/Vault.h"

void Vault::importPendingFromExtensions() { }

QCoro::Task<> Vault::runOwnerMigration()
{
    co_return;
}

QCoro::Task<> Vault::runOwnerMigrationRevert()
{
    co_return;
}

void Vault::convertArchivedToTrash() { }
