#pragma once

#include "../../core/StoreLayers.h"
#include "cloud/CloudTestHooks.h"
#include "cloud/local/CloudLocalContainer.h"
#include "core/Vault.h"
#include "support/CloudTasks.h"
#include "support/TempHome.h"
#include "support/clock/VirtualClock.h"
#include "support/fakes/FakeKeychain.h"

#include <QCoro/QCoroTask>
#include <QTest>
#include <gtest/gtest.h>

struct ShellHome
{
    TempHome home;
};

// One machine for the shell's rules and windows: a store over real settings files and keychain in a
// temporary home, on the local cloud stand-in, in virtual time.
class ShellFixture : public ::testing::Test, protected ShellHome, protected StoreLayers, protected CloudTasks
{
protected:
    ShellFixture()
        : StoreLayers(home.path())
    { }

    // Unlocks and reads the (empty or seeded) cloud once, as at launch.
    void unlockAndLoad() { ASSERT_NO_FATAL_FAILURE(loadAfterUnlock()); }
    void loadAfterUnlock()
    {
        vault.didUnlock(); // starts a synchronisation
        QTRY_VERIFY_WITH_TIMEOUT(vault.loadedOnce() && !vault.syncing(), 10000);
    }
    // Work the store started on its own (synchronisations, uploads) ends before the store goes.
    void TearDown() override
    {
        QTRY_VERIFY_WITH_TIMEOUT(!vault.syncing() && vault.runningUploads() == 0, 10000);
        QCoreApplication::processEvents();
    }

    // A person's vault, made as the first-run sheet makes it.
    void addPerson(const QString& name) { wait(vault.createVaultAndAppend(name)); }

    VirtualClock clock;
    FakeKeychain valueKeys;
    // Faults and holds for the tests that need them; without any it only records the calls.
    CloudTestHooks hooks;
    CloudLocalContainer container {home.filePath(QStringLiteral("cloud.sqlite")), QStringLiteral("garam"), valueKeys,
        &hooks, home.filePath(QStringLiteral("cloud-cache"))};
    Vault vault {platform(clock), &container};
};
