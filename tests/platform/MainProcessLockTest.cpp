#include "platform/files/MainProcessLock.h"

#include "platform/files/GroupFolder.h"
#include "support/TempHome.h"

#include <QFile>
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

// The holder's note tells later starts where it listens; only the holder writes it, a new holder
// replaces it, and a file that cannot be made is told from one that is held.
TEST(MainProcessLock, TheHoldersNoteIsReadByOthersAndReplacedByTheNextHolder)
{
    TempHome home;
    const GroupFolder group(home.filePath(QStringLiteral("group")));
    EXPECT_TRUE(MainProcessLock::note(group).isEmpty());
    {
        const MainProcessLock first(group);
        ASSERT_TRUE(first.isHolding());
        ASSERT_TRUE(first.setNote("socket /run/user/1000/qltpass.socket\n"));
        EXPECT_EQ(MainProcessLock::note(group), QByteArray("socket /run/user/1000/qltpass.socket\n"));
        const MainProcessLock second(group);
        EXPECT_TRUE(second.couldOpen());
        EXPECT_FALSE(second.isHolding());
        EXPECT_FALSE(second.setNote("socket elsewhere\n")) << "only the holder writes it";
        EXPECT_FALSE(first.setNote(QByteArray(MainProcessLock::kMaxNote + 1, 'x')));
        EXPECT_EQ(MainProcessLock::note(group), QByteArray("socket /run/user/1000/qltpass.socket\n"));
    }
    const MainProcessLock next(group);
    ASSERT_TRUE(next.isHolding());
    ASSERT_TRUE(next.setNote("socket /tmp/b\n"));
    EXPECT_EQ(MainProcessLock::note(group), QByteArray("socket /tmp/b\n")) << "nothing of the longer note is left";

    // Where the folder should be, a plain file: nothing can be held there.
    QFile blocker(home.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const GroupFolder unusable(home.filePath(QStringLiteral("blocked")));
    const MainProcessLock none(unusable);
    EXPECT_FALSE(none.couldOpen());
    EXPECT_FALSE(none.isHolding());
}

} // namespace
