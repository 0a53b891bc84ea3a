/*
 * Tests the settings shared between processes: the time window in which filling counts as
 * unlocked, the defaults and the one-time reset at registration, the list of recent ids, and the
 * easing curve. The fixture puts a settings file and a group folder in a temporary home and uses a
 * virtual clock, so windows are tested to the second without waiting. Further stores opened on the
 * same file play the part of other processes, and the last test starts real child processes that
 * write to it at once.
 */
#include "shared/SharedDefaults.h"

#include "../platform/ChildProcess.h"
#include "platform/files/GroupFolder.h"
#include "platform/files/MainProcessLock.h"
#include "platform/files/SqliteSettingsStore.h"
#include "shared/JsonCoding.h"
#include "support/TempHome.h"
#include "support/clock/VirtualClock.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

namespace {

using namespace SharedDefaults;

// The order of the fields matters: home comes first because the initialisers of suite (through
// file()) and group ask it for paths, and it is destroyed last, after the store on its file.
class SharedDefaultsTest : public ::testing::Test
{
protected:
    QString file() const { return home.filePath(QStringLiteral("shared-defaults.sqlite")); }

    TempHome home;
    SqliteSettingsStore suite {file()};
    VirtualClock clock {Date::fromUnix(1'800'000'000.0)};
    GroupFolder group {home.filePath(QStringLiteral("group"))};
};

// An MD5 digest has the 16 bytes that fromRfc4122 needs. The same number gives the same id in any
// process, which lets the parent test look for ids its children made.
QUuid idNumber(int n)
{
    return QUuid::fromRfc4122(QCryptographicHash::hash(QByteArray::number(n), QCryptographicHash::Md5));
}

TEST_F(SharedDefaultsTest, FillWindowFollowsTheAutoLockMinutes)
{
    // Expected windows: -1 minutes gives 86400 s, 0 and 3 are raised to 300 s, 10 gives 600 s, and
    // an absent setting counts as 300 s. The end is exclusive, so an age of exactly 300 s is
    // locked. A negative age is an unlock time in the future: 60 s ahead is still accepted, 61 s
    // is not.
    const struct
    {
        std::optional<qint64> minutes; // nothing: absent, as in an extension before the reset ever ran
        double ago {};
        bool unlocked {};
    } cases[] = {
        {-1, 86399, true},
        {-1, 86400, false},
        {0, 299, true},
        {0, 300, false},
        {3, 299.5, true},
        {3, 300, false},
        {5, 299, true},
        {10, 599, true},
        {10, 600, false},
        {std::nullopt, 299, true},
        {std::nullopt, 300, false},
        {-1, 0, true},
        {-1, -30, true},
        {-1, -60, true},
        {-1, -61, false},
        {10, -3600, false},
    };
    for (const auto& c : cases) {
        if (c.minutes) {
            suite.setValue(Keys::autoLockMinutes, *c.minutes);
        } else {
            // The rows share one store, so without the removal the 10 of the row before would
            // still apply.
            suite.remove(Keys::autoLockMinutes);
        }
        suite.setValue(Keys::extUnlockedAt, clock.now().unix() - c.ago);
        EXPECT_EQ(isUnlockedForFill(suite, clock, group), c.unlocked)
            << "minutes " << c.minutes.value_or(999) << ", ago " << c.ago;
    }
}

TEST_F(SharedDefaultsTest, MainApplicationUnlockedAlwaysFillsAndNoRecordNeverDoes)
{
    EXPECT_FALSE(isUnlockedForFill(suite, clock, group)) << "no record at all";
    suite.setValue(Keys::macUnlocked, false);
    suite.setValue(Keys::autoLockMinutes, -1);
    EXPECT_FALSE(isUnlockedForFill(suite, clock, group)) << "\"extUnlockedAt\" absent";

    suite.setValue(Keys::macUnlocked, true);
    EXPECT_FALSE(isUnlockedForFill(suite, clock, group)) << "a flag no live main process stands behind";
    // Holds the lock until the end of the test, so both checks below run with a live main process.
    const MainProcessLock mainProcess(group);
    EXPECT_TRUE(isUnlockedForFill(suite, clock, group));
    // An unlock time an hour ahead would be refused by itself, as the -61 row above shows; the
    // live main process decides first.
    suite.setValue(Keys::extUnlockedAt, clock.now().unix() + 3600);
    EXPECT_TRUE(isUnlockedForFill(suite, clock, group));
}

TEST_F(SharedDefaultsTest, RegistrationSetsDefaultsAndResetsTheLockSettingsOnce)
{
    registerSharedDefaults(suite);
    EXPECT_TRUE(suite.boolValue(Keys::siteIcons));
    EXPECT_EQ(suite.intValue(Keys::clipboardSeconds), 90);
    EXPECT_TRUE(suite.boolValue(Keys::fillOnLoad));
    EXPECT_FALSE(suite.contains(Keys::unlockAtLaunch));

    // Persisted: another process that never registers sees the reset, but not the defaults.
    SqliteSettingsStore extension(file());
    EXPECT_EQ(extension.value(Keys::autoLockMinutes), QVariant(qlonglong(-1)));
    EXPECT_EQ(extension.value(Keys::lockOnSleep), QVariant(false));
    EXPECT_TRUE(extension.boolValue(Keys::lockDefaultOff1));
    // A default is visible through the store object it was registered on and is not written to the
    // file, unlike the reset values above.
    EXPECT_FALSE(extension.contains(Keys::siteIcons));

    // Afterwards the user's choices stay.
    suite.setValue(Keys::autoLockMinutes, 10);
    suite.setValue(Keys::lockOnSleep, true);
    SqliteSettingsStore nextLaunch(file());
    // The file already holds lockDefaultOff1 from the first registration, so this one must leave
    // 10 and true alone.
    registerSharedDefaults(nextLaunch);
    EXPECT_EQ(nextLaunch.intValue(Keys::autoLockMinutes), 10);
    EXPECT_TRUE(nextLaunch.boolValue(Keys::lockOnSleep));
}

TEST_F(SharedDefaultsTest, RegistrationOverridesEarlierLockSettingsTheFirstTime)
{
    suite.setValue(Keys::autoLockMinutes, 10);
    suite.setValue(Keys::lockOnSleep, true);
    registerSharedDefaults(suite);
    EXPECT_EQ(suite.intValue(Keys::autoLockMinutes), -1);
    EXPECT_FALSE(suite.boolValue(Keys::lockOnSleep));
}

TEST_F(SharedDefaultsTest, MarkRecentMovesToTheFrontAndKeepsTwenty)
{
    for (int i = 1; i <= 3; ++i) {
        markRecent(suite, idNumber(i));
    }
    // The list was 3, 2, 1. Marking 1 again moves it instead of adding a second entry, giving 1,
    // 3, 2.
    markRecent(suite, idNumber(1)); // stood third
    EXPECT_EQ(suite.stringListValue(Keys::recentIDs),
        (QStringList {Json::uuidText(idNumber(1)), Json::uuidText(idNumber(3)), Json::uuidText(idNumber(2))}));
    EXPECT_EQ(Json::uuidText(idNumber(1)), Json::uuidText(idNumber(1)).toUpper());

    // Adds ids 101 to 121 to the three already there, 24 in all. The cap of twenty leaves 121 down
    // to 102, so 101 is dropped along with the older three.
    for (int i = 1; i <= 21; ++i) {
        markRecent(suite, idNumber(100 + i));
    }
    const QStringList recent = suite.stringListValue(Keys::recentIDs);
    ASSERT_EQ(recent.size(), kMaxRecent);
    EXPECT_EQ(recent.first(), Json::uuidText(idNumber(121)));
    EXPECT_EQ(recent.last(), Json::uuidText(idNumber(102)));
}

TEST_F(SharedDefaultsTest, MarkRecentReplacesAValueThatIsNoListOfTexts)
{
    suite.setValue(Keys::recentIDs, QStringLiteral("not a list"));
    markRecent(suite, idNumber(7));
    EXPECT_EQ(suite.stringListValue(Keys::recentIDs), QStringList {Json::uuidText(idNumber(7))});
}

TEST(SharedDefaults, EaseCurveIsTheCubicBezierOverFourTenthsOfASecond)
{
    EXPECT_EQ(kEaseDuration.count(), 400);
    const QEasingCurve curve = easeCurve();
    EXPECT_EQ(curve.type(), QEasingCurve::BezierSpline);
    EXPECT_NEAR(curve.valueForProgress(0.0), 0.0, 1e-6);
    EXPECT_NEAR(curve.valueForProgress(1.0), 1.0, 1e-6);
    // Points of the curve through (0,0), (0.45,0), (0.15,1), (1,1).
    for (int tenths = 1; tenths <= 10; ++tenths) {
        // Here t is the parameter of the curve, not the progress: valueForProgress takes x and
        // must return y. For t = 0.5, x is 0.16875 + 0.05625 + 0.125 = 0.35 and y is 0.375 + 0.125
        // = 0.5.
        const double t = tenths / 10.0;
        const double u = 1 - t;
        const double x = 3 * u * u * t * 0.45 + 3 * u * t * t * 0.15 + t * t * t;
        const double y = 3 * u * t * t + t * t * t;
        EXPECT_NEAR(curve.valueForProgress(x), y, 2e-3) << "t " << t;
    }
}

// Child of the test below: marks five ids of its own.
TEST(SharedDefaultsChild, DISABLED_Run)
{
    // GoogleTest leaves out tests whose name starts with DISABLED_ in an ordinary run, where these
    // variables would not be set.
    const QString folder = qEnvironmentVariable("QLT_CHILD_FOLDER");
    const int id = qEnvironmentVariableIntValue("QLT_CHILD_ID");
    ASSERT_FALSE(folder.isEmpty());
    SqliteSettingsStore suite(folder + QStringLiteral("/shared-defaults.sqlite"));
    // The store is opened before the wait, so the writes of the children follow the start closely
    // and overlap more.
    ChildProcess::waitForStart(folder);
    for (int i = 0; i < 5; ++i) {
        markRecent(suite, idNumber(id * 10 + i));
    }
}

TEST_F(SharedDefaultsTest, MarkRecentFromConcurrentProcessesLosesNothing)
{
    // Four processes with five ids make 20, exactly the cap of the list. A fifth process would
    // push ids out and look like a lost write.
    constexpr int kProcesses = 4;
    const auto codes = ChildProcess::runAll("SharedDefaultsChild.DISABLED_Run", home.path(), kProcesses,
        [](QProcessEnvironment& env, int i) { env.insert(QStringLiteral("QLT_CHILD_ID"), QString::number(i)); });
    for (int code : codes) {
        EXPECT_EQ(code, 0);
    }
    const QStringList recent = suite.stringListValue(Keys::recentIDs);
    EXPECT_EQ(recent.size(), kProcesses * 5);
    for (int p = 0; p < kProcesses; ++p) {
        // Each process's own ids stay in its order, newest first.
        qsizetype previous = -1;
        // The newest id, i = 4, must have the smallest index. A missing id gives -1, which is
        // never greater than previous, so a loss fails here too.
        for (int i = 4; i >= 0; --i) {
            const qsizetype at = recent.indexOf(Json::uuidText(idNumber(p * 10 + i)));
            EXPECT_GT(at, previous) << "process " << p << " id " << i;
            previous = at;
        }
    }
}

} // namespace
