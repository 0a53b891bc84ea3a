/*
 * Checks the vault-backed store that the link code works against, using a Vault built on fakes for
 * the clock, settings, keychains and owner authentication. One test assigns items to the vault and
 * watches the store's change callback and getters. The other hands a captured login to the store
 * and reads it back through the shared group folder and the shared keychain.
 */
#include "link/VaultLinkStore.h"

#include "core/Vault.h"
#include "platform/files/AppFolders.h"
#include "platform/files/GroupFolder.h"
#include "shared/browser/AutofillShared.h"
#include "support/TempHome.h"
#include "support/clock/VirtualClock.h"
#include "support/fakes/FakeKeychain.h"
#include "support/fakes/MemorySettingsStore.h"
#include "support/fakes/ScriptedDeviceOwnerAuth.h"

#include <gtest/gtest.h>

namespace {

class VaultLinkStoreTest : public ::testing::Test
{
public:
    TempHome home;
    VirtualClock clock;
    MemorySettingsStore standardDefaults;
    MemorySettingsStore sharedDefaults;
    FakeKeychain privateKeychain;
    FakeKeychain sharedKeychain;
    GroupFolder groupFolder {home.path() + QStringLiteral("/group")};
    AppFolders appFolders {home.path() + QStringLiteral("/support"), home.path() + QStringLiteral("/data"),
        home.path() + QStringLiteral("/config")};
    ScriptedDeviceOwnerAuth auth;
    Platform platform {
        clock, standardDefaults, sharedDefaults, privateKeychain, sharedKeychain, groupFolder, appFolders, auth};
    // Members are built in declaration order, so the fakes must stay above the platform, and the
    // platform above the vault and the store that refer to it.
    Vault vault {platform};
    VaultLinkStore store {vault, platform};
};

TEST_F(VaultLinkStoreTest, FollowsEveryAssignmentOfTheItems)
{
    int changes = 0;
    store.onItemsChanged([&] { ++changes; });
    EXPECT_EQ(changes, 0); // nothing on subscription
    const QList<Item> items {Item(QStringLiteral("메일"))};
    vault.setItems(items);
    // The second assignment carries an equal list and must still notify, so a store that compared
    // old and new items would stop at one change.
    vault.setItems(items);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(store.items(), items);
    EXPECT_TRUE(store.isLocked());
    EXPECT_FALSE(store.loadedOnce());
}

TEST_F(VaultLinkStoreTest, CapturedLoginsJoinTheExtensionsQueue)
{
    const AutofillShared::NewLogin login {QUuid::createUuid(), QStringLiteral("a.kr"), QStringLiteral("a.kr"),
        QStringLiteral("me"), QStringLiteral("pw")};
    store.queueLogins({login});
    // No vault yet, so the store leaves the queue for later.
    EXPECT_EQ(AutofillShared::loadNewLogins(groupFolder, sharedKeychain), QList<AutofillShared::NewLogin> {login});
}

} // namespace
