/*
 * Exercises the model behind the name alert without any widget: a begin call opens it, the test
 * writes nameText as the field would, and confirm() or close() ends it. The model acts on the
 * fixture's store, so results are read from the vault names and from me. Adding a person completes
 * later and is waited for, while a rename shows in the store immediately.
 */
#include "mainwindow/NameAlertModel.h"

#include "MainViewFixture.h"

namespace {

class NameAlerts : public MainViewFixture
{
protected:
    // The one vault and me get the same name, which makes garam the person of this machine; the
    // rename tests depend on that match.
    void SetUp() override
    {
        unlockAndLoad();
        garam = addPerson(QStringLiteral("가람"));
        vault.setMe(QStringLiteral("가람"));
    }

    // Keeps the store's order, so the comparisons below check order as well as content.
    QStringList names() const
    {
        QStringList list;
        for (const VaultInfo& info : vault.vaults()) {
            list << info.name;
        }
        return list;
    }

    // Constructed with the fixture, before SetUp unlocks the store.
    NameAlertModel alerts {vault};
    VaultInfo garam;
};

TEST_F(NameAlerts, AddPersonTrimsSpacesAndTabsAndIgnoresAnEmptyName)
{
    alerts.beginAddPerson();
    EXPECT_EQ(alerts.shown(), NameAlertModel::Alert::addPerson);
    EXPECT_EQ(alerts.title(), QStringLiteral("이름 추가"));
    EXPECT_EQ(alerts.confirmText(), QStringLiteral("만들기"));
    EXPECT_EQ(alerts.nameText, QString());

    for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral(" \t ")}) {
        // Confirming closes the alert even for a blank name, so each round has to open it again.
        alerts.beginAddPerson();
        alerts.nameText = blank;
        alerts.confirm();
        EXPECT_EQ(alerts.shown(), NameAlertModel::Alert::none);
    }
    // Gives an addition queued by mistake the chance to run before the names are compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(names(), QStringList {"가람"});

    alerts.beginAddPerson();
    alerts.nameText = QStringLiteral(" \t다온 ");
    alerts.confirm();
    QTRY_COMPARE(names(), (QStringList {"가람", "다온"}));
    EXPECT_EQ(vault.me(), QStringLiteral("가람")) << "adding a person does not change who this machine is";
}

TEST_F(NameAlerts, RenamingThisMachinesPersonMovesMeAlongAndAnEmptyNameDoesNothing)
{
    alerts.beginRename(garam);
    EXPECT_EQ(alerts.shown(), NameAlertModel::Alert::rename);
    EXPECT_EQ(alerts.title(), QStringLiteral("이름 바꾸기"));
    EXPECT_EQ(alerts.confirmText(), QStringLiteral("바꾸기"));
    EXPECT_EQ(alerts.nameText, QStringLiteral("가람"));

    // A blank rename closes the alert and forgets the vault, but touches neither the name nor me.
    for (const QString& blank : {QString(), QStringLiteral("\t  ")}) {
        alerts.beginRename(garam);
        alerts.nameText = blank;
        alerts.confirm();
        EXPECT_EQ(vault.me(), QStringLiteral("가람")) << "me keeps its name";
        EXPECT_EQ(names(), QStringList {"가람"});
        EXPECT_EQ(alerts.naming(), std::nullopt);
    }

    alerts.beginRename(garam);
    alerts.nameText = QStringLiteral(" 가람이\t");
    alerts.confirm();
    // No wait here: me, the vault name and the stored setting must all have changed by the time
    // confirm() returns.
    EXPECT_EQ(vault.me(), QStringLiteral("가람이"));
    EXPECT_EQ(names(), QStringList {"가람이"}) << "renamed locally at once";
    EXPECT_EQ(standardDefaults.stringValue(QStringLiteral("me")), QStringLiteral("가람이"));
}

TEST_F(NameAlerts, RenamingAnotherVaultLeavesMeAlone)
{
    const VaultInfo narae = addPerson(QStringLiteral("나래"));
    // This vault's name differs from me, so renaming it must not carry me along.
    alerts.beginRename(narae);
    alerts.nameText = QStringLiteral("나래2");
    alerts.confirm();
    EXPECT_EQ(vault.me(), QStringLiteral("가람"));
    EXPECT_EQ(names(), (QStringList {"가람", "나래2"}));

    alerts.beginRename(narae);
    alerts.close();
    EXPECT_EQ(alerts.shown(), NameAlertModel::Alert::none);
    EXPECT_EQ(alerts.naming(), std::nullopt) << "closing the alert forgets the vault";
}

} // namespace
