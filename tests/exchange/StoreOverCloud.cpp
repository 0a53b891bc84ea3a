/*
 * Unlocks the "ann" device before each test and gives tests two views to compare: the zones and
 * items fetched straight from its private cloud database, and the calls its hooks recorded.
 */
#include "StoreOverCloud.h"

#include <QSet>

void StoreOverCloud::SetUp()
{
    ann().unlock();
}

QList<ZoneContents> StoreOverCloud::cloudZones()
{
    CloudDatabase& database = ann().cloud.privateCloudDatabase();
    QList<ZoneContents> zones;
    for (const CloudZoneID& zone : wait(database.allRecordZones())) {
        zones.append(wait(fetchZone(zone, database)));
    }
    return zones;
}

QList<Item> StoreOverCloud::cloudItems()
{
    QList<Item> items;
    for (const ZoneContents& zone : cloudZones()) {
        items += zone.items;
    }
    return items;
}

VaultInfo StoreOverCloud::ownVault(const QString& name)
{
    VaultInfo made = wait(vault().cloud().createVault(name));
    // The vault was made directly in the cloud, so the store has to be told of it here.
    vault().appendVault(made);
    return made;
}

QList<int> StoreOverCloud::savedBatches()
{
    QList<int> sizes;
    for (const auto& call : hooks.calls()) {
        // Operations that save nothing, such as pure deletions, are left out.
        if (call.operation == CloudTestHooks::Operation::modifyRecords && !call.saved.isEmpty()) {
            sizes.append(int(call.saved.size()));
        }
    }
    return sizes;
}

bool idsUnique(const QList<Item>& items)
{
    QSet<QUuid> ids;
    for (const Item& item : items) {
        ids.insert(item.id);
    }
    return ids.size() == items.size();
}
