/*
 * Checks what a vault hands over for autofill, in two forms: the entries file in the group folder
 * and the set of credential identities. Each test sets the `me` default before it opens the vault,
 * seeds items through openLocalVault(), then triggers a publication by publishAutofill() or by a
 * change to the vault. The file is read back with AutofillShared::loadEntries(), while the
 * identities are read from the `identities` fake, which also counts state queries and
 * replacements.
 */
#include "OpsFixture.h"
#include "shared/browser/AutofillShared.h"

#include <QFile>
#include <gmock/gmock.h>

using testing::ElementsAre;

namespace {

class IntakePublishing : public OpsFixture
{
protected:
    // Reads the file anew on each call, so a result shows the state at that moment.
    QList<AutofillShared::Entry> published() { return AutofillShared::loadEntries(groupFolder, sharedKeychain); }
    // Gives "title/owner" per entry in file order, so one ElementsAre checks selection, owner and
    // order together.
    QStringList publishedTitles()
    {
        QStringList titles;
        for (const auto& entry : published()) {
            titles.append(entry.title + QLatin1Char('/') + entry.owner);
        }
        return titles;
    }
};

TEST_F(IntakePublishing, ThisPersonsAndTheHouseholdsFillableItemsArePublishedAfterEverySave)
{
    standardDefaults.setValue(QStringLiteral("me"), QStringLiteral("가람"));
    const VaultInfo garam = vaultNamed(QStringLiteral("가람"), QStringLiteral("vault-garam"));
    const VaultInfo narae = vaultNamed(QStringLiteral("나래"), QStringLiteral("vault-narae"));
    // Its items are expected for 가람 and 나래 alike, so the entry for 은행 OTP outlasts the change of
    // person below.
    const VaultInfo home
        = vaultNamed(QStringLiteral("공용"), QStringLiteral("vault-home"), true, QStringLiteral("_other"));

    Item mail = itemIn(garam, QStringLiteral("메일"));
    mail.password = QStringLiteral("pw");
    Item codeOnly = itemIn(home, QStringLiteral("은행 OTP"));
    codeOnly.totp = QStringLiteral("JBSWY3DPEHPK3PXP");
    // Has no password, code or passkey, so there is nothing to fill and it must stay out.
    Item noteOnly = itemIn(garam, QStringLiteral("노트"));
    Item hers = itemIn(narae, QStringLiteral("그녀의 메일"));
    hers.password = QStringLiteral("pw");
    Item archived = itemIn(garam, QStringLiteral("보관된 것"));
    archived.password = QStringLiteral("pw");
    // The item has a password, so this flag alone keeps it out.
    archived.archived = true;
    auto vault = openLocalVault({garam, narae, home}, {mail, codeOnly, noteOnly, hers, archived});
    vault->publishAutofill();
    EXPECT_THAT(publishedTitles(), ElementsAre("메일/가람", "은행 OTP/공용"));

    Item withPasskey = itemIn(garam, QStringLiteral("패스키"));
    withPasskey.passkeys = {Passkey {QStringLiteral("a.test"), QStringLiteral("kim"), "h", "c", "k", {}}};
    // No publishAutofill() follows: the save itself must publish. Its writes may still be under
    // way when it returns, hence the wait before reading.
    vault->save(withPasskey);
    vault->waitForWrites();
    EXPECT_THAT(publishedTitles(), ElementsAre("메일/가람", "은행 OTP/공용", "패스키/가람"));
    const auto entries = published();
    // Index 1 is 은행 OTP, which is published for its code alone.
    EXPECT_EQ(entries.at(1).totp, QStringLiteral("JBSWY3DPEHPK3PXP"));
    EXPECT_TRUE(entries.at(1).password.isEmpty());

    // Another person: the file follows at once.
    vault->setMe(QStringLiteral("나래"));
    EXPECT_THAT(publishedTitles(), ElementsAre("은행 OTP/공용", "그녀의 메일/나래"));
}

TEST_F(IntakePublishing, LockingLeavesThePublishedFileAndALockedStoreWritesNothing)
{
    standardDefaults.setValue(QStringLiteral("me"), QStringLiteral("가람"));
    const VaultInfo garam = vaultNamed(QStringLiteral("가람"), QStringLiteral("vault-garam"));
    Item mail = itemIn(garam, QStringLiteral("메일"));
    mail.password = QStringLiteral("pw");
    auto vault = openLocalVault({garam}, {mail});
    vault->publishAutofill();
    const QString path = groupFolder.filePath(QStringLiteral("autofill.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    // QFile refuses to open a file that is already open, and this object is opened again below.
    file.close();

    vault->lock();
    vault->publishAutofill();
    // 메일 belongs to 가람, so a publication for 나래 would drop it and change the bytes.
    vault->setMe(QStringLiteral("나래"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    EXPECT_EQ(published().size(), 1);
}

} // namespace

namespace {

using Type = CredentialIdentity::Type;

class IntakeIdentities : public IntakePublishing
{
protected:
    void SetUp() override
    {
        standardDefaults.setValue(QStringLiteral("me"), QStringLiteral("가람"));
        garam = vaultNamed(QStringLiteral("가람"), QStringLiteral("vault-garam"));
    }
    VaultInfo garam;
};

TEST_F(IntakeIdentities, EveryPublicationReplacesTheWholeSet)
{
    Item shop = itemIn(garam, QStringLiteral("쇼핑"));
    shop.username = QStringLiteral("kim");
    shop.password = QStringLiteral("pw");
    shop.urls = {QStringLiteral("https://WWW.Shop.TEST/login"), QStringLiteral("shop.test"),
        QStringLiteral("https://m.shop.test")};
    Item codeOnly = itemIn(garam, QStringLiteral("은행 OTP"));
    codeOnly.totp = QStringLiteral("JBSWY3DPEHPK3PXP");
    codeOnly.urls = {QStringLiteral("bank.test")};
    Item withPasskey = itemIn(garam, QStringLiteral("패스키"));
    const Passkey passkey {QStringLiteral("keys.test"), QStringLiteral("lee"), "handle", "credential", "k", {}};
    withPasskey.passkeys = {passkey};
    auto vault = openLocalVault({garam}, {shop, codeOnly, withPasskey});
    vault->publishAutofill();

    const QString shopID = Json::uuidText(shop.id);
    const QString codeID = Json::uuidText(codeOnly.id);
    const QString keyID = Json::uuidText(withPasskey.id);
    // The code item has no username, so its title stands in. The passkey identity takes the
    // credential before the handle, the reverse of the Passkey initialiser above.
    EXPECT_THAT(identities.current,
        ElementsAre(
            CredentialIdentity {Type::password, QStringLiteral("shop.test"), QStringLiteral("kim"), shopID, {}, {}},
            CredentialIdentity {Type::password, QStringLiteral("m.shop.test"), QStringLiteral("kim"), shopID, {}, {}},
            CredentialIdentity {
                Type::oneTimeCode, QStringLiteral("bank.test"), QStringLiteral("은행 OTP"), codeID, {}, {}},
            CredentialIdentity {Type::passkey, QStringLiteral("keys.test"), QStringLiteral("lee"), keyID,
                QByteArray("credential"), QByteArray("handle")}));

    // A removed item's identities go with the next publication; a failed replacement is ignored.
    vault->deletePermanently(shop);
    // Four identities less the two of 쇼핑.
    EXPECT_EQ(identities.current.size(), 2);
    identities.failReplace = true;
    const int before = int(identities.replacements.size());
    vault->deletePermanently(codeOnly);
    // The attempt is counted although it fails, and the earlier set stays, still holding the
    // identity of the deleted 은행 OTP.
    EXPECT_EQ(identities.replacements.size(), before + 1);
    EXPECT_EQ(identities.current.size(), 2);
}

TEST_F(IntakeIdentities, NothingIsReplacedWhenTheStoreIsNotEnabledOrLocked)
{
    Item shop = itemIn(garam, QStringLiteral("쇼핑"));
    shop.password = QStringLiteral("pw");
    shop.urls = {QStringLiteral("shop.test")};
    // Set before the vault opens, so no publication can find the store enabled.
    identities.enabled = false;
    auto vault = openLocalVault({garam}, {shop});
    vault->publishAutofill();
    EXPECT_GE(identities.stateQueries, 1);
    EXPECT_TRUE(identities.replacements.isEmpty());

    // Enabled again, so only the lock can now prevent a replacement.
    identities.enabled = true;
    vault->lock();
    const int asked = identities.stateQueries;
    vault->publishAutofill();
    // A locked vault stops before it even asks for the identity store's state.
    EXPECT_EQ(identities.stateQueries, asked);
    EXPECT_TRUE(identities.replacements.isEmpty());
}

} // namespace
