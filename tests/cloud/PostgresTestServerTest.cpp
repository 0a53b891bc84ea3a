#include "support/cloud/PostgresTestServer.h"

#include "support/MissingPeer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

const QByteArray kFolderLine = "server folder: ";

qint64 postmasterPid(const QString& dataFolder)
{
    QFile pidFile(dataFolder + QStringLiteral("/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly)) {
        return 0;
    }
    return pidFile.readLine().trimmed().toLongLong();
}

// A process ended but not yet reaped by whoever adopted it has no command line left.
bool processRuns(qint64 pid)
{
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return commandLine.open(QIODevice::ReadOnly) && !commandLine.readAll().isEmpty();
}

// Run by the test below in a process of its own, which it then kills.
TEST(PostgresTestServer, DISABLED_ChildHoldsAServerUntilKilled)
{
    PostgresTestServer* server = PostgresTestServer::shared();
    ASSERT_NE(server, nullptr);
    std::printf("%s%s\n", kFolderLine.constData(), qPrintable(server->folder()));
    std::fflush(stdout);
    for (;;) {
        ::pause();
    }
}

TEST(PostgresTestServer, EndsWithTheTestProcessEvenWhenItIsKilled)
{
    if (!PostgresTestServer::missingReason().isEmpty()) {
        QLT_SKIP_OR_FAIL_IN_CI() << PostgresTestServer::missingReason().toStdString();
    }
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=PostgresTestServer.DISABLED_ChildHoldsAServerUntilKilled")});
    QString folder;
    QByteArray output;
    while (folder.isEmpty() && child.waitForReadyRead(120000)) {
        output += child.readAllStandardOutput();
        for (const QByteArray& line : output.split('\n')) {
            if (line.startsWith(kFolderLine)) {
                folder = QString::fromLocal8Bit(line.mid(kFolderLine.size()));
            }
        }
    }
    ASSERT_FALSE(folder.isEmpty()) << output.constData();
    const qint64 pid = postmasterPid(folder + QStringLiteral("/data"));
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(processRuns(pid));

    child.kill();
    ASSERT_TRUE(child.waitForFinished(60000));

    // The watchdog acts at once; the deadline is only there so a broken one fails instead of hanging.
    const QDeadlineTimer deadline(120000);
    while ((processRuns(pid) || QFileInfo::exists(folder)) && !deadline.hasExpired()) {
        QThread::msleep(50);
    }
    EXPECT_FALSE(processRuns(pid)) << "the postmaster outlived the test process";
    EXPECT_FALSE(QFileInfo::exists(folder)) << qPrintable(folder);
}

} // namespace
