#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// Runs the disabled test `childTest` of this very program in several processes at once. They all
// wait for a start file, so their work overlaps.
namespace ChildProcess {

inline QString startFile(const QString& folder)
{
    return folder + QStringLiteral("/go");
}

// In the child: waits until the parent has started every process.
inline void waitForStart(const QString& folder)
{
    for (int i = 0; i < 10000 && !QFile::exists(startFile(folder)); ++i) {
        QThread::msleep(1);
    }
}

// Returns the exit codes (-1 when a child did not finish in time or crashed).
inline std::vector<int> runAll(const char* childTest, const QString& folder, int count,
    const std::function<void(QProcessEnvironment&, int)>& environment)
{
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < count; ++i) {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QLT_CHILD_FOLDER"), folder);
        environment(env, i);
        child->setProcessEnvironment(env);
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child->setStandardOutputFile(QProcess::nullDevice());
        child->start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_also_run_disabled_tests"),
                QStringLiteral("--gtest_filter=") + QLatin1String(childTest)});
        children.push_back(std::move(child));
    }
    for (auto& child : children) {
        child->waitForStarted(10000);
    }
    QFile go(startFile(folder));
    go.open(QIODevice::WriteOnly);
    go.close();
    std::vector<int> codes;
    for (auto& child : children) {
        const bool finished = child->waitForFinished(120000);
        codes.push_back(finished && child->exitStatus() == QProcess::NormalExit ? child->exitCode() : -1);
    }
    return codes;
}

} // namespace ChildProcess
