#pragma once

#include "SyncFixture.h"

#include <QList>
#include <QString>

// One unlocked store over the local cloud stand-in, and what its private database holds.
class StoreOverCloud : public SyncFixture
{
protected:
    void SetUp() override;

    SyncDevice& ann() { return device(QStringLiteral("ann")); }
    Vault& vault() { return ann().vault; }

    // Every vault zone of the private database as (vault name, items), read straight from the cloud.
    QList<ZoneContents> cloudZones();
    QList<Item> cloudItems();
    // Makes an own vault and lists it, as a synchronisation would.
    VaultInfo ownVault(const QString& name);
    // The (saved record count) of every modify operation since the last clearCalls.
    QList<int> savedBatches();
};

// True when no id occurs twice.
bool idsUnique(const QList<Item>& items);
