#include "SeededProfile.h"
#include "TopLevelMaps.h"
#include "cloud/CloudAccountContainer.h"
#include "cloud/CloudProfile.h"
#include "core/VaultInfo.h"
#include "core/queries/BreachCheck.h"
#include "platform/RealLayers.h"
#include "platform/RealPlatform.h"
#include "platform/desktop/DBusSessionEvents.h"
#include "platform/files/GroupFolder.h"
#include "platform/files/MainProcessLock.h"
#include "platform/files/SqliteSettingsStore.h"
#include "platform/secrets/FileKeychain.h"
#include "shared/SharedDefaults.h"
#include "shared/browser/AutofillShared.h"
#include "shared/browser/NativeMessageStream.h"
#include "shell/AutoLock.h"
#include "shell/SingleInstance.h"
#include "support/TestFiles.h"
#include "support/cloud/ShellFixture.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>

namespace {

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

// The first line a started program writes to its error output, once written or once the program
// ended; nothing if neither within `seconds`.
std::optional<QString> firstLineOnStderr(QProcess& process, int seconds)
{
    QByteArray said;
    if (!waitUntil(
            [&] {
                said += process.readAllStandardError();
                return said.contains('\n') || process.state() == QProcess::NotRunning;
            },
            seconds)) {
        return std::nullopt;
    }
    return QString::fromUtf8(said).trimmed();
}

// A profile with one login in the cloud and in its cache, written by a store of its own.
void seedOneLogin()
{
    seedAPerson([](Vault& vault) {
        Item item(QStringLiteral("가게"));
        item.password = QStringLiteral("password");
        item.vaultID = vaultKey(vault.personVaults().first());
        vault.save(item);
    });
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

// ---- One writer per profile: a second session on the same home ----

// Every file below the profile's data and settings folders: its size, its time and a digest of its
// bytes, so a write of any kind shows. SQLite's "-shm" index is left out: a mere reader (this test
// reading a setting) updates it; a write shows in the database or its "-wal".
QStringList profileFiles(const TempHome& home)
{
    QStringList listed;
    for (const QString& folder : {QStringLiteral("home/.local/share"), QStringLiteral("home/.config")}) {
        QDirIterator it(home.filePath(folder), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith(QLatin1String("-shm"))) {
                continue;
            }
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                listed << path + QStringLiteral(" (unreadable)");
                continue;
            }
            const QFileInfo info(path);
            listed << QStringLiteral("%1 %2 %3 %4")
                          .arg(path)
                          .arg(info.size())
                          .arg(info.lastModified().toMSecsSinceEpoch())
                          .arg(QString::fromLatin1(
                              QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()));
        }
    }
    listed.sort();
    return listed;
}

// What differs between two listings, each line marked with the side it is on; empty when none.
std::string changedFiles(const QStringList& before, const QStringList& after)
{
    QStringList changed;
    for (const QString& line : before) {
        if (!after.contains(line)) {
            changed << QStringLiteral("- ") + line;
        }
    }
    for (const QString& line : after) {
        if (!before.contains(line)) {
            changed << QStringLiteral("+ ") + line;
        }
    }
    return changed.join(u'\n').toStdString();
}

// The first instance runs in one session; a desktop and an ssh or su session of one user have
// runtime folders of their own, so a start in the second never reaches the first's socket there.
class TwoSessions : public MainProcess
{
protected:
    TwoSessions()
    {
        QDir().mkpath(home.filePath(QStringLiteral("run-other")));
        QFile::setPermissions(
            home.filePath(QStringLiteral("run-other")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ~TwoSessions() override
    {
        if (stopped) {
            ::kill(pid_t(app.processId()), SIGCONT);
        }
    }

    QProcessEnvironment otherSession(bool withScreen) const
    {
        QProcessEnvironment environment = withoutDisplay();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run-other")));
        if (withScreen) {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        }
        return environment;
    }
    // The first instance holds still (its socket still takes connections), so whatever changes in
    // the profile meanwhile was written by someone else.
    void holdTheFirstStill()
    {
        ASSERT_EQ(::kill(pid_t(app.processId()), SIGSTOP), 0);
        stopped = true;
    }
    void letTheFirstGoOn()
    {
        ::kill(pid_t(app.processId()), SIGCONT);
        stopped = false;
    }

    bool stopped = false;
};

const QString kBusy = QStringLiteral("QLT Pass가 이 계정의 다른 세션에서 이미 실행 중이라 여기서는 시작하지 않아요. "
                                     "한 프로필은 한 번에 한 곳에서만 바꿀 수 있어요. 실행 중인 QLT Pass를 쓰거나, "
                                     "그것을 끝낸 뒤 다시 시작해 주세요.");

TEST_F(TwoSessions, AStartInAnotherSessionSaysSoAndWritesNothing)
{
    ASSERT_NO_FATAL_FAILURE(seedOneLogin());
    ASSERT_NO_FATAL_FAILURE(startUnlocked());
    ASSERT_NO_FATAL_FAILURE(holdTheFirstStill());
    const QStringList before = profileFiles(home);
    ASSERT_TRUE(std::any_of(before.begin(), before.end(), [](const QString& file) {
        return file.contains(QStringLiteral("/QLT Pass/cache.bin "));
    })) << before.join(u'\n').toStdString();

    // Without a screen (an ssh session): one line on standard error, a failing status.
    QProcess headless;
    headless.setProcessEnvironment(otherSession(false));
    headless.start(kQltpass, {});
    ASSERT_TRUE(headless.waitForFinished(60000));
    EXPECT_EQ(headless.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(headless.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(headless.readAllStandardError()).trimmed(), kBusy);
    EXPECT_EQ(changedFiles(before, profileFiles(home)), "");

    // With a screen: the same words, in a window too, and still nothing written while it shows.
    QProcess windowed;
    windowed.setProcessEnvironment(otherSession(true));
    windowed.start(kQltpass, {});
    const std::optional<QString> said = firstLineOnStderr(windowed, 60);
    ASSERT_TRUE(said);
    EXPECT_EQ(*said, kBusy);
    EXPECT_EQ(windowed.state(), QProcess::Running) << "the window waits to be read";
    EXPECT_EQ(changedFiles(before, profileFiles(home)), "");
    windowed.kill();
    windowed.waitForFinished(10000);
    EXPECT_EQ(changedFiles(before, profileFiles(home)), "");

    letTheFirstGoOn();
    EXPECT_EQ(app.state(), QProcess::Running);
    EXPECT_TRUE(MainProcessLock::isHeld(group));
}

TEST_F(TwoSessions, AShareLinkFromAnotherSessionGoesToTheRunningInstance)
{
    ASSERT_NO_FATAL_FAILURE(startUnlocked());
    QProcess share;
    share.setProcessEnvironment(otherSession(false));
    share.start(kQltpass, {QStringLiteral("--accept-share"), QStringLiteral("qltpass://share/none")});
    ASSERT_TRUE(share.waitForFinished(60000));
    EXPECT_EQ(share.exitCode(), 0) << share.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(share.readAllStandardOutput()).trimmed(),
        QStringLiteral("실행 중인 QLT Pass가 공유를 받아요."));
    EXPECT_EQ(app.state(), QProcess::Running);
}

// A holder that never answers (here the test holds the lock and leaves no note): the start waits
// its 20 seconds for it to end, then gives up instead of going on without the lock.
TEST_F(TwoSessions, AStartThatCannotTakeTheLockGivesUpAfterWaiting)
{
    const MainProcessLock other(group);
    ASSERT_TRUE(other.isHolding());
    const QStringList before = profileFiles(home);
    QProcess windowed;
    windowed.setProcessEnvironment(otherSession(true));
    windowed.start(kQltpass, {});
    const std::optional<QString> said = firstLineOnStderr(windowed, 90);
    ASSERT_TRUE(said);
    EXPECT_EQ(*said, kBusy);
    EXPECT_EQ(changedFiles(before, profileFiles(home)), "");
    EXPECT_FALSE(suite.boolValue(QStringLiteral("macUnlocked")));
    windowed.kill();
    windowed.waitForFinished(10000);

    // A share link, with nobody to hand it to, is not accepted behind the holder's back either.
    QProcess share;
    share.setProcessEnvironment(otherSession(false));
    share.start(kQltpass, {QStringLiteral("--accept-share"), QStringLiteral("qltpass://share/none")});
    ASSERT_TRUE(share.waitForFinished(90000));
    EXPECT_EQ(share.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(share.readAllStandardError()).trimmed(), kBusy);
    EXPECT_EQ(changedFiles(before, profileFiles(home)), "");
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
        // Xvfb picks a free display itself and says which: two tests started at once never share one.
        xvfb.start(QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        ASSERT_TRUE(waitUntil([&] { return xvfb.canReadLine() || xvfb.state() == QProcess::NotRunning; }));
        const QByteArray number = xvfb.readLine().trimmed();
        ASSERT_FALSE(number.isEmpty()) << "Xvfb did not start";
        display = QStringLiteral(":") + QString::fromLatin1(number);
        maps = std::make_unique<TopLevelMaps>(display);
        ASSERT_TRUE(maps->connected()) << "no connection to " << display.toStdString();
        QDir().mkpath(home.filePath(QStringLiteral("run")));
        QFile::setPermissions(
            home.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // This machine's person is chosen: no first-run sheet stays up beside the tray.
        SqliteSettingsStore(AppFolders().standardDefaultsFile()).setValue(QStringLiteral("me"), QStringLiteral("가람"));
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

    // Whether the login launch's window has shown and left again, as the tray keeps the application
    // reachable: before that the application is not in the background yet.
    bool launchWindowCameAndWent() { return maps->cameAndWent(QByteArrayLiteral("qltpass")); }

    TempHome home;
    QString display;
    std::unique_ptr<TopLevelMaps> maps;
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
    ASSERT_TRUE(waitUntil([this] { return launchWindowCameAndWent(); }))
        << (maps->came(QByteArrayLiteral("qltpass")) ? "the login launch kept its window"
                                                     : "the login launch showed no window");
    EXPECT_FALSE(mainWindowVisible());
    EXPECT_EQ(app.state(), QProcess::Running);

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(kQltpass, {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitUntil([this] { return mainWindowVisible(); })) << "the first instance did not raise its window";
}

// ---- Quitting and the locked tray, on the virtual desktop ----

class VirtualDesktopApp : public VirtualDesktop
{
protected:
    QStringList visibleWindows()
    {
        QProcess search;
        search.setProcessEnvironment(environment);
        search.start(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                QStringLiteral("qltpass")});
        search.waitForFinished(10000);
        return QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The window's type, title, class and role (the widget's object name, else its class's name),
    // one "NAME = value" per line as xprop prints them: enough to tell which window a failure saw.
    QString properties(const QString& window)
    {
        QProcess property;
        property.setProcessEnvironment(environment);
        property.start(QStringLiteral("xprop"),
            {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_WINDOW_TYPE"), QStringLiteral("_NET_WM_NAME"),
                QStringLiteral("WM_CLASS"), QStringLiteral("WM_WINDOW_ROLE")});
        property.waitForFinished(10000);
        return QString::fromUtf8(property.readAllStandardOutput()).trimmed();
    }
    static bool isDialog(const QString& properties) { return properties.contains(u"_NET_WM_WINDOW_TYPE_DIALOG"); }
    int xdotool(const QStringList& arguments)
    {
        QProcess tool;
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral("xdotool"), arguments);
        tool.waitForFinished(10000);
        return tool.exitCode();
    }

    int width(const QString& window)
    {
        QProcess info;
        info.setProcessEnvironment(environment);
        info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
        info.waitForFinished(10000);
        for (const QByteArray& line : info.readAllStandardOutput().split('\n')) {
            if (line.trimmed().startsWith("Width:")) {
                return line.trimmed().mid(6).trimmed().toInt();
            }
        }
        return 0;
    }

    // The tray icon, once the login launch's window has come and gone and the icon is the
    // application's only window. The icon alone can be seen before that window first shows; with no
    // window manager the window then covers the tray, and a click meant for the icon lands on it.
    QString trayIcon()
    {
        if (!waitUntil([this] { return launchWindowCameAndWent(); })) {
            return {};
        }
        QString icon;
        waitUntil([&] {
            const QStringList windows = visibleWindows();
            icon = windows.size() == 1 && width(windows.first()) <= 64 ? windows.first() : QString();
            return !icon.isEmpty();
        });
        return icon;
    }

    // Opens the tray menu and picks its last row, "종료", with the keyboard the menu took.
    void quitFromTheTray(const QString& icon)
    {
        const qsizetype before = visibleWindows().size();
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), icon, QStringLiteral("10"),
            QStringLiteral("10"), QStringLiteral("click"), QStringLiteral("3")});
        ASSERT_TRUE(waitUntil([&] { return visibleWindows().size() > before; })) << "the tray menu did not open";
        bool menu = false;
        for (const QString& window : visibleWindows()) {
            const QString described = properties(window);
            EXPECT_FALSE(isDialog(described))
                << "opening the tray menu asked something: window " << window.toStdString() << "\n"
                << described.toStdString();
            menu = menu || described.contains(u"WM_WINDOW_ROLE(STRING) = \"trayMenu\"");
        }
        EXPECT_TRUE(menu) << "what opened is not the tray menu";
        // Keys typed before the menu has taken the keyboard go elsewhere: typed again while the menu
        // stays open and the program runs.
        for (int tries = 0; tries < 5; ++tries) {
            xdotool({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return")});
            if (waitUntil(
                    [&] { return app.state() == QProcess::NotRunning || visibleWindows().size() <= before; }, 3)) {
                return;
            }
        }
    }

    void startApp(const QStringList& arguments)
    {
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(kQltpass, arguments);
        ASSERT_TRUE(app.waitForStarted(10000));
    }

    // One person with one login, in the cloud stand-in and the settings the application reads.
};

// The tray keeps a locked application reachable: its menu opens without a prompt (which would close
// it) and its rows work, here "종료".
TEST_F(VirtualDesktopApp, TheTrayMenuOfALockedApplicationInTheBackgroundOpensWithoutAPrompt)
{
    {
        SqliteSettingsStore suite {GroupFolder().sharedDefaultsFile()};
        suite.setValue(SharedDefaults::Keys::unlockAtLaunch, false);
    }
    ASSERT_NO_FATAL_FAILURE(startApp({QStringLiteral("--login-item")}));
    ASSERT_TRUE(waitUntil([] { return QFile::exists(SingleInstance::defaultSocketPath()); }));
    const QString icon = trayIcon();
    ASSERT_FALSE(icon.isEmpty()) << "the login launch did not leave only the tray icon";

    ASSERT_NO_FATAL_FAILURE(quitFromTheTray(icon));
    EXPECT_TRUE(app.waitForFinished(20000)) << "the menu did not stay open for its rows";
    EXPECT_EQ(app.exitCode(), 0);
}

// "종료" while the breach check waits on a server that accepts and never answers: the process ends
// long before the check's own deadline (30 s) would end the wait, and a new start comes up.
TEST_F(VirtualDesktopApp, QuittingEndsTheProcessWhileTheBreachServerNeverAnswers)
{
    ASSERT_NO_FATAL_FAILURE(seedOneLogin());
    QTcpServer silent; // accepts (the kernel does) and never says a word, not even TLS
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    {
        SqliteSettingsStore defaults {AppFolders().standardDefaultsFile()};
        defaults.setValue(
            QLatin1String(BreachCheck::kRangeBaseKey), QStringLiteral("https://127.0.0.1:%1").arg(silent.serverPort()));
    }
    ASSERT_NO_FATAL_FAILURE(startApp({QStringLiteral("--login-item")}));
    ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); })) << "the breach check did not start";
    const QString icon = trayIcon();
    ASSERT_FALSE(icon.isEmpty());

    QDeadlineTimer networkDeadline(25000); // before the check's own 30 s could end the wait
    ASSERT_NO_FATAL_FAILURE(quitFromTheTray(icon));
    ASSERT_TRUE(app.waitForFinished(20000)) << "the process waited on the network";
    EXPECT_FALSE(networkDeadline.hasExpired());
    EXPECT_EQ(app.exitCode(), 0);

    QProcess next;
    next.setProcessEnvironment(environment);
    next.start(kQltpass, {QStringLiteral("--login-item")});
    EXPECT_TRUE(waitUntil([&] { return MainProcessLock::isHeld(GroupFolder()); })) << "the next start did not come up";
    EXPECT_EQ(next.state(), QProcess::Running);
    next.kill();
    next.waitForFinished(10000);
}

// A start while the last instance quits: that one has stopped listening but still holds the
// main-process lock (the test holds it here). The start waits for it, then comes up as usual.
TEST_F(MainProcess, AStartWhileTheLastInstanceQuitsWaitsForItAndStartsNormally)
{
    auto quitting = std::make_unique<MainProcessLock>(group);
    ASSERT_TRUE(quitting->isHolding());
    QProcessEnvironment environment = withoutDisplay();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(kQltpass, {});
    ASSERT_TRUE(app.waitForStarted(10000));
    // It listens at once (later starts come to it) but opens the store only after the lock.
    ASSERT_TRUE(waitUntil([] { return QFile::exists(SingleInstance::defaultSocketPath()); }));
    EXPECT_EQ(app.state(), QProcess::Running);
    EXPECT_FALSE(suite.boolValue(QStringLiteral("macUnlocked")));

    quitting.reset();
    ASSERT_TRUE(waitUntil([this] {
        return suite.boolValue(QStringLiteral("macUnlocked")) && MainProcessLock::isHeld(group);
    })) << "the start did not come up after the last instance let go";
    EXPECT_EQ(app.state(), QProcess::Running);
}

} // namespace
