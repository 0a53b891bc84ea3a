/*
 * Checks what a vault does with logins that wait in a queue file in the group folder until it
 * takes them in. The tests put items in a vault, append logins to the queue, run the intake, then
 * look at both the items and what is left of the queue. The two sides are tied together by the
 * upload: a login that changed an item stays queued until the record of that item is written, so
 * tests wait for uploads before they expect the queue to be gone. Times are read from the
 * fixture's clock, which lets them be compared exactly.
 */
#include "OpsFixture.h"
#include "shared/browser/AutofillShared.h"

#include <QFile>
#include <gmock/gmock.h>

using AutofillShared::NewLogin;
using testing::ElementsAre;

namespace {

// The vault is not opened in SetUp, because the items it starts with differ from test to test. The
// three zones exist by then, so items can be placed in them first.
class IntakeLogins : public OpsFixture
{
protected:
    void SetUp() override
    {
        // The same name as the first zone below: a new login that points to nobody else is
        // expected in garam.
        standardDefaults.setValue(QStringLiteral("me"), QStringLiteral("가람"));
        garam = makeZone(QStringLiteral("가람"));
        narae = makeZone(QStringLiteral("나래"));
        household = makeZone(QStringLiteral("공용"));
    }
    void TearDown() override
    {
        // Null when a test ended before it opened a vault. Otherwise uploads are finished here,
        // before the vault is destroyed with the fixture.
        if (vault) {
            waitForUploads(*vault);
        }
    }

    // A store over the cloud holding these items.
    void open(const QList<Item>& items = {}) { vault = openCloudVault({garam, narae, household}, items); }

    // A failed ASSERT returns from this helper alone: the test is marked as failed but runs on
    // after the call.
    void queue(const QList<NewLogin>& logins)
    {
        ASSERT_TRUE(AutofillShared::appendNewLogins(groupFolder, sharedKeychain, logins));
    }
    QList<NewLogin> queued() { return AutofillShared::loadNewLogins(groupFolder, sharedKeychain); }
    // Stricter than an empty result from queued(): once the last entry is gone, the file must be
    // gone too.
    bool queueFileExists() const { return QFile::exists(groupFolder.filePath(QStringLiteral("new-logins.bin"))); }

    // The default id is made anew at every call, so two logins never share one by accident. A test
    // passes an id to make it meet that of an existing item.
    static NewLogin login(
        const QString& site, const QString& username, const QString& password, const QUuid& id = QUuid::createUuid())
    {
        return NewLogin {id, site, site + QStringLiteral(" 로그인"), username, password};
    }

    // The title is the same for every item made here, so a match has to come from the URL, the
    // user name or the id.
    static Item loginItem(const VaultInfo& vault, const QString& url, const QString& username, const QString& password)
    {
        Item item = itemIn(vault, QStringLiteral("쇼핑"));
        item.urls = {url};
        item.username = username;
        item.password = password;
        return item;
    }

    // Gives null when no item has the id. The pointer leads into the vault's list, so look the
    // item up again after an intake or a sync.
    const Item* find(const Vault& vault, const QUuid& id)
    {
        for (const Item& item : vault.items()) {
            if (item.id == id) {
                return &item;
            }
        }
        return nullptr;
    }

    VaultInfo garam;
    VaultInfo narae;
    VaultInfo household;
    std::unique_ptr<Vault> vault;
};

TEST_F(IntakeLogins, ANewPasswordForAKnownLoginGoesInWithTheOldOneFirstInTheHistory)
{
    Item existing
        = loginItem(garam, QStringLiteral("https://WWW.Shop.test/login"), QStringLiteral("kim"), QStringLiteral("old"));
    existing.passwordHistory = {QStringLiteral("older")};
    open({existing});
    queue({login(QStringLiteral("shop.test"), QStringLiteral("kim"), QStringLiteral("new"))});
    // Without this step the check of the modified time could pass on a time set before the intake.
    clock.advanceSeconds(30);

    vault->importPendingLogins();
    ASSERT_EQ(vault->items().size(), 1);
    const Item& item = vault->items().first();
    EXPECT_EQ(item.password, QStringLiteral("new"));
    EXPECT_THAT(item.passwordHistory, ElementsAre("old", "older"));
    EXPECT_EQ(item.modified, clock.now());
    waitForUploads(*vault);
    EXPECT_FALSE(queueFileExists());
}

TEST_F(IntakeLogins, TheSamePasswordChangesNothing)
{
    const Item existing = loginItem(garam, QStringLiteral("shop.test"), QStringLiteral("kim"), QStringLiteral("pw"));
    open({existing});
    queue({login(QStringLiteral("shop.test"), QStringLiteral("kim"), QStringLiteral("pw"))});
    vault->importPendingLogins();
    // Compares the whole item, so neither the modified time nor the history may change. As nothing
    // has to be uploaded, the queue is expected to be empty without waiting.
    EXPECT_EQ(vault->items().first(), existing);
    EXPECT_FALSE(queueFileExists());
}

TEST_F(IntakeLogins, AnUnknownLoginBecomesANewItemWithTheQueuedID)
{
    const Item other = loginItem(garam, QStringLiteral("shop.test"), QStringLiteral("kim"), QStringLiteral("pw"));
    open({other});
    // Another site; the same site with another letter case of the user name; a user name that
    // belongs to the second person.
    const NewLogin fresh = login(QStringLiteral("bank.test"), QStringLiteral("kim"), QStringLiteral("b"));
    const NewLogin otherCase = login(QStringLiteral("shop.test"), QStringLiteral("Kim"), QStringLiteral("c"));
    const NewLogin hers = login(QStringLiteral("mail.test"), QStringLiteral("Tessera.Lee"), QStringLiteral("d"));
    queue({fresh, otherCase, hers});

    vault->importPendingLogins();
    ASSERT_EQ(vault->items().size(), 4);
    const Item* made = find(*vault, fresh.id);
    // Stops the test here, since the checks below read through the pointer.
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->kind, ItemKind::login);
    EXPECT_EQ(made->title, fresh.title);
    EXPECT_EQ(made->username, QStringLiteral("kim"));
    EXPECT_EQ(made->password, QStringLiteral("b"));
    EXPECT_THAT(made->urls, ElementsAre("https://bank.test"));
    EXPECT_EQ(made->vaultID, vaultKey(garam)); // this person's vault
    EXPECT_EQ(made->created, clock.now());
    EXPECT_TRUE(made->passwordHistory.isEmpty());
    // Hosts match whatever their letter case, user names do not: "Kim" beside the stored "kim" is
    // a login of its own, and the stored password stays "pw".
    ASSERT_NE(find(*vault, otherCase.id), nullptr);
    EXPECT_EQ(find(*vault, hers.id)->vaultID, vaultKey(narae)); // suggested by the user name
    EXPECT_EQ(find(*vault, other.id)->password, QStringLiteral("pw"));
}

TEST_F(IntakeLogins, AQueuedIDThatNamesAnItemUpdatesThatItemAndKeepsItsOtherFields)
{
    // The id is in use by an item of another site and user name: it must neither be replaced by a
    // new item nor doubled.
    Item existing = loginItem(garam, QStringLiteral("https://old.test"), QStringLiteral("lee"), QStringLiteral("old"));
    existing.title = QStringLiteral("오래된 항목");
    existing.notes = QStringLiteral("메모");
    existing.tags = {QStringLiteral("가족")};
    existing.favorite = true;
    existing.attachments = {Attachment {QUuid::createUuid(), QStringLiteral("a.txt"), 1}};
    open({existing});
    queue({login(QStringLiteral("new.test"), QStringLiteral("kim"), QStringLiteral("new"), existing.id)});

    vault->importPendingLogins();
    ASSERT_EQ(vault->items().size(), 1);
    // Starting from a copy means that every field not set below must come out as it was, the old
    // URL and user name included, although the queued login carries others.
    Item expected = existing;
    expected.password = QStringLiteral("new");
    expected.passwordHistory = {QStringLiteral("old")};
    expected.modified = clock.now();
    EXPECT_EQ(vault->items().first(), expected);
    waitForUploads(*vault);
    EXPECT_FALSE(queueFileExists());
}

TEST_F(IntakeLogins, EntriesQueuedWhileTakingInStayQueued)
{
    open();
    const NewLogin first = login(QStringLiteral("a.test"), QStringLiteral("kim"), QStringLiteral("1"));
    const NewLogin late = login(QStringLiteral("b.test"), QStringLiteral("kim"), QStringLiteral("2"));
    queue({first});
    // An extension appends while the store takes the queue in (each save publishes the items).
    bool appended = false;
    // The slot runs inside the intake, after the queue was read and before it is cleaned up. The
    // flag is set before appending, so that a further signal does not queue the login again.
    QObject::connect(vault.get(), &Vault::itemsChanged, vault.get(), [&] {
        if (!appended) {
            appended = true;
            queue({late});
        }
    });
    vault->importPendingLogins();
    EXPECT_NE(find(*vault, first.id), nullptr);
    EXPECT_EQ(find(*vault, late.id), nullptr);
    waitForUploads(*vault);
    // Cleaning up must take out the entries that were taken in, not delete the file as a whole, or
    // the late login would be lost.
    EXPECT_THAT(queued(), ElementsAre(late));
}

TEST_F(IntakeLogins, ALoginLeavesTheQueueOnlyOnceItsItemRecordIsWritten)
{
    open();
    const NewLogin fresh = login(QStringLiteral("bank.test"), QStringLiteral("kim"), QStringLiteral("b"));
    queue({fresh});
    // Makes writing the records fail, so the item exists in this vault while its record does not
    // exist in the cloud.
    hooks.injectFault({QStringLiteral("household"), CloudTestHooks::Operation::modifyRecords, 1,
        CloudErrorCode::quotaExceeded, std::nullopt, {}});

    vault->importPendingLogins();
    waitForUploads(*vault);
    ASSERT_NE(find(*vault, fresh.id), nullptr);
    EXPECT_THAT(queued(), ElementsAre(fresh)); // the upload failed: the login stays queued
    vault->importPendingLogins(); // a second intake neither doubles nor drops it
    EXPECT_EQ(vault->items().size(), 1);
    EXPECT_THAT(queued(), ElementsAre(fresh));

    // The next synchronisation keeps the item, uploads it again, and only then empties the queue.
    wait(vault->sync());
    waitForUploads(*vault);
    ASSERT_NE(find(*vault, fresh.id), nullptr);
    EXPECT_FALSE(queueFileExists());
    // A second vault, given no items, must find the login: it was stored and not merely held in
    // the first vault's memory.
    auto reopened = openCloudVault();
    EXPECT_NE(find(*reopened, fresh.id), nullptr);
}

TEST_F(IntakeLogins, WithoutAnyVaultTheQueueStays)
{
    vault = openLocalVault({});
    queue({login(QStringLiteral("a.test"), QStringLiteral("kim"), QStringLiteral("1"))});
    AutofillShared::appendNewPasskeys(groupFolder, sharedKeychain,
        {{Passkey {QStringLiteral("a.test"), QStringLiteral("kim"), "h", "c", "k", {}}, {}}});
    // This call covers logins and passkeys alike, so both queues are filled first. With no vault
    // to hold new items, emptying either queue would lose its entry.
    vault->importPendingFromExtensions();
    EXPECT_TRUE(vault->items().isEmpty());
    EXPECT_EQ(queued().size(), 1);
    EXPECT_EQ(AutofillShared::loadNewPasskeys(groupFolder, sharedKeychain).size(), 1);
}

} // namespace
