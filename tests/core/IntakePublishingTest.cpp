#include "OpsFixture.h"
#include "shared/AutofillShared.h"

#include <QFile>
#include <gmock/gmock.h>

using testing::ElementsAre;

namespace {

class IntakePublishing : public OpsFixture
{
protected:
    QList<AutofillShared::Entry> published() { return AutofillShared::loadEntries(groupFolder, sharedKeychain); }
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
    const VaultInfo home
        = vaultNamed(QStringLiteral("공용"), QStringLiteral("vault-home"), true, QStringLiteral("_other"));

    Item mail = itemIn(garam, QStringLiteral("메일"));
    mail.password = QStringLiteral("pw");
    Item codeOnly = itemIn(home, QStringLiteral("은행 OTP"));
    codeOnly.totp = QStringLiteral("JBSWY3DPEHPK3PXP");
    Item noteOnly = itemIn(garam, QStringLiteral("노트"));
    Item hers = itemIn(narae, QStringLiteral("그녀의 메일"));
    hers.password = QStringLiteral("pw");
    Item archived = itemIn(garam, QStringLiteral("보관된 것"));
    archived.password = QStringLiteral("pw");
    archived.archived = true;
    auto vault = openLocalVault({garam, narae, home}, {mail, codeOnly, noteOnly, hers, archived});
    vault->publishAutofill();
    EXPECT_THAT(publishedTitles(), ElementsAre("메일/가람", "은행 OTP/공용"));

    Item withPasskey = itemIn(garam, QStringLiteral("패스키"));
    withPasskey.passkeys = {Passkey {QStringLiteral("a.test"), QStringLiteral("kim"), "h", "c", "k", {}}};
    vault->save(withPasskey);
    EXPECT_THAT(publishedTitles(), ElementsAre("메일/가람", "은행 OTP/공용", "패스키/가람"));
    const auto entries = published();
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
    file.close();

    vault->lock();
    vault->publishAutofill();
    vault->setMe(QStringLiteral("나래"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    EXPECT_EQ(published().size(), 1);
}

} // namespace
