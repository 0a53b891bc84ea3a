// A window part goes while the store still works on what it started: the store ends the work on
// its own, and nothing resumes into the part (the sanitizers' build would catch it).
#include "MainViewFixture.h"
#include "core/queries/BreachCheck.h"
#include "lockscreen/WhoAmIModel.h"
#include "mainwindow/MainView.h"
#include "mainwindow/MainViewRules.h"
#include "mainwindow/NameAlertModel.h"
#include "shared/SharedDefaults.h"
#include "support/cloud/OrphanBody.h"
#include "support/fakes/ScriptedHttpClient.h"

#include <algorithm>
#include <functional>
#include <memory>

namespace {

class OwnerGone : public MainViewFixture
{
protected:
    void SetUp() override
    {
        unlockAndLoad();
        garam = addPerson(QStringLiteral("가람"));
        vault.setMe(QStringLiteral("가람"));
        // The breach check asks this scripted client, whose answers the test can hold back and
        // release.
        vault.breachCheck().setHttpClient(ranges);
    }

    bool named(const QString& name) const
    {
        return std::any_of(
            vault.vaults().begin(), vault.vaults().end(), [&](const VaultInfo& info) { return info.name == name; });
    }

    VaultInfo garam;
    ScriptedHttpClient ranges;
};

TEST_F(OwnerGone, TheStoreEndsWhatAWindowPartStartedAfterThePartIsGone)
{
    using Hold = CloudTestHooks::Hold;
    using Operation = CloudTestHooks::Operation;
    // Describes one piece of work in steps that run in the order hold, start, ended. start gives
    // back the part as its owner, and ended asks the store alone, since the part no longer exists
    // by then.
    struct Case
    {
        const char* name;
        // Holds the store's work open at its first cloud or network step.
        std::function<void()> hold;
        // Makes the part and has it start the work; the part goes with what this returns.
        std::function<std::shared_ptr<void>()> start;
        std::function<bool()> ended;
    };
    // The cases run one after another on the same store, so vaults and names left by one are there
    // for the next.
    const Case cases[] {
        {"a person added from the name alert",
            [&] {
                hooks.hold(Hold {{}, Operation::saveZone, {}, {}});
            },
            [&] {
                auto alerts = std::make_shared<NameAlertModel>(vault);
                alerts->beginAddPerson();
                alerts->nameText = QStringLiteral("다온");
                alerts->confirm();
                return alerts;
            },
            [&] { return named(QStringLiteral("다온")); }},
        {"a vault renamed from the name alert",
            [&] {
                // Narrowed to the vault info record in this vault's zone, so that saving the new
                // name is what gets held.
                hooks.hold(Hold {{}, Operation::modifyRecords, CloudRecords::vaultInfoName, garam.zoneID.zoneName});
            },
            [&] {
                auto alerts = std::make_shared<NameAlertModel>(vault);
                alerts->beginRename(garam);
                alerts->nameText = QStringLiteral("가람이");
                // The new name shows locally at once and would prove nothing, so the end of this
                // case is told by the store having no pending changes.
                alerts->confirm();
                return alerts;
            },
            [&] { return vault.pendingChanges() == 0; }},
        {"the first-run sheet's new person",
            [&] {
                hooks.hold(Hold {{}, Operation::saveZone, {}, {}});
            },
            [&] {
                auto sheet = std::make_shared<WhoAmIModel>(vault);
                sheet->start(QStringLiteral("나래"));
                return sheet;
            },
            [&] { return named(QStringLiteral("나래")); }},
        {"the main view's clean-up",
            [&] {
                // Leaves one attachment body for the clean-up to find and holds the operation on
                // exactly that record. The expected result text is therefore the one for a single
                // file.
                const Attachment orphan = orphanBody(vault, garam);
                hooks.hold(Hold {{}, Operation::modifyRecords, Json::uuidText(orphan.id), {}});
            },
            [&] {
                auto view = std::make_shared<MainView>(context(), nav);
                view->cleanupLeftoverFiles();
                return view;
            },
            [&] { return vault.syncError() == MainViewRules::cleanupResult(1); }},
        {"the main view's breach check",
            [&] {
                // Gives the check a password to look up. The work is held at the HTTP client here,
                // not at the cloud hooks as in the other cases.
                Item login(QStringLiteral("은행"));
                login.vaultID = vaultKey(garam);
                login.password = QStringLiteral("hunter2");
                vault.save(login);
                sharedDefaults.setValue(SharedDefaults::Keys::breachCheck, true);
                ranges.hold();
            },
            [&] {
                auto view = std::make_shared<MainView>(context(), nav);
                // Showing the view is all it takes to start the check; nothing calls it directly.
                view->show();
                return view;
            },
            [&] { return !vault.breachCheck().checking(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.hold();
        std::shared_ptr<void> part = c.start();
        // Either a cloud operation has reached its hold or the HTTP client has been asked. Without
        // this wait the part could go before its work had begun.
        ASSERT_TRUE(QTest::qWaitFor([&] { return hooks.waiting() == 1 || !ranges.requested().isEmpty(); }, 20000));
        // Drops the last reference while the work is still held, so that what follows the release
        // runs without the part.
        part.reset();
        // Both are released whichever one the case used, which spares the loop from telling the
        // cases apart.
        hooks.release();
        ranges.release();
        EXPECT_TRUE(QTest::qWaitFor(c.ended, 20000));
        // Nothing may stay held, because the next case counts waiting operations from zero.
        EXPECT_EQ(hooks.waiting(), 0);
    }
}

} // namespace
