/*
 * Builds the host's layers over a temporary home and checks which settings files they open and
 * when. Each test reaches the stores through the Platform of a HostLayers, then looks at the files
 * on disk or reopens one in a second store to see what was written. The two tests differ in
 * whether the shared group folder can be used.
 */
#include "host/HostLayers.h"

#include "platform/files/SettingsError.h"
#include "support/TempHome.h"
#include "support/fakes/ScriptedDeviceOwnerAuth.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

TEST(HostLayers, OpensThisUsersOwnSettingsOnlyWhenTheyAreRead)
{
    TempHome home;
    ScriptedDeviceOwnerAuth auth;
    HostLayers layers(auth);
    Platform& platform = layers.platform();

    EXPECT_NE(&platform.sharedDefaults, &platform.standardDefaults);
    platform.sharedDefaults.setValue(QStringLiteral("macUnlocked"), true);
    EXPECT_TRUE(QFile::exists(platform.groupFolder.sharedDefaultsFile()));
    EXPECT_FALSE(QFile::exists(platform.appFolders.standardDefaultsFile()));

    // This read is the first use of the standard defaults, and it alone makes their file appear;
    // the write to the shared store above left it absent.
    EXPECT_FALSE(platform.standardDefaults.contains(QStringLiteral("macUnlocked")));
    EXPECT_TRUE(QFile::exists(platform.appFolders.standardDefaultsFile()));
    platform.standardDefaults.setValue(QStringLiteral("me"), QStringLiteral("민지"));
    EXPECT_EQ(SqliteSettingsStore(platform.appFolders.standardDefaultsFile()).stringValue(QStringLiteral("me")),
        QStringLiteral("민지"));
}

TEST(HostLayers, WithoutTheSharedSuiteTheStandardDefaultsStandInAtOnce)
{
    TempHome home;
    // The folder is blocked before HostLayers is built, because the constructor already settles
    // which store both references name.
    ASSERT_TRUE(home.blockGroupFolder());

    ScriptedDeviceOwnerAuth auth;
    HostLayers layers(auth);
    Platform& platform = layers.platform();
    EXPECT_EQ(&platform.sharedDefaults, &platform.standardDefaults);
    EXPECT_TRUE(QFile::exists(platform.appFolders.standardDefaultsFile()));
    platform.sharedDefaults.setValue(QStringLiteral("recentIDs"), QStringList {QStringLiteral("A")});
    EXPECT_EQ(
        SqliteSettingsStore(platform.appFolders.standardDefaultsFile()).stringListValue(QStringLiteral("recentIDs")),
        QStringList {QStringLiteral("A")});

    // No settings file at all: the host cannot be built, and answers every request with a refusal.
    ASSERT_TRUE(QFile::remove(platform.appFolders.standardDefaultsFile()));
    // A directory at the file's path keeps the store from creating a new file there.
    ASSERT_TRUE(QDir().mkpath(platform.appFolders.standardDefaultsFile()));
    EXPECT_THROW(HostLayers {auth}, SettingsException);
}

} // namespace
