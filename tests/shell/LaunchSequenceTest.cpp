#include "shell/LaunchSequence.h"

#include "shell/LaunchServices.h"
#include "support/cloud/ShellFixture.h"

#include <QTest>

namespace {

// Records the order in which the launch starts what it starts.
class RecordingServices final : public LaunchServices
{
public:
    bool registerLoginItem() override
    {
        // The call is recorded whatever the answer, so a refused registration still shows up in
        // the list.
        calls << QStringLiteral("loginItem");
        return loginItemAccepted;
    }
    void refreshLoginItem() override { calls << QStringLiteral("refreshLoginItem"); }
    bool runsInstalled() const override { return installed; }
    bool hasTray() const override { return tray; }
    void closeMainWindowsSoon() override { calls << QStringLiteral("closeWindows"); }
    void installNativeHostManifests() override { calls << QStringLiteral("manifests"); }
    void registerHotKey() override { calls << QStringLiteral("hotKey"); }
    void startAutoLockTimer() override { calls << QStringLiteral("autoLockTimer"); }
    void scheduleUpdateChecks() override { calls << QStringLiteral("updater"); }
    void startWindowsLink() override { calls << QStringLiteral("windowsLink"); }

    // Grows across launches; a test that launches twice clears it in between, or the calls of the
    // first start would count for the second.
    QStringList calls;
    // These three flags are the answers the launch gets from its surroundings; a test changes them
    // before calling launch().
    bool tray = true;
    bool loginItemAccepted = true;
    bool installed = true;
};

class LaunchSequenceTest : public ShellFixture
{
protected:
    void launch(bool atLogin)
    {
        // A new sequence for each launch, as in a new process: what one start knows of an earlier
        // one can come only from the vault and the stores.
        LaunchSequence sequence(vault, standardDefaults, sharedDefaults, services);
        sequence.willFinishLaunching(atLogin);
        sequence.didFinishLaunching();
        // Taken before events are processed, so it holds only what ran directly inside the two
        // launch phases.
        calledBeforeEventLoop = services.calls;
        QCoreApplication::processEvents();
    }

    RecordingServices services;
    QStringList calledBeforeEventLoop;
};

TEST_F(LaunchSequenceTest, FirstLaunchRegistersTheLoginItemThenStartsTheServicesAfterTheManifests)
{
    launch(false);
    // The four services are missing here and present in the next check, which shows that they wait
    // for the event loop and so come after the manifests.
    EXPECT_EQ(calledBeforeEventLoop, (QStringList {"loginItem", "manifests"}));
    EXPECT_EQ(
        services.calls, (QStringList {"loginItem", "manifests", "hotKey", "autoLockTimer", "updater", "windowsLink"}));
    EXPECT_TRUE(standardDefaults.boolValue(QStringLiteral("loginItemDefault1")));
    EXPECT_FALSE(vault.isLocked()) << "\"unlockAtLaunch\" absent opens without a prompt";
    EXPECT_EQ(auth.prompts(), 0);
    EXPECT_TRUE(sharedDefaults.boolValue(QStringLiteral("macUnlocked")));
}

TEST_F(LaunchSequenceTest, LoginItemIsRegisteredOnceEvenWhenRefused)
{
    services.loginItemAccepted = false;
    launch(false);
    // The mark is set although the registration was refused; it is what turns the second launch
    // into a mere refresh.
    EXPECT_TRUE(standardDefaults.boolValue(QStringLiteral("loginItemDefault1")));
    services.calls.clear();
    launch(false);
    EXPECT_FALSE(services.calls.contains(QStringLiteral("loginItem")));
    EXPECT_TRUE(services.calls.contains(QStringLiteral("refreshLoginItem")));
}

// A build tree may move or go away: its entry would start nothing. The first installed copy
// registers the login item then.
TEST_F(LaunchSequenceTest, ABuildTreeLeavesTheLoginItemToTheFirstInstalledCopy)
{
    services.installed = false;
    launch(false);
    EXPECT_EQ(calledBeforeEventLoop, (QStringList {"manifests"}));
    // The mark stays unset, otherwise the installed copy below would take the login item as
    // already registered.
    EXPECT_FALSE(standardDefaults.boolValue(QStringLiteral("loginItemDefault1")));

    services.installed = true;
    services.calls.clear();
    launch(false);
    EXPECT_EQ(calledBeforeEventLoop, (QStringList {"loginItem", "manifests"}));
    EXPECT_TRUE(standardDefaults.boolValue(QStringLiteral("loginItemDefault1")));
}

TEST_F(LaunchSequenceTest, LoginLaunchClosesTheWindowOnlyWhereATrayShowsTheApplication)
{
    launch(true);
    EXPECT_TRUE(services.calls.contains(QStringLiteral("closeWindows")));

    services.calls.clear();
    // Without a tray a closed window would leave the user nothing to reach the application by, so
    // it stays open even at login.
    services.tray = false;
    launch(true);
    EXPECT_FALSE(services.calls.contains(QStringLiteral("closeWindows")));
}

TEST_F(LaunchSequenceTest, UnlockAtLaunchOffKeepsTheStoreLockedAndWithdrawsAStaleFlag)
{
    sharedDefaults.setValue(QStringLiteral("unlockAtLaunch"), false);
    sharedDefaults.setValue(QStringLiteral("macUnlocked"), true); // left by an earlier process
    launch(false);
    EXPECT_TRUE(vault.isLocked());
    // The key must still be there: the flag is withdrawn by writing false, and a missing key could
    // pass the next check as well.
    ASSERT_TRUE(sharedDefaults.contains(QStringLiteral("macUnlocked")));
    EXPECT_FALSE(sharedDefaults.boolValue(QStringLiteral("macUnlocked")));

    // Another type under the key counts as on.
    vault.lock();
    sharedDefaults.setValue(QStringLiteral("unlockAtLaunch"), QStringLiteral("no"));
    launch(false);
    EXPECT_FALSE(vault.isLocked());
}

TEST_F(LaunchSequenceTest, QuittingWithdrawsTheUnlockButKeepsTheFillWindow)
{
    launch(false);
    const double unlockedAt = sharedDefaults.doubleValue(QStringLiteral("extUnlockedAt"));
    // A fresh sequence that never launched does the quitting, so willTerminate() works from the
    // stores and the vault alone.
    LaunchSequence(vault, standardDefaults, sharedDefaults, services).willTerminate();
    EXPECT_FALSE(sharedDefaults.boolValue(QStringLiteral("macUnlocked")));
    EXPECT_EQ(sharedDefaults.doubleValue(QStringLiteral("extUnlockedAt")), unlockedAt);
}

// The argument decides on its own, even 5000 seconds after boot. Without it the uptime must be
// known and below 180 seconds: 179.9 counts as a login launch, 180 no longer does, and an unknown
// uptime does not either.
TEST(LaunchedAtLogin, AutostartArgumentOrTheFirstThreeMinutesAfterBoot)
{
    const struct
    {
        QStringList arguments;
        std::optional<double> uptime;
        bool atLogin {};
    } cases[] = {
        {{"qltpass", "--login-item"}, 5000, true}, {{"qltpass"}, 179.9, true}, {{"qltpass"}, 180, false},
        {{"qltpass"}, std::nullopt, false}, {{"--login-item"}, 5000, false}, // the program's own name is no argument
    };
    for (const auto& c : cases) {
        // The -1 only stands for an unknown uptime in the failure message; the function itself
        // gets the empty optional.
        EXPECT_EQ(LaunchSequence::launchedAtLogin(c.arguments, c.uptime), c.atLogin)
            << c.arguments.join(u' ').toStdString() << " " << c.uptime.value_or(-1);
    }
}

} // namespace
