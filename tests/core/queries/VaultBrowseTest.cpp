/*
 * Checks the lists the unlocked store gives for browsing: the items under a sidebar filter and a
 * search text, and the recent items. A test builds items in up to three vaults, seeds them into
 * the cache, unlocks a store over it and compares what comes back, order included. The tests of
 * recent items put the remembered ids into the shared settings before they open the store. Scores
 * sort ascending, so a lower score is the better match, and the title order settles equal scores.
 */
#include "../VaultFixture.h"
#include "core/queries/ItemQueries.h"
#include "shared/SharedDefaults.h"
#include "support/shared/ItemLists.h"

namespace {

// Gives the tests three vaults and a short way from a list of items to an unlocked store that
// holds them.
class VaultBrowse : public VaultFixture
{
protected:
    const VaultInfo garam = vaultNamed(QStringLiteral("가람"), QStringLiteral("garam"));
    const VaultInfo narae = vaultNamed(QStringLiteral("나래"), QStringLiteral("narae"));
    const VaultInfo household = vaultNamed(QStringLiteral("공용"), QStringLiteral("household"));

    // The time is a plain number, so a test can set the recent order with small values. Items made
    // without one share time 0.
    Item make(const VaultInfo& vault, const QString& title, double modified = 0)
    {
        Item item = itemIn(vault, title);
        item.modified = Date {modified};
        return item;
    }

    // The order matters: the cache is filled before the store is made and unlocked, since that is
    // where the store gets its items from.
    std::unique_ptr<Vault> open(const QList<Item>& items)
    {
        seedCache({garam, narae, household}, items);
        auto vault = makeVault();
        vault->didUnlock();
        return vault;
    }
};

TEST_F(VaultBrowse, EachFilterListsItsItems)
{
    // Shares its password with the shop item below, so both must show up as weak and as reused.
    Item mail = make(garam, QStringLiteral("메일"));
    mail.password = QStringLiteral("1234");
    mail.favorite = true;
    Item bank = make(narae, QStringLiteral("은행"));
    bank.kind = ItemKind::bank;
    Item shop = make(narae, QStringLiteral("쇼핑"));
    shop.password = QStringLiteral("1234");
    // Archived and a favorite at once: it is expected in the archive alone, neither among the
    // favorites nor under its kind or its vault.
    Item kept = make(garam, QStringLiteral("보관 카드"));
    kept.kind = ItemKind::card;
    kept.archived = true;
    kept.favorite = true;
    Item gone = make(household, QStringLiteral("지난 와이파이"));
    gone.kind = ItemKind::wifi;
    gone.trashed = true;
    // Trashed and archived at once: the trash wins, so the archive must not list it.
    Item goneArchived = make(household, QStringLiteral("보관 휴지통"));
    goneArchived.trashed = true;
    goneArchived.archived = true;
    auto vault = open({mail, bank, shop, kept, gone, goneArchived});

    using Case = SidebarFilter::Case;
    // The card row is empty although a card exists, because that card is archived. The vault of an
    // unknown key gives an empty list, not an error.
    const struct
    {
        SidebarFilter filter;
        QStringList titles;
    } rows[] = {
        {SidebarFilter(Case::all), {"메일", "쇼핑", "은행"}},
        {SidebarFilter(Case::favorites), {"메일"}},
        {SidebarFilter(Case::archived), {"보관 카드"}},
        {SidebarFilter::vault(vaultKey(narae)), {"쇼핑", "은행"}},
        {SidebarFilter::vault(vaultKey(garam)), {"메일"}},
        {SidebarFilter::vault(QStringLiteral("p|nobody|nowhere")), {}},
        {SidebarFilter::ofKind(ItemKind::card), {}},
        {SidebarFilter::ofKind(ItemKind::bank), {"은행"}},
        {SidebarFilter(Case::weak), {"메일", "쇼핑"}},
        {SidebarFilter(Case::reused), {"메일", "쇼핑"}},
        {SidebarFilter(Case::breached), {}},
        {SidebarFilter(Case::trash), {"보관 휴지통", "지난 와이파이"}},
    };
    // Titles are compared as ordered lists, so a row also fails when the right items come in the
    // wrong order.
    for (const auto& row : rows) {
        EXPECT_EQ(titles(vault->queries().filteredItems(row.filter, QString())), row.titles)
            << SidebarFilter::caseName(row.filter.which).toStdString();
    }
    // A search of spaces is blank: everything scores 0.
    EXPECT_EQ(titles(vault->queries().filteredItems(SidebarFilter(Case::all), QStringLiteral("   "))),
        (QStringList {"메일", "쇼핑", "은행"}));
}

TEST_F(VaultBrowse, ScoreFirstThenTitleInNaturalOrder)
{
    // Matches the search by its username alone, as the next item does by its notes alone. Hits in
    // the title must come before both, although Alpha and Beta sort ahead of them by title.
    Item byUser = make(garam, QStringLiteral("Alpha"));
    byUser.username = QStringLiteral("item-fan");
    Item byNotes = make(garam, QStringLiteral("Beta"));
    byNotes.notes = QStringLiteral("an item in the notes");
    auto vault = open({make(garam, QStringLiteral("item 10")), byNotes, make(garam, QStringLiteral("Item 2")), byUser,
        make(garam, QStringLiteral("Other"))});
    EXPECT_EQ(titles(vault->queries().filteredItems(SidebarFilter(), QStringLiteral("item"))),
        (QStringList {"Item 2", "item 10", "Alpha", "Beta"}));
    EXPECT_EQ(titles(vault->queries().filteredItems(SidebarFilter(), QString())),
        (QStringList {"Alpha", "Beta", "Item 2", "item 10", "Other"}));
}

TEST_F(VaultBrowse, TitlesEqualButForCaseHaveOneOrderAndRecentOrderFollowsTheSetting)
{
    // The item b is stored before B but must be listed after it, so the order of the two is fixed
    // by the titles and not left to the store.
    auto vault = open({make(garam, QStringLiteral("b"), 30), make(garam, QStringLiteral("B"), 10),
        make(garam, QStringLiteral("a"), 20)});
    EXPECT_EQ(titles(vault->queries().filteredItems(SidebarFilter(), QString())), (QStringList {"a", "B", "b"}));

    // Set while the store is open: the next query must already follow it. The times 30, 20 and 10
    // then give b, a, B.
    sharedDefaults.setValue(SharedDefaults::Keys::sortRecent, true);
    EXPECT_EQ(titles(vault->queries().filteredItems(SidebarFilter(), QString())), (QStringList {"b", "a", "B"}));
}

TEST_F(VaultBrowse, TitleOrderFollowsChangedItems)
{
    auto vault = open({make(garam, QStringLiteral("가")), make(garam, QStringLiteral("나"))});
    // This first query lets the store work out a title order. An order kept past the save below
    // would still put the renamed item first.
    EXPECT_EQ(titles(vault->queries().filteredItems(SidebarFilter(), QString())), (QStringList {"가", "나"}));
    // A copy with the same id, so saving it replaces the stored item and does not add a third.
    Item renamed = vault->items().at(0);
    renamed.title = QStringLiteral("다");
    vault->save(renamed);
    EXPECT_EQ(titles(vault->queries().filteredItems(SidebarFilter(), QString())), (QStringList {"나", "다"}));
}

// Rows are counted into buckets by title rank and score; they come out as the plain stable sort by
// score and then title rank puts them, with shared titles in the store's order, under every filter.
TEST_F(VaultBrowse, BucketedRowsComeInThePlainSortsOrder)
{
    const QStringList titles {QStringLiteral("item 10"), QStringLiteral("Item 2"), QStringLiteral("item 2"),
        QStringLiteral("가방"), QStringLiteral("나무 item"), QStringLiteral("가방"), QStringLiteral("Zeta"),
        QStringLiteral(""), QStringLiteral("ㄱ"), QStringLiteral("item")};
    QList<Item> items;
    // The periods are mixed so that flags, titles and scores meet in many ways. Titles repeat
    // every 10 and vaults every 3, so each title occurs in both vaults. Item 0 is a favorite,
    // archived and trashed at once.
    for (int n = 0; n < 120; ++n) {
        Item item = make(n % 3 == 0 ? garam : narae, titles.at(n % titles.size()), n % 7);
        item.username = n % 4 == 0 ? QStringLiteral("item-%1").arg(n) : QString();
        item.notes = n % 5 == 0 ? QStringLiteral("an item") : QString();
        item.favorite = n % 6 == 0;
        item.archived = n % 11 == 0;
        item.trashed = n % 13 == 0;
        items.append(item);
    }
    auto vault = open(items);
    // Indexed by an item's place in the store's list, which is why the reference sort below works
    // on places and not on items.
    const QList<int> titleRanks = vault->queries().titleRanks();
    const auto plain = [&](const SidebarFilter& filter, const QString& query) {
        // Which rows: the faster path's own set; only their order is compared.
        const QList<Item> listed = vault->queries().filteredItems(filter, query);
        // Collected in the store's order, so the stable sort leaves items of equal score and title
        // rank in that order.
        QList<qsizetype> places;
        for (qsizetype i = 0; i < vault->items().size(); ++i) {
            const QUuid id = vault->items().at(i).id;
            if (std::any_of(listed.begin(), listed.end(), [&](const Item& item) { return item.id == id; })) {
                places.append(i);
            }
        }
        // The score is read without a check because the places hold listed rows, which the search
        // has matched.
        std::stable_sort(places.begin(), places.end(), [&](qsizetype a, qsizetype b) {
            return std::pair(*vault->items().at(a).searchRank(query), titleRanks.at(a))
                < std::pair(*vault->items().at(b).searchRank(query), titleRanks.at(b));
        });
        QStringList ids;
        for (const qsizetype i : places) {
            ids.append(vault->items().at(i).id.toString());
        }
        return ids;
    };
    // Ids and not titles: two items called 가방 that changed places would look the same by title.
    const auto idsOf = [](const QList<Item>& list) {
        QStringList ids;
        for (const Item& item : list) {
            ids.append(item.id.toString());
        }
        return ids;
    };
    using Case = SidebarFilter::Case;
    for (const SidebarFilter& filter : {SidebarFilter(Case::all), SidebarFilter(Case::favorites),
             SidebarFilter(Case::archived), SidebarFilter(Case::trash), SidebarFilter::vault(vaultKey(garam))}) {
        for (const QString& query :
            {QString(), QStringLiteral("item"), QStringLiteral("가"), QStringLiteral("2"), QStringLiteral("nothing")}) {
            const QList<Item> listed = vault->queries().filteredItems(filter, query);
            EXPECT_EQ(idsOf(listed), plain(filter, query))
                << SidebarFilter::caseName(filter.which).toStdString() << " " << query.toStdString();
        }
    }
    // The cases hold what the buckets must keep apart: several scores, titles shared by many items.
    QSet<int> scores;
    for (const Item& item : vault->queries().filteredItems(SidebarFilter(Case::all), QStringLiteral("item"))) {
        scores.insert(*item.searchRank(QStringLiteral("item")));
    }
    // Guards the test data: if the items came to score alike, the comparison above would no longer
    // exercise the order by score.
    EXPECT_EQ(scores.size(), 3);
}

// Adds items whose title, place and time are the same number, so an expected title also tells how
// new the item is.
class RecentItems : public VaultBrowse
{
protected:
    // Twenty items "0" ... "19", item n changed at time n.
    QList<Item> twenty()
    {
        QList<Item> items;
        for (int n = 0; n < 20; ++n) {
            items.append(make(garam, QString::number(n), n));
        }
        return items;
    }
    // The stored order is the order in which the ids are expected back. Call it before asking for
    // the recent items.
    void remember(const QStringList& ids) { sharedDefaults.setValue(SharedDefaults::Keys::recentIDs, ids); }
};

TEST_F(RecentItems, WithoutStoredIdsTheEightNewest)
{
    auto vault = open(twenty());
    EXPECT_EQ(titles(vault->queries().recentItems()), (QStringList {"19", "18", "17", "16", "15", "14", "13", "12"}));
}

TEST_F(RecentItems, StoredIdsComeFirstAndTheRestIsToppedUp)
{
    QList<Item> items = twenty();
    // The two newest items are hidden by their state, and both are also remembered below. Neither
    // way may bring them back.
    items[19].trashed = true;
    items[18].archived = true;
    // Of these five ids just that of item 3 counts: the others are trashed, archived, unknown, or
    // written in lower case, which is not taken as item 5. Item 3 leads and the seven newest live
    // items, 17 down to 11, fill up the eight.
    remember({Json::uuidText(items[19].id), Json::uuidText(items[3].id), Json::uuidText(items[18].id),
        Json::uuidText(QUuid::createUuid()), Json::uuidText(items[5].id).toLower()});
    auto vault = open(items);
    EXPECT_EQ(titles(vault->queries().recentItems()), (QStringList {"3", "17", "16", "15", "14", "13", "12", "11"}));
}

TEST_F(RecentItems, TenStoredIdsGiveTheFirstEightAndNothingElse)
{
    // The ten oldest items are remembered. The list is cut after eight, so 8 and 9 drop out, and
    // the newest item 19 does not push in.
    const QList<Item> items = twenty();
    QStringList ids;
    for (int n = 0; n < 10; ++n) {
        ids.append(Json::uuidText(items.at(n).id));
    }
    remember(ids);
    auto vault = open(items);
    EXPECT_EQ(titles(vault->queries().recentItems()), (QStringList {"0", "1", "2", "3", "4", "5", "6", "7"}));
}

TEST_F(RecentItems, AnEmptyStoreHasNone)
{
    // With neither items nor stored ids there is nothing to top up from, and the answer is an
    // empty list.
    auto vault = open({});
    EXPECT_TRUE(vault->queries().recentItems().isEmpty());
}

} // namespace
