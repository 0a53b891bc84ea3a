/*
 * Parent and child are the same executable, told apart by an environment variable that carries the
 * shared folder. The parent polls for a marker file that the child creates in stopHere, then kills
 * it.
 */
#include "support/KilledChild.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <cstdlib>
#include <unistd.h>

namespace {

const char* const kFolderVariable = "QLT_KILL_FOLDER";

QString signalFile(const QString& folder)
{
    return folder + QStringLiteral("/at-kill-point");
}

} // namespace

bool KilledChild::runUntilKillPoint(const QString& folder, const QString& test, const QProcessEnvironment& variables)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(variables);
    env.insert(QString::fromLatin1(kFolderVariable), folder);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setStandardOutputFile(QProcess::nullDevice());
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + test});
    if (!child.waitForStarted(30000)) {
        return false;
    }
    // The wait also ends when the child exits early, so its result alone proves nothing. A child
    // that fails after two seconds gives reached true but atPoint false, and the caller gets
    // false.
    const bool reached = QTest::qWaitFor(
        [&] { return QFile::exists(signalFile(folder)) || child.state() == QProcess::NotRunning; }, 120000);
    const bool atPoint = QFile::exists(signalFile(folder));
    child.kill(); // SIGKILL
    child.waitForFinished(30000);
    return reached && atPoint;
}

QString KilledChild::folder()
{
    return QString::fromLocal8Bit(std::getenv(kFolderVariable));
}

void KilledChild::stopHere()
{
    QFile reached(signalFile(folder()));
    reached.open(QIODevice::WriteOnly);
    reached.close();
    // pause returns after a handled signal, so the loop keeps the child waiting until SIGKILL.
    for (;;) {
        ::pause();
    }
}
