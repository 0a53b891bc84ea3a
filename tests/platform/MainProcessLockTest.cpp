#include "platform/files/MainProcessLock.h"

#include "platform/files/GroupFolder.h"
#include "support/TempHome.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

TEST(MainProcessLock, HeldWhileTheHolderLivesAndFreeAfterAKill)
{
    TempHome home;
    const GroupFolder group(home.filePath(QStringLiteral("group")));
    EXPECT_FALSE(MainProcessLock::isHeld(group)) << "nobody holds it yet";
    {
        const MainProcessLock mine(group);
        ASSERT_TRUE(mine.isHolding());
        EXPECT_TRUE(MainProcessLock::isHeld(group));
        const MainProcessLock second(group);
        EXPECT_FALSE(second.isHolding()) << "one holder at a time";
    }
    EXPECT_FALSE(MainProcessLock::isHeld(group)) << "released with its holder";

    // Another process holds it with flock(1); SIGKILL gives it back without any clean-up.
    const QString flock = QStandardPaths::findExecutable(QStringLiteral("flock"));
    if (flock.isEmpty()) {
        GTEST_SKIP() << "flock(1) is not installed (util-linux)";
    }
    QProcess holder;
    // --no-fork: the process that holds the lock is the one killed, with no child keeping it.
    holder.start(flock,
        {QStringLiteral("--no-fork"), group.filePath(QLatin1String(MainProcessLock::kFileName)), QStringLiteral("sh"),
            QStringLiteral("-c"), QStringLiteral("echo held; exec sleep 600")});
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    EXPECT_TRUE(MainProcessLock::isHeld(group));
    holder.kill();
    holder.waitForFinished(10000);
    EXPECT_FALSE(MainProcessLock::isHeld(group));
}

// A start while the last instance quits waits for it to let go instead of running without the lock.
TEST(MainProcessLock, ATakerWithPatienceGetsItOnceTheHolderLetsGo)
{
    const QString flock = QStandardPaths::findExecutable(QStringLiteral("flock"));
    if (flock.isEmpty()) {
        GTEST_SKIP() << "flock(1) is not installed (util-linux)";
    }
    TempHome home;
    const GroupFolder group(home.filePath(QStringLiteral("group")));
    QProcess holder;
    // Holds the lock until its input ends.
    holder.start(flock,
        {QStringLiteral("--no-fork"), group.filePath(QLatin1String(MainProcessLock::kFileName)), QStringLiteral("sh"),
            QStringLiteral("-c"), QStringLiteral("echo held; read line")});
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    EXPECT_FALSE(MainProcessLock(group).isHolding()) << "without patience a held lock is not taken";

    holder.closeWriteChannel();
    const MainProcessLock patient(group, std::chrono::seconds(60));
    EXPECT_TRUE(patient.isHolding());
    EXPECT_TRUE(holder.waitForFinished(10000));
}

} // namespace
