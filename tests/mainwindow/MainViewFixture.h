#pragma once

#include "../core/StoreLayers.h"
#include "cloud/CloudTestHooks.h"
#include "cloud/local/CloudLocalContainer.h"
#include "core/Vault.h"
#include "items/ItemViewContext.h"
#include "items/detail/AttachmentPictures.h"
#include "items/detail/ClipboardGuard.h"
#include "mainwindow/NavMemory.h"
#include "support/TempHome.h"
#include "support/clock/SteppedClock.h"
#include "support/fakes/FakeKeychain.h"
#include "support/fakes/MemoryPasteboard.h"
#include "support/fakes/RecordingPreview.h"

#include <QTest>
#include <gtest/gtest.h>

struct MainViewHome
{
    TempHome home;
};

// One machine for the main window: a store over real settings files and keychain in a temporary
// home, on the local cloud stand-in, in stepped virtual time (sleeps wait until the test moves on).
class MainViewFixture : public ::testing::Test, protected MainViewHome, protected StoreLayers
{
protected:
    MainViewFixture();
    void TearDown() override;

    // Unlocks and reads the cloud once, as at launch.
    void unlockAndLoad();
    // A person's vault, made as the first-run sheet makes it.
    VaultInfo addPerson(const QString& name);
    ItemViewContext context();

    SteppedClock clock;
    FakeKeychain valueKeys;
    // Holds for the tests that need them; without any it only records the calls.
    CloudTestHooks hooks;
    CloudLocalContainer container {home.filePath(QStringLiteral("cloud.sqlite")), QStringLiteral("garam"), valueKeys,
        &hooks, home.filePath(QStringLiteral("cloud-cache"))};
    Vault vault {platform(clock), &container};
    NavMemory nav {standardDefaults, clock};
    MemoryPasteboard pasteboard;
    ClipboardGuard clipboard {pasteboard, sharedDefaults, clock};
    RecordingPreview preview;
    AttachmentPictures pictures;
};
