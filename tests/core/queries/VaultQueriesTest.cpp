/*
 * Checks what the store works out from its vaults, its items and the name saved under "me": the
 * person's own vault and items, the vault suggested for a username, whether the person must still
 * be asked who they are, and which ids a change touches. The helper storeFor writes the cache and
 * the name first and then unlocks a new store, so each call starts from the same six items. A
 * store made without unlocking stands for the locked state.
 */
#include "../VaultFixture.h"
#include "support/shared/ItemLists.h"

#include <algorithm>
#include <functional>

namespace {

// Keeps the order of the vaults, so comparing names compares their order too.
QStringList names(const QList<VaultInfo>& vaults)
{
    QStringList result;
    for (const VaultInfo& vault : vaults) {
        result.append(vault.name);
    }
    return result;
}

// Three vaults: two owned, one shared from another account, and items of every state.
class VaultQueries : public VaultFixture
{
protected:
    // The zone names run A, B, C against the expected order 가람, 나래, 공용, so sorting by zone name
    // could not pass by accident.
    const VaultInfo narae = vaultNamed(QStringLiteral("나래"), QStringLiteral("vault-A"));
    const VaultInfo household = vaultNamed(QStringLiteral("공용"), QStringLiteral("vault-B"));
    const VaultInfo garam = vaultNamed(QStringLiteral("가람"), QStringLiteral("vault-C"), true, QStringLiteral("_9f"));

    // An empty list of vaults stands for the usual three, so this helper cannot make a store
    // without vaults. The items stay the same whatever vaults are given, even when an item's own
    // vault is not among them.
    std::unique_ptr<Vault> storeFor(const QString& me, QList<VaultInfo> vaults = {})
    {
        if (vaults.isEmpty()) {
            vaults = {garam, narae, household};
        }
        Item archived = itemIn(narae, QStringLiteral("나래 보관"));
        archived.archived = true;
        Item trashed = itemIn(narae, QStringLiteral("나래 휴지통"));
        trashed.trashed = true;
        // Has no vault at all: it counts as an active item but belongs to nobody's own items.
        Item unplaced(QStringLiteral("미배정"));
        seedCache(vaults,
            {itemIn(narae, QStringLiteral("나래 메일")), itemIn(household, QStringLiteral("와이파이")), archived,
                trashed, itemIn(garam, QStringLiteral("가람 은행")), unplaced});
        // Written before the store is made, so the store finds the name from the start.
        standardDefaults.setValue(QStringLiteral("me"), me);
        auto vault = makeVault();
        vault->didUnlock();
        return vault;
    }
};

TEST_F(VaultQueries, VaultKeyAndOrder)
{
    // The key joins p or s (s for a shared vault), the owner and the zone name with bars, so
    // vaults of different owners cannot share a key.
    EXPECT_EQ(vaultKey(narae), QStringLiteral("p|__defaultOwner__|vault-A"));
    EXPECT_EQ(vaultKey(garam), QStringLiteral("s|_9f|vault-C"));

    QList<VaultInfo> vaults = {narae, household, garam};
    std::sort(vaults.begin(), vaults.end(), vaultOrder);
    // 공용 would come before 나래 by spelling, but the household vault goes behind the personal ones.
    EXPECT_EQ(names(vaults), (QStringList {"가람", "나래", "공용"}));
    // std::sort needs a strict order, in which a vault does not come before itself.
    EXPECT_FALSE(vaultOrder(narae, narae));
    EXPECT_FALSE(vaultOrder(household, narae));
    EXPECT_TRUE(vaultOrder(narae, household));
}

TEST_F(VaultQueries, PersonVaultsAndItemLists)
{
    auto vault = storeFor(QStringLiteral("나래"));
    EXPECT_EQ(names(vault->personVaults()), (QStringList {"가람", "나래"}));
    // Archived and unplaced items are still active and just the trashed one is missing. The titles
    // come in the order they were seeded, not sorted.
    EXPECT_EQ(
        titles(vault->activeItems()), (QStringList {"나래 메일", "와이파이", "나래 보관", "가람 은행", "미배정"}));
    EXPECT_EQ(titles(vault->trashedItems()), (QStringList {"나래 휴지통"}));
}

TEST_F(VaultQueries, MyItemsAreTheLiveItemsOfMyVaultAndTheHouseholdVault)
{
    // An unknown name gets the household's items alone, even though myVault falls back to 나래 for
    // it. The fallback must not make another person's items look like mine. The archived item of
    // 나래 is left out as well.
    const struct
    {
        QString me;
        QStringList expected;
    } cases[] = {
        {QStringLiteral("나래"), {"나래 메일", "와이파이"}},
        {QStringLiteral("가람"), {"와이파이", "가람 은행"}},
        {QString(), {"와이파이"}},
        {QStringLiteral("누구"), {"와이파이"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(titles(storeFor(c.me)->myItems()), c.expected) << c.me.toStdString();
    }
}

TEST_F(VaultQueries, MyVaultFallsBackToTheFirstOwnedVault)
{
    // A vault that bears the person's name is theirs even when it is shared from another account.
    EXPECT_EQ(storeFor(QStringLiteral("가람"))->myVault(), garam);
    EXPECT_EQ(storeFor(QStringLiteral("누구"))->myVault(), narae); // garam comes first but is shared
    // With no owned vault in the list the fallback is simply the first one.
    const VaultInfo otherShared = vaultNamed(QStringLiteral("다온"), QStringLiteral("vault-D"), true, "_1");
    EXPECT_EQ(storeFor(QStringLiteral("누구"), {otherShared, garam})->myVault(), otherShared);
    EXPECT_EQ(makeVault()->myVault(), std::nullopt); // locked: no vaults
}

TEST_F(VaultQueries, SuggestedVaultByUsername)
{
    // The text is matched anywhere in the username and without regard to case, so QUINDO-user
    // needs no mail address to match. Without a known person there is no suggestion, even for a
    // username that would match.
    const struct
    {
        QString me;
        QString username;
        std::optional<QString> expected;
    } cases[] = {
        {"가람", "Someone@TesSera.example", QStringLiteral("나래")},
        {"나래", "me@plorvk.test", QStringLiteral("가람")},
        {"나래", "QUINDO-user", QStringLiteral("가람")},
        {"나래", "plain@example.com", std::nullopt},
        {"", "someone@tessera.example", std::nullopt},
        {"누구", "someone@tessera.example", std::nullopt},
    };
    for (const auto& c : cases) {
        // The suggestion is reduced to its name so that "no suggestion" and a vault can be
        // compared as one optional value.
        const auto suggested = storeFor(c.me)->suggestedVault(c.username);
        EXPECT_EQ(suggested ? std::optional(suggested->name) : std::nullopt, c.expected)
            << c.me.toStdString() << " " << c.username.toStdString();
    }
    // The target vault does not exist.
    EXPECT_EQ(storeFor(QStringLiteral("가람"), {garam, household})->suggestedVault("a@tessera.example"), std::nullopt);
}

TEST_F(VaultQueries, WhoAmIIsAskedOnlyWhenThePersonHasNoVault)
{
    // A name that matches a personal vault settles the question; an unknown or an empty name does
    // not.
    EXPECT_FALSE(storeFor(QStringLiteral("나래"))->needsWhoAmI());
    EXPECT_TRUE(storeFor(QStringLiteral("누구"))->needsWhoAmI());
    EXPECT_TRUE(storeFor(QString())->needsWhoAmI());
    // No person vault yet: not before the first complete synchronisation.
    EXPECT_FALSE(storeFor(QString(), {household})->needsWhoAmI());
    // The saved name is still empty here, but a store that was not unlocked has no vaults to
    // choose from and must not ask.
    EXPECT_FALSE(makeVault()->needsWhoAmI());
}

TEST_F(VaultQueries, VaultOfAnItem)
{
    auto vault = storeFor(QStringLiteral("나래"));
    // The item is not in the store: its vault key alone leads to the vault. Without a key, or once
    // the lock has dropped the vaults, there is no answer.
    EXPECT_EQ(vault->vaultInfo(itemIn(garam, QStringLiteral("x"))), garam);
    EXPECT_EQ(vault->vaultInfo(Item(QStringLiteral("x"))), std::nullopt);
    vault->lock();
    EXPECT_EQ(vault->vaultInfo(itemIn(garam, QStringLiteral("x"))), std::nullopt);
}

} // namespace

namespace {

TEST_F(VaultQueries, EachItemChangeSaysWhichIdsItTouched)
{
    auto vault = storeFor(QStringLiteral("나래"));
    QList<ItemChanges> heard;
    // Connected after the store was unlocked, so signals from loading are not in the list.
    QObject::connect(vault.get(), &Vault::itemsChangedBy, [&](const ItemChanges& changes) { heard.append(changes); });
    // Builds the expected change with one id in one of the sets and the other sets left empty, so
    // an id reported twice under different headings fails.
    const auto only = [](QSet<QUuid> ItemChanges::*which, const QUuid& id) {
        ItemChanges changes;
        (changes.*which).insert(id);
        return changes;
    };
    const Item kept = vault->items().first();
    Item edited = kept;
    edited.title = QStringLiteral("바뀐 메일");
    const Item fresh = itemIn(narae, QStringLiteral("새 항목"));

    // The rows depend on their order: the new item is saved, moved to the trash and then deleted
    // by the rows that follow, and the lock comes last because it ends the use of the store. Going
    // to the trash is a change, not a removal.
    const struct
    {
        const char* name;
        std::function<void()> change;
        ItemChanges expected;
    } rows[] = {
        {"an edit", [&] { vault->save(edited); }, only(&ItemChanges::changed, kept.id)},
        {"a new item", [&] { vault->save(fresh); }, only(&ItemChanges::added, fresh.id)},
        {"into the trash", [&] { vault->trash({fresh.id}); }, only(&ItemChanges::changed, fresh.id)},
        {"deleted for good", [&] { vault->deletePermanently(fresh); }, only(&ItemChanges::removed, fresh.id)},
        {"a lock", [&] { vault->lock(); }, ItemChanges::all()},
    };
    for (const auto& row : rows) {
        heard.clear();
        row.change();
        // One change must give exactly one signal. It is an ASSERT because reading the first entry
        // of an empty list is not allowed.
        ASSERT_EQ(heard.size(), 1) << row.name;
        EXPECT_EQ(heard.first(), row.expected) << row.name;
    }
}

} // namespace
