// A synchronisation that reads what the store holds already leaves those items as they are held,
// with what was made of them, and tells only the rows it changed.
#include "SyncFixture.h"
#include "core/queries/ItemQueries.h"
#include "shared/JsonCoding.h"

namespace {

qsizetype indexOfTitle(const QList<Item>& items, const QString& title)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i).title == title) {
            return i;
        }
    }
    return -1;
}

class SyncByRows : public SyncOnBackends
{
protected:
    const QString a = QStringLiteral("A");
};

TEST_P(SyncByRows, UnchangedItemsStayAsHeldAndOnlyChangedRowsAreTold)
{
    const CloudZoneID zone = makeZone(a, QStringLiteral("vault-1"), QStringLiteral("나래"));
    const Item kept = putItem(a, zone, QStringLiteral("은행"));
    const Item edited = putItem(a, zone, QStringLiteral("메일"));
    const Item removed = putItem(a, zone, QStringLiteral("게임"));
    SyncDevice& device = this->device(a);
    device.unlock();
    ASSERT_EQ(device.vault.items().size(), 3);
    const QStringList heldOrder = titles(device.vault.items());

    // Nothing changed in the cloud: nothing is assigned, so the list's identity stands.
    QList<ItemChanges> told;
    QObject::connect(
        &device.vault, &ItemStore::itemsChangedBy, [&](const ItemChanges& changes) { told.append(changes); });
    const Item* const before = device.vault.items().constData();
    wait(device.vault.sync());
    EXPECT_EQ(told.count(), 0);
    EXPECT_EQ(device.vault.items().constData(), before);

    // Another machine edits one, removes one and adds one.
    Item changed = edited;
    changed.title = QStringLiteral("편지");
    putRecords(a, false, {itemRecord(changed, zone)});
    CloudDatabase& cloud = device.cloud.privateCloudDatabase();
    wait(cloud.modifyRecords({}, {{Json::uuidText(removed.id), zone}}, CloudDatabase::SavePolicy::allKeys, true));
    const Item added = putItem(a, zone, QStringLiteral("지도"));
    const QString keptTitle = device.vault.items().at(indexOfTitle(device.vault.items(), kept.title)).title;
    wait(device.vault.sync());

    ASSERT_EQ(told.count(), 1);
    const ItemChanges& changes = told.at(0);
    EXPECT_FALSE(changes.whole);
    EXPECT_EQ(changes.changed, QSet<QUuid> {edited.id});
    EXPECT_EQ(changes.removed, QSet<QUuid> {removed.id});
    EXPECT_EQ(changes.added, QSet<QUuid> {added.id});
    // The held order stays; what is new comes last.
    QStringList expected = heldOrder;
    expected.replace(expected.indexOf(QStringLiteral("메일")), QStringLiteral("편지"));
    expected.removeAll(QStringLiteral("게임"));
    expected.append(QStringLiteral("지도"));
    EXPECT_EQ(titles(device.vault.items()), expected);
    // The unchanged item is the one held: its texts are shared, not read again.
    const Item& stillKept = device.vault.items().at(indexOfTitle(device.vault.items(), QStringLiteral("은행")));
    EXPECT_EQ(stillKept.id, kept.id);
    EXPECT_TRUE(stillKept.title.isSharedWith(keptTitle));
}

TEST_P(SyncByRows, ASearchAfterASyncFindsTheChangedTextsOnly)
{
    const CloudZoneID zone = makeZone(a, QStringLiteral("vault-1"), QStringLiteral("나래"));
    std::vector<CloudRecord> records;
    QList<Item> put;
    // Enough items that the open folds their texts on its workers.
    for (int i = 0; i < 600; ++i) {
        put.append(Item(QStringLiteral("항목 %1").arg(i)));
        records.push_back(itemRecord(put.last(), zone));
    }
    putRecords(a, false, std::move(records));
    {
        SyncDevice& first = device(a);
        first.unlock();
        ASSERT_EQ(first.vault.items().size(), 600);
        first.vault.waitForWrites();
    }
    // Another machine renames one while this store is away; the store opens its cache, then syncs.
    Item renamed = put.at(17);
    renamed.title = QStringLiteral("무지개");
    putRecords(a, false, {itemRecord(renamed, zone)});
    SyncDevice& device = this->device(a);
    device.vault.lock();
    device.unlock();

    const SidebarFilter all;
    EXPECT_EQ(titles(device.vault.queries().filteredItems(all, QStringLiteral("무지개"))),
        QStringList {QStringLiteral("무지개")});
    for (const Item& found : device.vault.queries().filteredItems(all, QStringLiteral("항목 17"))) {
        EXPECT_NE(found.id, renamed.id);
    }
    EXPECT_EQ(device.vault.queries().filteredItems(all, QStringLiteral("항목")).size(), 599);
}

INSTANTIATE_TEST_SUITE_P(
    Backends, SyncByRows, ::testing::Values(CloudBackend::local, CloudBackend::postgres), CloudBackendName());

} // namespace
