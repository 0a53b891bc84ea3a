/*
 * Checks ClipboardGuard and SystemPasteboard against a separate X client. Under X11 the program
 * that copied owns the selection and hands out the data on request, so the helpers keep this
 * process's event loop turning while xclip runs. Only the display and xclip are real; the 90
 * second period passes on a stepped clock. ClipboardPeer prepares the display and judges the inner
 * run by its exit code and printed result.
 */
#include "items/detail/ClipboardGuard.h"
#include "platform/desktop/SystemPasteboard.h"
#include "support/clock/SteppedClock.h"
#include "support/fakes/MemorySettingsStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <unistd.h>

// The real clipboard of an X display, read and written by xclip as another program. The outer test
// starts Xvfb and runs this program again on it (the test main otherwise draws offscreen); the inner
// tests run only there.
namespace {

// Works as a switch in both directions: when set, the ClipboardOnDisplay tests run and
// ClipboardPeer skips, so the inner run never starts another one.
constexpr const char* kPeerVariable = "QLT_CLIPBOARD_PEER";

struct XclipRun
{
    int exitCode = -1;
    QByteArray output;
};

// Runs xclip while our event loop keeps turning, so that this process can answer its request for
// the selection we own.
XclipRun xclip(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(QStringLiteral("xclip"), arguments);
    process.waitForStarted(5000);
    // Null and empty differ here: the default argument is null and leaves the input alone, while
    // an empty but non-null array would still be sent. Closing the channel gives xclip the end of
    // input it waits for before it takes the selection.
    if (!input.isNull()) {
        process.write(input);
        process.closeWriteChannel();
    }
    QElapsedTimer timer;
    timer.start();
    // waitForFinished would block without serving selection requests, and xclip would then wait
    // for an answer from this very process.
    while (process.state() != QProcess::NotRunning && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return {process.exitCode(), process.readAllStandardOutput()};
}

XclipRun readClipboard(const QString& target = {})
{
    QStringList arguments {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")};
    // Without a target, xclip asks for its default text format.
    if (!target.isEmpty()) {
        arguments << QStringLiteral("-t") << target;
    }
    return xclip(arguments);
}

// Turns the event loop until `done` or a few seconds passed.
template <typename Done> void turnUntil(Done done)
{
    QElapsedTimer timer;
    timer.start();
    // A timeout is not reported, so callers have to check the outcome themselves, as the ownership
    // check below does.
    while (!done() && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

class ClipboardOnDisplay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so an ordinary run never touches
        // the clipboard through xclip.
        if (!qEnvironmentVariableIsSet(kPeerVariable)) {
            GTEST_SKIP() << "runs on an X display started by ClipboardPeer.XclipSeesWhatWeCopy";
        }
        settings.setValue(QStringLiteral("clipboardSeconds"), 90);
    }

    MemorySettingsStore settings;
    SteppedClock clock;
};

TEST_F(ClipboardOnDisplay, CopiedSecretIsReadableMarkedAndClearedAfterThePeriod)
{
    SystemPasteboard pasteboard;
    ClipboardGuard guard(pasteboard, settings, clock);
    guard.copyToClipboard(QStringLiteral("비밀-1234"));
    const XclipRun text = readClipboard(QStringLiteral("UTF8_STRING"));
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_EQ(QString::fromUtf8(text.output), QStringLiteral("비밀-1234"));
    // TARGETS is the X11 request for the list of formats the owner offers. The hint among them is
    // what KDE's clipboard manager looks for to keep secrets out of its history.
    const XclipRun targets = readClipboard(QStringLiteral("TARGETS"));
    EXPECT_TRUE(targets.output.contains("x-kde-passwordManagerHint")) << targets.output.constData();
    EXPECT_EQ(readClipboard(QStringLiteral("x-kde-passwordManagerHint")).output, QByteArray("secret"));

    clock.advanceSeconds(89);
    EXPECT_EQ(QString::fromUtf8(readClipboard(QStringLiteral("UTF8_STRING")).output), QStringLiteral("비밀-1234"));
    clock.advanceSeconds(1);
    const XclipRun after = readClipboard(QStringLiteral("UTF8_STRING"));
    // An empty clipboard can show in two ways: xclip fails because nobody offers the format, or it
    // succeeds with no output.
    EXPECT_TRUE(after.exitCode != 0 || after.output.isEmpty()) << after.output.constData();
}

TEST_F(ClipboardOnDisplay, AnotherProgramsTextIsLeftAlone)
{
    SystemPasteboard pasteboard;
    ClipboardGuard guard(pasteboard, settings, clock);
    guard.copyToClipboard(QStringLiteral("비밀-5678"));
    // Confirms that the guard's text really was on the clipboard; otherwise there would be nothing
    // for the other program to replace.
    ASSERT_EQ(QString::fromUtf8(readClipboard(QStringLiteral("UTF8_STRING")).output), QStringLiteral("비밀-5678"));
    // Taken before xclip runs, because the change may already be noticed while the helper turns
    // the event loop.
    const qint64 before = pasteboard.changeCount();
    // With -i, xclip moves to the background to keep serving the selection, so the call returns
    // while the text stays available.
    xclip({QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("clipboard")}, QByteArray("장보기 목록"));
    // The loss of ownership arrives as an X event and goes unnoticed until the event loop has
    // handled it.
    turnUntil([&] { return pasteboard.changeCount() != before; });
    EXPECT_FALSE(pasteboard.ownsContents());
    clock.advanceSeconds(90);
    EXPECT_EQ(QString::fromUtf8(readClipboard().output), QStringLiteral("장보기 목록"));
}

TEST(ClipboardPeer, XclipSeesWhatWeCopy)
{
    const QString xvfb = QStringLiteral("/usr/bin/Xvfb");
    if (!QFileInfo(xvfb).isExecutable() || QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) {
        GTEST_SKIP() << "needs Xvfb and xclip; scripts/install-deps installs them";
    }
    if (qEnvironmentVariableIsSet(kPeerVariable)) {
        GTEST_SKIP() << "already on the display";
    }
    QString display;
    QProcess server;
    for (int attempt = 0; attempt < 5 && display.isEmpty(); ++attempt) {
        // Gives display numbers from 300 to 899, spread by process id so that parallel runs seldom
        // meet. Process 1000 tries 300 + 1041 % 600 = 741 first and then 300 + 1130 % 600 = 830.
        const QString candidate = QStringLiteral(":%1").arg(300 + (::getpid() + attempt * 89 + 41) % 600);
        server.start(xvfb,
            {candidate, QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("640x480x24")});
        // Xvfb exits soon after starting if it cannot use the display number. Still running after
        // a second therefore counts as success, and an early exit moves on to the next number.
        if (server.waitForStarted(10'000) && !server.waitForFinished(1'000)) {
            display = candidate;
        }
    }
    ASSERT_FALSE(display.isEmpty()) << "Xvfb did not start";

    QProcess inner;
    // Starts from the current environment so that the inner run keeps the other variables and
    // differs only in these two.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QString::fromLatin1(kPeerVariable), QStringLiteral("1"));
    inner.setProcessEnvironment(environment);
    // Puts errors and test results into one stream, which the checks below print when they fail.
    inner.setProcessChannelMode(QProcess::MergedChannels);
    // "-platform" outranks the offscreen platform the test main asks for.
    inner.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=ClipboardOnDisplay.*"), QStringLiteral("-platform"), QStringLiteral("xcb")});
    ASSERT_TRUE(inner.waitForFinished(60'000));
    const QByteArray output = inner.readAll();
    EXPECT_EQ(inner.exitCode(), 0) << output.constData();
    // The exit code alone is not enough, because a run in which every test was skipped also ends
    // with 0. The number has to change when a test is added to ClipboardOnDisplay.
    EXPECT_TRUE(output.contains("[  PASSED  ] 2 tests")) << output.constData();
    // The server is stopped only now because the inner run needs its display until it ends.
    server.terminate();
    server.waitForFinished(5'000);
}

} // namespace
