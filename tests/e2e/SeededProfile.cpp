/*
 * Seeds a profile on disk and in the cloud through a short-lived store of its own, and supplies
 * the polling wait that this seeding and the tests share.
 */
#include "SeededProfile.h"

#include "cloud/CloudAccountContainer.h"
#include "cloud/CloudProfile.h"
#include "core/Vault.h"
#include "platform/RealLayers.h"
#include "platform/secrets/FileKeychain.h"
#include "shared/SharedDefaults.h"
#include "support/CloudTasks.h"
#include "support/fakes/ScriptedDeviceOwnerAuth.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

bool waitUntil(const std::function<bool()>& condition, int seconds)
{
    const QDeadlineTimer deadline(seconds * 1000);
    while (!condition()) {
        // Looked at only after the condition fails, so a state reached during the last sleep still
        // counts as success.
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

void seedAPerson(const std::function<void(Vault&)>& more)
{
    ScriptedDeviceOwnerAuth auth;
    RealLayers layers(auth);
    Platform& platform = layers.platform();
    SharedDefaults::registerSharedDefaults(platform.sharedDefaults);
    const CloudProfile profile = CloudProfile::fromSettings(platform.standardDefaults);
    FileKeychain valueKeys = FileKeychain::inFolder(profile.keychainFolder());
    // Declared before the vault, which gets only a raw pointer, so it is destroyed after it.
    const auto container = profile.makeContainer(valueKeys, platform.privateKeychain);
    Vault vault(platform, container.get());
    vault.didUnlock();
    // A failed ASSERT only returns from this function; callers need ASSERT_NO_FATAL_FAILURE to
    // stop too.
    ASSERT_TRUE(waitUntil([&] { return vault.loadedOnce() && !vault.syncing(); }));
    CloudTasks::wait(vault.createVaultAndAppend(QStringLiteral("가람")));
    vault.setMe(QStringLiteral("가람"));
    if (more) {
        more(vault);
    }
    // All three must hold in the same look, before the local vault is destroyed on return.
    ASSERT_TRUE(
        waitUntil([&] { return !vault.syncing() && vault.pendingChanges() == 0 && vault.runningUploads() == 0; }));
}
