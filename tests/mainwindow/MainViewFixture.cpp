/*
 * Prepares the settings, loads the vault and lets its work finish for the main window tests.
 */
#include "MainViewFixture.h"

#include "shared/SharedDefaults.h"

#include <QCoro/QCoroTask>

// home is usable here because MainViewHome is listed before StoreLayers among the bases and so is
// built first.
MainViewFixture::MainViewFixture()
    : StoreLayers(home.path())
{
    SharedDefaults::registerSharedDefaults(sharedDefaults);
    // No breach query leaves a test unless the test asks for one.
    sharedDefaults.setValue(SharedDefaults::Keys::breachCheck, false);
}

void MainViewFixture::TearDown()
{
    // Background work has to end before the members it uses are destroyed.
    QTRY_VERIFY_WITH_TIMEOUT(!vault.syncing() && vault.runningUploads() == 0, 10000);
    QCoreApplication::processEvents();
}

void MainViewFixture::unlockAndLoad()
{
    vault.didUnlock();
    QTRY_VERIFY_WITH_TIMEOUT(vault.loadedOnce() && !vault.syncing(), 10000);
}

VaultInfo MainViewFixture::addPerson(const QString& name)
{
    QCoro::waitFor(vault.createVaultAndAppend(name));
    // Relies on the new vault being appended at the end.
    return vault.vaults().last();
}

ItemViewContext MainViewFixture::context()
{
    return ItemViewContext {
        vault, clipboard, clock, sharedDefaults, standardDefaults, preview, pictures, nullptr, {}, {}, {}};
}
