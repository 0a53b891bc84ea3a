/*
 * Builds RealPlatform over a temporary home and checks that settings and keychain items land in
 * the expected files. A further RealPlatform over the same home then has to see what the first one
 * wrote. With the group folder blocked, the shared settings must turn out to be the same object as
 * the standard ones.
 */
#include "platform/RealPlatform.h"

#include "support/TempHome.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

class NoPrompt final : public PasswordPrompt
{
public:
    // Finishes at once without a password, so no test waits for someone to type.
    QCoro::Task<std::optional<QString>> askPassword(QString, QString, int) override { co_return std::nullopt; }
};

TEST(RealPlatform, BundlesTheRealLayersOverTheXdgFolders)
{
    // Declared before the platform, so it is destroyed after it.
    TempHome home;
    NoPrompt prompt;
    RealPlatform real(prompt);
    Platform& platform = real.platform();

    EXPECT_TRUE(real.hasSharedSuite());
    EXPECT_NE(&platform.sharedDefaults, &platform.standardDefaults);
    platform.sharedDefaults.setValue(QStringLiteral("macUnlocked"), true);
    platform.standardDefaults.setValue(QStringLiteral("me"), QStringLiteral("민지"));
    EXPECT_TRUE(QFile::exists(platform.groupFolder.sharedDefaultsFile()));
    EXPECT_TRUE(QFile::exists(platform.appFolders.standardDefaultsFile()));
    EXPECT_FALSE(platform.standardDefaults.contains(QStringLiteral("macUnlocked")));

    // A second process (here: a second bundle) sees the same suite.
    RealPlatform other(prompt);
    EXPECT_TRUE(other.platform().sharedDefaults.boolValue(QStringLiteral("macUnlocked")));

    EXPECT_EQ(platform.sharedKeychain.add(QStringLiteral("autofill-key"), "k"), Keychain::Status::success);
    EXPECT_TRUE(QFile::exists(platform.appFolders.data()
        + QStringLiteral("/keychain/Q8T5W2KM7R.com.feldmarrow.qltpass.shared/autofill-key")));
    // The same name was just added to the shared keychain, so finding nothing here shows that the
    // two keep their items apart.
    EXPECT_EQ(platform.privateKeychain.find(QStringLiteral("autofill-key")).status, Keychain::Status::notFound);
    EXPECT_GT(platform.clock.now().unix(), 1.7e9);
}

TEST(RealPlatform, FallsBackToTheStandardDefaultsWhenTheSharedSuiteCannotBeOpened)
{
    TempHome home;
    ASSERT_TRUE(home.blockGroupFolder());

    NoPrompt prompt;
    RealPlatform real(prompt);
    EXPECT_FALSE(real.hasSharedSuite());
    EXPECT_EQ(&real.platform().sharedDefaults, &real.platform().standardDefaults);
    real.platform().sharedDefaults.setValue(QStringLiteral("recentIDs"), QStringList {QStringLiteral("A")});
    // A fresh object answers, so the value must have left the one that wrote it.
    EXPECT_EQ(RealPlatform(prompt).platform().standardDefaults.stringListValue(QStringLiteral("recentIDs")),
        QStringList {QStringLiteral("A")});
}

} // namespace
