/*
 * Checks when the store asks the device owner, what an unlock publishes and what a lock takes
 * back. Tests about the prompt go through unlock() with scripted answers, while the others call
 * didUnlock(), which opens the store without asking. A cache is seeded before the unlock that
 * loads it. Results are read from the store's signals, the shared defaults and the raw bytes of
 * the cache file.
 */
#include "VaultFixture.h"
#include "shared/SharedDefaults.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QSignalSpy>

namespace {

using Result = DeviceOwnerAuth::Result;

class VaultLock : public VaultFixture
{
};

TEST_F(VaultLock, ConcurrentUnlockRequestsShareOnePrompt)
{
    auto vault = makeVault();
    auth.hold(); // the prompt stays open while more requests come

    // Each call runs up to the open prompt without being awaited, which is why the prompt count
    // can be checked before any waitFor().
    auto first = vault->unlock();
    auto second = vault->unlock();
    auto third = vault->unlock();
    EXPECT_EQ(auth.prompts(), 1);
    EXPECT_TRUE(vault->isLocked());
    auth.release();
    EXPECT_TRUE(QCoro::waitFor(first));
    EXPECT_TRUE(QCoro::waitFor(second));
    EXPECT_TRUE(QCoro::waitFor(third));
    EXPECT_EQ(auth.prompts(), 1);
    EXPECT_EQ(auth.reasons(), QStringList {QStringLiteral("보관함 잠금 해제")});
    EXPECT_FALSE(vault->isLocked());

    // The finished prompt is not reused: after a lock the next request asks again.
    vault->lock();
    EXPECT_TRUE(QCoro::waitFor(vault->unlock()));
    EXPECT_EQ(auth.prompts(), 2);
}

TEST_F(VaultLock, DestroyingTheStoreWaitsForNoOpenPromptAndPublishesNoUnlock)
{
    auto vault = makeVault();
    auth.hold();
    // The task outlives the store, so its remainder runs after the store is destroyed. It must
    // give false even though the prompt is answered.
    auto unlocking = vault->unlock();
    vault.reset(); // at once, with the prompt still open
    EXPECT_EQ(auth.openPrompts(), 1);

    // Answered after the store went: nothing of it is touched, and no unlock is published.
    auth.release();
    EXPECT_FALSE(QCoro::waitFor(unlocking));
    EXPECT_EQ(auth.openPrompts(), 0);
    EXPECT_FALSE(sharedDefaults.contains(QStringLiteral("extUnlockedAt")));
}

TEST_F(VaultLock, RefusedPromptLeavesTheStoreLockedAndAsksAgainNextTime)
{
    for (const Result refusal : {Result::failure, Result::cancel}) {
        auto vault = makeVault();
        // Prompts add up over the loop: each round shows two, so the second round starts from 2.
        const int before = auth.prompts();
        // The refusal is for the prompt both requests share. If the second request opened its own,
        // it would take the success and return true.
        auth.queueAnswers({refusal, Result::success});
        auto first = vault->unlock();
        auto second = vault->unlock();
        EXPECT_FALSE(QCoro::waitFor(first));
        EXPECT_FALSE(QCoro::waitFor(second)); // the one prompt's answer
        EXPECT_EQ(auth.prompts(), before + 1);
        EXPECT_TRUE(vault->isLocked());
        EXPECT_FALSE(sharedDefaults.contains(QStringLiteral("extUnlockedAt")));

        EXPECT_TRUE(QCoro::waitFor(vault->unlock()));
        EXPECT_EQ(auth.prompts(), before + 2);
        EXPECT_FALSE(vault->isLocked());
        // Withdraws the published unlock, so the next round can again expect extUnlockedAt to be
        // absent.
        vault->lock();
    }
}

TEST_F(VaultLock, NoPromptWhereNoneCanBeShown)
{
    auto vault = makeVault();
    auth.setAvailable(false);
    EXPECT_FALSE(QCoro::waitFor(vault->unlock()));
    EXPECT_EQ(auth.prompts(), 0);
    EXPECT_TRUE(vault->isLocked());
}

TEST_F(VaultLock, UnlockOfAnUnlockedStoreAsksNothingAndKeepsMemory)
{
    const VaultInfo mine = vaultNamed(QStringLiteral("나래"), QStringLiteral("vault-1"));
    seedCache({mine}, {itemIn(mine, QStringLiteral("메일"))});
    auto vault = makeVault();
    vault->didUnlock();
    ASSERT_EQ(vault->items().size(), 1);

    vault->setItems({}); // a later cache load would bring the item back
    EXPECT_TRUE(QCoro::waitFor(vault->unlock()));
    // Repeating it on an unlocked store must not reload the cache either, or the removed item
    // would return.
    vault->didUnlock();
    EXPECT_EQ(auth.prompts(), 0);
    EXPECT_TRUE(vault->items().isEmpty());
}

TEST_F(VaultLock, UnlockPublishesTheUnlockForTheExtensions)
{
    // Set before the unlock so the published time is known; the half second shows that fractions
    // are kept.
    clock.set(Date::fromUnix(1'800'000'000.5));
    auto vault = makeVault();
    QSignalSpy locked(vault.get(), &Vault::isLockedChanged);
    vault->didUnlock();
    EXPECT_FALSE(vault->isLocked());
    EXPECT_EQ(locked.count(), 1);
    EXPECT_TRUE(sharedDefaults.boolValue(QStringLiteral("macUnlocked")));
    EXPECT_DOUBLE_EQ(sharedDefaults.doubleValue(QStringLiteral("extUnlockedAt")), 1'800'000'000.5);
    EXPECT_TRUE(SharedDefaults::isUnlockedForFill(sharedDefaults, clock, groupFolder));
}

TEST_F(VaultLock, LockEmptiesMemoryAndWithdrawsTheUnlockButKeepsThePerson)
{
    standardDefaults.setValue(QStringLiteral("me"), QStringLiteral("나래"));
    const VaultInfo mine = vaultNamed(QStringLiteral("나래"), QStringLiteral("vault-1"));
    seedCache({mine}, {itemIn(mine, QStringLiteral("메일")), itemIn(mine, QStringLiteral("은행"))});
    auto vault = makeVault();
    vault->didUnlock();
    ASSERT_EQ(vault->vaults().size(), 1);
    const QByteArray cacheBefore = cacheBytes();
    // Fetched while unlocked, as work begun before the lock would do.
    const std::stop_token locked = vault->lockToken();

    // The spies start after the unlock, so they count the lock's signals alone: one for the items,
    // although two are dropped.
    QSignalSpy items(vault.get(), &Vault::itemsChanged);
    QSignalSpy vaults(vault.get(), &Vault::vaultsChanged);
    QSignalSpy me(vault.get(), &Vault::meChanged);
    vault->lock();
    EXPECT_TRUE(vault->isLocked());
    EXPECT_TRUE(vault->items().isEmpty());
    EXPECT_TRUE(vault->vaults().isEmpty());
    EXPECT_EQ(items.count(), 1);
    EXPECT_EQ(vaults.count(), 1);
    EXPECT_EQ(me.count(), 0);
    EXPECT_EQ(vault->me(), QStringLiteral("나래"));
    EXPECT_TRUE(locked.stop_requested()); // work begun before it publishes nothing
    // The two keys are withdrawn differently: macUnlocked stays, set to false, while extUnlockedAt
    // is removed.
    ASSERT_TRUE(sharedDefaults.contains(QStringLiteral("macUnlocked")));
    EXPECT_FALSE(sharedDefaults.boolValue(QStringLiteral("macUnlocked")));
    EXPECT_FALSE(sharedDefaults.contains(QStringLiteral("extUnlockedAt")));
    EXPECT_FALSE(SharedDefaults::isUnlockedForFill(sharedDefaults, clock, groupFolder)); // the extensions ask again
    EXPECT_EQ(cacheBytes(), cacheBefore); // the cache stays on disk as it was

    vault->lock(); // twice is harmless
    EXPECT_TRUE(vault->isLocked());

    EXPECT_EQ(makeVault()->me(), QStringLiteral("나래")); // and across a relaunch
}

TEST_F(VaultLock, AssigningThePersonStoresItAndRepublishesWhileUnlocked)
{
    auto vault = makeVault();
    QSignalSpy published(vault.get(), &Vault::autofillPublishing);
    QSignalSpy me(vault.get(), &Vault::meChanged);

    vault->setMe(QStringLiteral("가람"));
    EXPECT_EQ(me.count(), 1);
    EXPECT_EQ(standardDefaults.stringValue(QStringLiteral("me")), QStringLiteral("가람"));
    EXPECT_EQ(published.count(), 0); // nothing is published while locked

    vault->didUnlock();
    vault->setMe(QStringLiteral("나래"));
    // The count covers didUnlock() as well, so the single publication comes from assigning the
    // person, and unlocking by itself publishes nothing.
    EXPECT_EQ(published.count(), 1);
    // The new store is still locked, so the person is read without an unlock.
    EXPECT_EQ(makeVault()->me(), QStringLiteral("나래"));
}

TEST_F(VaultLock, NothingReachesTheCacheWhileLocked)
{
    const VaultInfo mine = vaultNamed(QStringLiteral("나래"), QStringLiteral("vault-1"));
    seedCache({mine}, {itemIn(mine, QStringLiteral("메일"))});
    const QByteArray before = cacheBytes();
    auto vault = makeVault();
    QSignalSpy published(vault.get(), &Vault::autofillPublishing);

    // Memory is empty here although the file holds an item; writing now would replace the seeded
    // cache with an empty one.
    vault->saveCache(); // a store that was never unlocked
    vault->didUnlock();
    vault->lock();
    // The lock has emptied memory again, so a late save carries the same risk of wiping the file.
    vault->saveCache(); // work that finishes after a lock
    EXPECT_EQ(cacheBytes(), before);
    EXPECT_EQ(published.count(), 0);
}

} // namespace
