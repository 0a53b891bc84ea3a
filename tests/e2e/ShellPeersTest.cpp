#include "../shell/ShellFixture.h"
#include "platform/DBusSessionEvents.h"
#include "platform/FileKeychain.h"
#include "platform/GroupFolder.h"
#include "platform/MainProcessLock.h"
#include "platform/RealPlatform.h"
#include "platform/SqliteSettingsStore.h"
#include "shared/AutofillShared.h"
#include "shared/NativeMessageStream.h"
#include "shell/AutoLock.h"
#include "shell/SingleInstance.h"
#include "support/TestFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>
#include <functional>
#include <memory>

namespace {

// Waits for another process to reach a state (up to `seconds`); the condition is looked at every
// 20 ms. Only for outside processes: nothing in this process runs meanwhile.
bool waitUntil(const std::function<bool()>& condition, int seconds = 20)
{
    const QDeadlineTimer deadline(seconds * 1000);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(name));
    }
    return environment;
}

// One request of the browser host, as Chromium starts it (no display, so nobody can be asked).
QByteArray hostReply(const char* request)
{
    QProcess host;
    host.setProcessEnvironment(withoutDisplay());
    host.start(kQltpass, {QStringLiteral("chrome-extension://hlcnapjbegkodimfahnbcpeglkjdoimb/")});
    host.write(NativeMessageStream::frame(QByteArray(request)));
    host.closeWriteChannel();
    EXPECT_TRUE(host.waitForFinished(30000));
    return host.readAllStandardOutput().mid(4);
}

class MainProcess : public ::testing::Test
{
protected:
    MainProcess()
    {
        QDir().mkpath(home.filePath(QStringLiteral("run")));
        QFile::setPermissions(
            home.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        FileKeychain keychain(QString::fromLatin1(RealPlatform::kSharedAccessGroup));
        AutofillShared::saveEntries(group, keychain,
            {AutofillShared::Entry {QUuid::createUuid(), "가게", "ann", "pw", "", {"shop.test"}, "공용", {}}});
    }
    ~MainProcess() override
    {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(10000);
        }
    }

    // The window application on the offscreen platform, unlocked at launch.
    void startUnlocked()
    {
        QProcessEnvironment environment = withoutDisplay();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(kQltpass, {});
        ASSERT_TRUE(app.waitForStarted(10000));
        ASSERT_TRUE(waitUntil([this] {
            // extUnlockedAt is written just after macUnlocked: wait for both, so a test that removes
            // it is not overtaken by the unlock
            return suite.boolValue(QStringLiteral("macUnlocked")) && suite.contains(QStringLiteral("extUnlockedAt"))
                && MainProcessLock::isHeld(group) && QFile::exists(SingleInstance::defaultSocketPath());
        })) << "the application did not come up unlocked";
    }

    TempHome home;
    GroupFolder group;
    SqliteSettingsStore suite {group.sharedDefaultsFile()};
    QProcess app;
};

TEST_F(MainProcess, AKilledMainProcessNoLongerCountsAsUnlocked)
{
    ASSERT_NO_FATAL_FAILURE(startUnlocked());
    suite.remove(QStringLiteral("extUnlockedAt")); // the fill window closed
    EXPECT_TRUE(hostReply(R"({"action":"list","url":"shop.test"})").startsWith(R"({"ok":true)"));

    app.kill(); // SIGKILL: no clean-up runs, "macUnlocked" stays set
    ASSERT_TRUE(app.waitForFinished(10000));
    EXPECT_TRUE(suite.boolValue(QStringLiteral("macUnlocked")));
    EXPECT_EQ(hostReply(R"({"action":"list","url":"shop.test"})"), QByteArray(R"({"ok":false,"locked":true})"))
        << "the owner must be asked (here nobody can be, so the host refuses)";
}

TEST_F(MainProcess, LaterStartsHandOverAndTerminationSignalsWithdrawTheUnlock)
{
    ASSERT_NO_FATAL_FAILURE(startUnlocked());
    QProcess second;
    second.setProcessEnvironment(app.processEnvironment());
    second.start(kQltpass, {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(app.state(), QProcess::Running);

    // A share link goes to the running instance, which accepts it (the stand-in refuses this one
    // and says so in the store's error; what matters here is the hand-over).
    QProcess share;
    share.setProcessEnvironment(app.processEnvironment());
    share.start(kQltpass, {QStringLiteral("--accept-share"), QStringLiteral("qltpass://share/none")});
    ASSERT_TRUE(share.waitForFinished(20000));
    EXPECT_EQ(share.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(share.readAllStandardOutput()).trimmed(),
        QStringLiteral("실행 중인 QLT Pass가 공유를 받아요."));
    EXPECT_EQ(app.state(), QProcess::Running);

    app.terminate(); // SIGTERM, as a logout does
    ASSERT_TRUE(app.waitForFinished(20000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    ASSERT_TRUE(suite.contains(QStringLiteral("macUnlocked")));
    EXPECT_FALSE(suite.boolValue(QStringLiteral("macUnlocked")));
}

// ---- The screen saver on a real session bus ----

// Runs inside dbus-run-session (started by the test below); skipped when run on its own.
class ScreenSaverOnTheBus : public ShellFixture
{
};

TEST_F(ScreenSaverOnTheBus, DISABLED_ActiveChangedLocksOnlyWithLockOnSleep)
{
    unlockAndLoad();
    AutoLock autoLock(vault, sharedDefaults, clock, [] { return true; });
    DBusSessionEvents events;
    QObject::connect(&events, &SessionEvents::sleepOrScreenLock, &autoLock, &AutoLock::lockOnSleep);
    QSignalSpy heard(&events, &SessionEvents::sleepOrScreenLock);
    const auto emitActive = [] {
        return QProcess::execute(QStringLiteral("gdbus"),
            {QStringLiteral("emit"), QStringLiteral("--session"), QStringLiteral("--object-path"),
                QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("--signal"),
                QStringLiteral("org.freedesktop.ScreenSaver.ActiveChanged"), QStringLiteral("true")});
    };

    ASSERT_EQ(emitActive(), 0);
    ASSERT_TRUE(heard.wait(20000));
    EXPECT_FALSE(vault.isLocked()) << "\"lockOnSleep\" off";

    sharedDefaults.setValue(QStringLiteral("lockOnSleep"), true);
    ASSERT_EQ(emitActive(), 0);
    ASSERT_TRUE(heard.wait(20000));
    EXPECT_TRUE(vault.isLocked());
}

TEST(SessionEventsOnDBus, ScreenSaverActiveChangedLocksOnlyWhenLockOnSleepIsOn)
{
    const QString runner = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    if (runner.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("gdbus")).isEmpty()) {
        GTEST_SKIP() << "dbus-run-session (dbus) or gdbus (libglib2.0-bin) is not installed";
    }
    QProcess inner;
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start(runner,
        {QStringLiteral("--"), QCoreApplication::applicationFilePath(),
            QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=ScreenSaverOnTheBus.DISABLED_ActiveChangedLocksOnlyWithLockOnSleep")});
    ASSERT_TRUE(inner.waitForFinished(120000));
    const QString log = QString::fromUtf8(inner.readAll());
    EXPECT_EQ(inner.exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[  PASSED  ] 1 test"))) << log.toStdString();
}

// ---- The tray under a virtual X server with a real tray host ----

class VirtualDesktop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "trayer", "xdotool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                GTEST_SKIP() << tool << " is not installed (xvfb, trayer, xdotool)";
            }
        }
        int number = 90;
        while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))
            || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))) {
            ++number;
        }
        display = QStringLiteral(":%1").arg(number);
        xvfb.start(QStringLiteral("Xvfb"),
            {display, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x800x24"),
                QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)); }));
        QDir().mkpath(home.filePath(QStringLiteral("run")));
        QFile::setPermissions(
            home.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment = withoutDisplay();
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        trayer.setProcessEnvironment(environment);
        trayer.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top")});
        ASSERT_TRUE(trayer.waitForStarted(10000));
    }
    void TearDown() override
    {
        for (QProcess* process : {&app, &trayer, &xvfb}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(10000);
            }
        }
    }

    bool mainWindowVisible()
    {
        QProcess search;
        search.setProcessEnvironment(environment);
        search.start(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                QStringLiteral("^QLT Pass$")});
        search.waitForFinished(10000);
        return !search.readAllStandardOutput().trimmed().isEmpty();
    }

    TempHome home;
    QString display;
    QProcessEnvironment environment;
    QProcess xvfb;
    QProcess trayer;
    QProcess app;
};

TEST_F(VirtualDesktop, LoginLaunchGoesToTheTrayAndASecondStartBringsTheWindowBack)
{
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(kQltpass, {QStringLiteral("--login-item")});
    ASSERT_TRUE(waitUntil([] { return QFile::exists(SingleInstance::defaultSocketPath()); }));
    // The window shows, then leaves 0.3 s later because the tray keeps the application reachable.
    waitUntil([this] { return mainWindowVisible(); }, 5);
    ASSERT_TRUE(waitUntil([this] { return !mainWindowVisible(); })) << "the login launch kept its window";
    EXPECT_EQ(app.state(), QProcess::Running);

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(kQltpass, {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitUntil([this] { return mainWindowVisible(); })) << "the first instance did not raise its window";
}

} // namespace
