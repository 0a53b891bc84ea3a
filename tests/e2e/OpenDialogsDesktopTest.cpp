// The real program on a desktop of its own (Xvfb, a session bus, the accessibility bus), driven as a
// household member's assistive tools drive it: "새 항목" → "파일 추가" opens the file picker over the
// new item's form with a title typed, and then the screen saver starts, the focus goes to another
// program with "autoLockMinutes" 0, the session ends the program, or the program is started again.
// The program lives on (or ends cleanly), and the lock screen, the end or the kept draft follows.
#include "DesktopFixture.h"
#include "SeededProfile.h"
#include "cloud/CloudAccountContainer.h"
#include "cloud/CloudProfile.h"
#include "core/Vault.h"
#include "platform/RealLayers.h"
#include "platform/files/GroupFolder.h"
#include "platform/files/SqliteSettingsStore.h"
#include "platform/secrets/FileKeychain.h"
#include "shared/SharedDefaults.h"
#include "support/CloudTasks.h"
#include "support/MissingPeer.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"
#include "support/fakes/ScriptedDeviceOwnerAuth.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <functional>
#include <memory>

namespace {

enum class DesktopEvent
{
    screenSaver,
    autoLock,
    sessionEnd,
    secondStart,
};

const QString kTypedTitle = QStringLiteral("쓰던 제목");

class OpenDialogsDesktop : public DesktopFixture, public ::testing::WithParamInterface<DesktopEvent>
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DesktopFixture::SetUp());
        if (IsSkipped()) {
            return;
        }
        if (QStandardPaths::findExecutable(QStringLiteral("gdbus")).isEmpty()) {
            QLT_SKIP_OR_FAIL_IN_CI() << "gdbus (libglib2.0-bin) is not installed";
        }
        // Qt offers its accessibility tree only when asked to, or when a screen reader runs.
        setEnvironmentValue(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        QDir().mkpath(home.filePath(QStringLiteral("run")));
        QFile::setPermissions(
            home.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // One person and no item, so the home page offers "새 항목".
        ASSERT_NO_FATAL_FAILURE(seedAPerson());
    }

    // tests/e2e/ax.py on the program's accessibility tree: its exit status, and what it printed.
    std::pair<int, QString> ax(const QStringList& arguments)
    {
        QProcess* tool = start(QStringLiteral("/usr/bin/python3"),
            QStringList {QStringLiteral(QLT_SOURCE_DIR "/tests/e2e/ax.py"), QString::number(app->processId())}
                + arguments);
        if (!tool->waitForFinished(kGenerousMs + 10000)) {
            return {-1, {}};
        }
        return {tool->exitCode(), QString::fromUtf8(tool->readAllStandardOutput()).trimmed()};
    }
    bool has(const QString& name, const QString& role = QString())
    {
        return ax(role.isEmpty() ? QStringList {QStringLiteral("has"), name}
                                 : QStringList {QStringLiteral("has"), name, role})
                   .first
            == 0;
    }
    int windows() { return ax({QStringLiteral("windows")}).second.toInt(); }
    std::string dump() { return ax({QStringLiteral("dump")}).second.toStdString(); }
    QString errors() { return QString::fromUtf8(app->readAllStandardError()); }

    TempHome home;
    QProcess* app = nullptr;
};

const QString kButton = QStringLiteral("push button");
const QString kText = QStringLiteral("text,entry");

TEST_P(OpenDialogsDesktop, TheProgramOutlivesWhatHappensOverTheFilePicker)
{
    const DesktopEvent event = GetParam();
    {
        SqliteSettingsStore shared {GroupFolder().sharedDefaultsFile()};
        shared.setValue(SharedDefaults::Keys::lockOnSleep, true);
        shared.setValue(SharedDefaults::Keys::autoLockMinutes, -1);
    }
    app = start(kQltpass, {});
    ASSERT_EQ(app->state(), QProcess::Running);

    ASSERT_EQ(ax({QStringLiteral("press"), QStringLiteral("새 항목"), kButton}).first, 0)
        << "the home page's \"새 항목\" never showed\n"
        << dump() << errors().toStdString();
    ASSERT_EQ(ax({QStringLiteral("set"), QStringLiteral("이름"), kText, kTypedTitle}).first, 0)
        << "the new item's form did not open\n"
        << dump();
    const int formOpen = windows();
    // Not waited for: a picker that ran an event loop of its own would hold the press's answer
    // until it closed, and the events below must meet it open.
    start(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(QLT_SOURCE_DIR "/tests/e2e/ax.py"), QString::number(app->processId()), QStringLiteral("press"),
            QStringLiteral("파일 추가"), kButton});
    ASSERT_TRUE(waitUntil([&] { return windows() > formOpen; })) << "the file picker did not open\n" << dump();

    switch (event) {
    case DesktopEvent::screenSaver:
        ASSERT_EQ(run(QStringLiteral("gdbus"),
                      {QStringLiteral("emit"), QStringLiteral("--session"), QStringLiteral("--object-path"),
                          QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("--signal"),
                          QStringLiteral("org.freedesktop.ScreenSaver.ActiveChanged"), QStringLiteral("true")}),
            0);
        break;
    case DesktopEvent::autoLock:
        // "At once" from here on (read at each event). The focus goes to ours first, which locks
        // when the launch went by unseen, then to another program's, which locks when it did not.
        SqliteSettingsStore(GroupFolder().sharedDefaultsFile()).setValue(SharedDefaults::Keys::autoLockMinutes, 0);
        ASSERT_NO_FATAL_FAILURE(focusWindow(QStringLiteral("qltpass")));
        start(QStringLiteral("xterm"), {});
        ASSERT_NO_FATAL_FAILURE(focusWindow(QStringLiteral("xterm")));
        break;
    case DesktopEvent::sessionEnd:
        ::kill(pid_t(app->processId()), SIGTERM); // as a logout, or "종료", ends the event loop
        break;
    case DesktopEvent::secondStart:
        EXPECT_EQ(run(kQltpass, {}), 0) << "the second start hands over and ends";
        break;
    }

    switch (event) {
    case DesktopEvent::screenSaver:
    case DesktopEvent::autoLock:
        EXPECT_TRUE(waitUntil([&] { return has(QStringLiteral("잠겨 있어요")); })) << "no lock screen\n"
                                                                                   << dump() << errors().toStdString();
        EXPECT_EQ(app->state(), QProcess::Running);
        EXPECT_FALSE(has(QStringLiteral("파일 추가"), kButton)) << "the form went with the lock";
        break;
    case DesktopEvent::sessionEnd:
        ASSERT_TRUE(app->waitForFinished(kGenerousMs));
        EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app->exitCode(), 0);
        break;
    case DesktopEvent::secondStart:
        EXPECT_EQ(app->state(), QProcess::Running);
        EXPECT_GT(windows(), formOpen) << "the picker is still open";
        EXPECT_EQ(ax({QStringLiteral("value"), QStringLiteral("이름"), kText}).second, kTypedTitle)
            << "the draft is kept";
        break;
    }
    const QString log = errors();
    EXPECT_FALSE(log.contains(QStringLiteral("double free")) || log.contains(QStringLiteral("invalid pointer"))
        || log.contains(QStringLiteral("AddressSanitizer")))
        << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Events, OpenDialogsDesktop,
    ::testing::Values(
        DesktopEvent::screenSaver, DesktopEvent::autoLock, DesktopEvent::sessionEnd, DesktopEvent::secondStart),
    [](const ::testing::TestParamInfo<DesktopEvent>& info) {
        switch (info.param) {
        case DesktopEvent::screenSaver:
            return "ScreenSaverStarts";
        case DesktopEvent::autoLock:
            return "FocusLeavesWithAutoLockAtOnce";
        case DesktopEvent::sessionEnd:
            return "SessionEnds";
        case DesktopEvent::secondStart:
            return "SecondStart";
        }
        return "";
    });

} // namespace
