#pragma once

#include "StoreLayers.h"
#include "cloud/CloudTestHooks.h"
#include "cloud/local/CloudLocalContainer.h"
#include "platform/secrets/FileKeychain.h"
#include "support/clock/VirtualClock.h"

#include <QCoreApplication>
#include <QString>

// One machine of a kill-point test over the given home, in the parent and in its child alike: its
// layers and its container on the cloud file there.
struct KillPointMachine
{
    explicit KillPointMachine(const QString& home, CloudTestHooks* hooks = nullptr)
        : layers(home + QStringLiteral("/machine"))
        , cloudKeys(FileKeychain::inFolder(home + QStringLiteral("/cloud-keys")))
        , cloud(home + QStringLiteral("/cloud.sqlite"), QStringLiteral("household"), cloudKeys, hooks,
              home + QStringLiteral("/cloud-cache-") + QString::number(QCoreApplication::applicationPid()))
    { }

    Platform platform() { return layers.platform(clock); }

    // Signed in as `me`, with the household's one-time fixes already run here (their own tests
    // clear the flags).
    void signIn(const QString& me)
    {
        layers.standardDefaults.setValue(QStringLiteral("me"), me);
        layers.standardDefaults.setValue(QStringLiteral("organized-2026-12-03"), true);
        layers.standardDefaults.setValue(QStringLiteral("organized-2026-12-03b"), true);
    }

    VirtualClock clock;
    StoreLayers layers;
    FileKeychain cloudKeys;
    CloudLocalContainer cloud;
};
