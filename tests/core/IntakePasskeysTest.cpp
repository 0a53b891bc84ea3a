/*
 * Checks which item receives a queued passkey. An entry pairs a passkey with an optional item id,
 * and the intake looks for a target in a fixed order: the item with that id, then a login with the
 * same user name and host, and failing both a new login. After the intake the tests compare the
 * items by position, and some also check that the queue file is gone, having waited for uploads
 * where an item was changed.
 */
#include "OpsFixture.h"
#include "platform/secrets/Crypto.h"
#include "shared/browser/AutofillShared.h"

#include <QFile>
#include <gmock/gmock.h>

using AutofillShared::NewPasskey;
using testing::ElementsAre;

namespace {

class IntakePasskeys : public OpsFixture
{
protected:
    void SetUp() override
    {
        standardDefaults.setValue(QStringLiteral("me"), QStringLiteral("가람"));
        garam = makeZone(QStringLiteral("가람"));
    }
    void TearDown() override
    {
        if (vault) {
            waitForUploads(*vault);
        }
    }

    // An entry without an item id is written with std::nullopt.
    void queue(const QList<NewPasskey>& passkeys)
    {
        ASSERT_TRUE(AutofillShared::appendNewPasskeys(groupFolder, sharedKeychain, passkeys));
    }
    bool queueFileExists() const { return QFile::exists(groupFolder.filePath(QStringLiteral("new-passkeys.bin"))); }

    // Random bytes make each result a different credential, even for the same site and user name,
    // so a check can tell two of them apart.
    static Passkey passkey(const QString& rpID, const QString& userName)
    {
        return Passkey {rpID, userName, Crypto::randomBytes(16), Crypto::randomBytes(16), Crypto::randomBytes(32),
            Date {790000000}};
    }

    // The URL doubles as the title. The password is set, which sets such a login apart from one
    // the intake makes for a passkey.
    Item login(const QString& url, const QString& username) const
    {
        Item item = itemIn(garam, url);
        item.urls = {url};
        item.username = username;
        item.password = QStringLiteral("pw");
        return item;
    }

    VaultInfo garam;
    std::unique_ptr<Vault> vault;
};

TEST_F(IntakePasskeys, TheItemNamedByItsIDTakesThePasskeyEvenInTheTrash)
{
    // Site and user name both differ from those of the passkey, so nothing but the id can lead to
    // this item.
    Item trashed = login(QStringLiteral("https://other.test"), QStringLiteral("someone"));
    trashed.trashed = true;
    // A login that would match by user name and host, which the item id overrides.
    const Item lookalike = login(QStringLiteral("https://shop.test"), QStringLiteral("kim"));
    vault = openCloudVault({garam}, {lookalike, trashed});
    const Passkey key = passkey(QStringLiteral("shop.test"), QStringLiteral("kim"));
    queue({{key, trashed.id}});

    vault->importPendingFromExtensions();
    ASSERT_EQ(vault->items().size(), 2);
    EXPECT_TRUE(vault->items().at(0).passkeys.isEmpty());
    EXPECT_THAT(vault->items().at(1).passkeys, ElementsAre(key));
    EXPECT_TRUE(vault->items().at(1).trashed);
    waitForUploads(*vault);
    EXPECT_FALSE(queueFileExists());
}

TEST_F(IntakePasskeys, WithoutAKnownIDTheLoginOfTheSameUserAndHostTakesIt)
{
    const Item item = login(QStringLiteral("https://www.shop.test/sign-in"), QStringLiteral("kim"));
    vault = openCloudVault({garam}, {item});
    const Passkey absent = passkey(QStringLiteral("shop.test"), QStringLiteral("kim"));
    const Passkey unnamed = passkey(QStringLiteral("shop.test"), QStringLiteral("kim"));
    // Two ways into the same fallback: an id that no item has, and no id at all. The second
    // passkey must be added after the first, not replace it.
    queue({{absent, QUuid::createUuid()}, {unnamed, std::nullopt}});

    vault->importPendingFromExtensions();
    ASSERT_EQ(vault->items().size(), 1);
    EXPECT_THAT(vault->items().first().passkeys, ElementsAre(absent, unnamed));
}

TEST_F(IntakePasskeys, ACredentialTheTargetHoldsIsDroppedAndTheQueueStillEmptied)
{
    Item item = login(QStringLiteral("https://shop.test"), QStringLiteral("kim"));
    const Passkey held = passkey(QStringLiteral("shop.test"), QStringLiteral("kim"));
    item.passkeys = {held};
    vault = openCloudVault({garam}, {item});
    // Read back from the opened vault, then the clock moves on, so that a needless save would show
    // as a later time.
    const Date modified = vault->items().first().modified;
    clock.advanceSeconds(10);
    Passkey again = held;
    again.created = Date {800000000}; // same credential id, otherwise different
    // The same credential twice, reaching the item once by its id and once by user name and host.
    // Both entries must be dropped.
    queue({{again, item.id}, {again, std::nullopt}});

    vault->importPendingFromExtensions();
    EXPECT_THAT(vault->items().first().passkeys, ElementsAre(held));
    EXPECT_EQ(vault->items().first().modified, modified); // never saved
    // No wait for uploads here: nothing was saved, so no upload holds the entries back.
    EXPECT_FALSE(queueFileExists());
}

TEST_F(IntakePasskeys, APasskeyWithNoMatchMakesALoginWithAFreshID)
{
    // The host matches but the user name does not, and the host alone must not be enough.
    const Item other = login(QStringLiteral("https://shop.test"), QStringLiteral("lee"));
    vault = openCloudVault({garam}, {other});
    const Passkey key = passkey(QStringLiteral("shop.test"), QStringLiteral("kim"));
    queue({{key, std::nullopt}});

    vault->importPendingFromExtensions();
    ASSERT_EQ(vault->items().size(), 2);
    const Item& made = vault->items().at(1);
    // A queued login brings the id for its new item, a passkey does not, so the intake has to make
    // one.
    EXPECT_NE(made.id, other.id);
    EXPECT_EQ(made.title, QStringLiteral("shop.test"));
    EXPECT_EQ(made.username, QStringLiteral("kim"));
    EXPECT_TRUE(made.password.isEmpty());
    EXPECT_THAT(made.urls, ElementsAre("https://shop.test"));
    EXPECT_THAT(made.passkeys, ElementsAre(key));
    EXPECT_EQ(made.vaultID, vaultKey(garam));
    EXPECT_EQ(made.created, clock.now());
}

} // namespace
