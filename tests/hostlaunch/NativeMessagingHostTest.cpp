/*
 * Runs the native messaging host as real child processes, writes length-prefixed JSON requests to
 * their input and compares the framed answers and exit codes. startHost() launches one and ends
 * its input, finish() waits and collects the result, and runHost() joins the two for a single
 * process. Tests and children meet only through files under the temporary home, so TempHome and
 * any entries or settings must be in place before a host starts.
 */
#include "hostlaunch/NativeMessagingHost.h"

#include "platform/RealPlatform.h"
#include "platform/files/GroupFolder.h"
#include "platform/files/MainProcessLock.h"
#include "platform/files/SqliteSettingsStore.h"
#include "platform/secrets/FileKeychain.h"
#include "shared/browser/AutofillShared.h"
#include "shared/browser/NativeMessageStream.h"
#include "support/MissingPeer.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

const QString kOrigin = QStringLiteral("chrome-extension://hlcnapjbegkodimfahnbcpeglkjdoimb/");

struct HostRun
{
    int exitCode = -1;
    QByteArray output;
};

// The host as a browser starts it: the extension's origin as its one argument, no display.
std::unique_ptr<QProcess> startHost(const QByteArray& input)
{
    auto host = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child would otherwise inherit the desktop of whoever runs the tests and could open a
    // window there. QT_QPA_PLATFORM goes as well, since a value such as offscreen lets Qt run
    // without a display server.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(name));
    }
    host->setProcessEnvironment(environment);
    host->start(kQltpass, {kOrigin});
    host->write(input);
    // QProcess closes the channel only after the queued input is written, so the host sees the
    // full request and then the end of input, which is what makes it exit.
    host->closeWriteChannel();
    return host;
}

HostRun finish(QProcess& host)
{
    EXPECT_TRUE(host.waitForFinished(30'000));
    // exitCode() means nothing after a crash, so a crash is reported as -1 and cannot pass for a
    // clean 0.
    return HostRun {host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1, host.readAllStandardOutput()};
}

HostRun runHost(const QByteArray& input)
{
    return finish(*startHost(input));
}

QByteArray frame(const char* body)
{
    return NativeMessageStream::frame(QByteArray(body));
}

TEST(NativeMessagingHost, LaunchIsToldByAnExtensionOrigin)
{
    EXPECT_TRUE(NativeMessagingHost::isLaunch({"/usr/bin/qltpass", kOrigin}));
    EXPECT_TRUE(NativeMessagingHost::isLaunch({"/usr/bin/qltpass", "--parent-window=0", kOrigin}));
    EXPECT_FALSE(NativeMessagingHost::isLaunch({"/usr/bin/qltpass"}));
    EXPECT_FALSE(NativeMessagingHost::isLaunch({"/usr/bin/qltpass", "--login-item", "x-chrome-extension://a/"}));
}

TEST(NativeMessagingHost, ProcessServesUntilInputEndsWithoutWindowOrManifests)
{
    TempHome home;
    // An installed browser: a normal launch would write a manifest here, host mode must not.
    const QString chromium = home.filePath(QStringLiteral("home/.config/chromium"));
    QDir().mkpath(chromium);

    const HostRun silent = runHost(QByteArray());
    EXPECT_EQ(silent.exitCode, 0);
    EXPECT_EQ(silent.output, QByteArray());

    const HostRun served
        = runHost(frame(R"({"action":"peek","url":"shop.test"})") + frame("[1]") + frame("{\"action\":"));
    EXPECT_EQ(served.exitCode, 0);
    // The array and the broken body are empty requests: past the gate, which no display can open.
    EXPECT_EQ(served.output,
        frame(R"({"ok":true,"host":"shop.test","items":[]})") + frame(R"({"ok":false,"locked":true})")
            + frame(R"({"ok":false,"locked":true})"));
    EXPECT_FALSE(QFile::exists(chromium + QStringLiteral("/NativeMessagingHosts")));
    // The shared defaults were registered first, which on a new machine also resets the lock settings once.
    SqliteSettingsStore shared(GroupFolder().sharedDefaultsFile());
    EXPECT_TRUE(shared.boolValue(QStringLiteral("lockDefaultOff1")));
    EXPECT_EQ(shared.intValue(QStringLiteral("autoLockMinutes")), -1);
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("home/.local/share/QLT Pass/cache.bin"))));
}

// Three bytes are less than a length prefix, so the host treats them as the end of input: no
// output, exit code 0. A length one over the maximum does get an error frame and exit code 1,
// although only 100 bytes of the announced body follow.
TEST(NativeMessagingHost, CutShortOrOversizedFramesAreNotAnswered)
{
    TempHome home;
    quint32 huge = NativeMessageStream::kMaxRequestLength + 1;
    QByteArray oversized(4, Qt::Uninitialized);
    std::memcpy(oversized.data(), &huge, 4);
    const HostRun refused = runHost(frame("{}").left(3));
    EXPECT_EQ(refused.exitCode, 0);
    EXPECT_EQ(refused.output, QByteArray());
    const HostRun tooLarge = runHost(oversized + QByteArray(100, '{'));
    EXPECT_EQ(tooLarge.exitCode, 1);
    EXPECT_EQ(tooLarge.output, frame(R"({"ok":false,"error":"요청이 너무 커요"})"));
}

TEST(NativeMessagingHost, WithADisplayTheHostAsksTheOwner)
{
    const QString xvfb = QStringLiteral("/usr/bin/Xvfb");
    if (!QFileInfo(xvfb).isExecutable()) {
        QLT_SKIP_OR_FAIL_IN_CI() << "Xvfb is not installed; scripts/install-deps installs it";
    }
    TempHome home;
    // A display number nobody uses: Xvfb ends at once on a taken one.
    QString display;
    QProcess server;
    for (int attempt = 0; attempt < 5 && display.isEmpty(); ++attempt) {
        // Gives displays :300 to :899, with the process id keeping parallel test runs apart. For
        // id 12345 the first try is :645 and the next :742.
        const QString candidate = QStringLiteral(":%1").arg(300 + (::getpid() + attempt * 97) % 600);
        server.start(xvfb,
            {candidate, QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("800x600x24")});
        // Starting is not enough, because a server on a taken number starts and then exits; one
        // still running after a second has the display.
        if (server.waitForStarted(10'000) && !server.waitForFinished(1'000)) {
            display = candidate;
        }
    }
    ASSERT_FALSE(display.isEmpty()) << "Xvfb did not start";

    // qltpass's own host mode shows the window itself; qltpass-host starts `qltpass --owner-prompt`.
    for (const QString& program : {kQltpass, kQltpassHost}) {
        SCOPED_TRACE(program.toStdString());
        QProcess host;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("QLTPASS_OWNER_PROMPT"));
        environment.insert(QStringLiteral("DISPLAY"), display);
        host.setProcessEnvironment(environment);
        host.start(program, {kOrigin});
        host.write(frame(R"({"action":"list","url":"shop.test"})"));
        // The fill window is closed, so the host waits for its password window instead of answering.
        EXPECT_FALSE(host.waitForReadyRead(3'000));
        EXPECT_EQ(host.state(), QProcess::Running);
        host.kill();
        host.waitForFinished(5'000);
    }
    server.terminate();
    server.waitForFinished(5'000);
}

// Six saves for different sites and six gets of one entry all start before the first is waited
// for. Each changes shared files, so an update overwritten by another process would show up as a
// count that is too low.
TEST(NativeMessagingHost, ConcurrentHostProcessesLoseNoSharedChange)
{
    TempHome home;
    GroupFolder group;
    FileKeychain keychain(QString::fromLatin1(RealPlatform::kSharedAccessGroup));
    const QUuid known = QUuid::createUuid();
    AutofillShared::saveEntries(
        group, keychain, {AutofillShared::Entry {known, "t", "u", "p", "", {"shop.test"}, "", {}}});
    // These hosts have no display to ask the owner on, so the unlocked flag has to be stored
    // before the first one starts. The lock below is a named object so that it lasts until the
    // test ends.
    SqliteSettingsStore(group.sharedDefaultsFile()).setValue(QStringLiteral("macUnlocked"), true);
    const MainProcessLock mainProcess(group);

    // As Chromium does: one process per message, all at once.
    constexpr int kHosts = 6;
    std::vector<std::unique_ptr<QProcess>> hosts;
    for (int n = 0; n < kHosts; ++n) {
        const QByteArray save
            = QStringLiteral(R"({"action":"save","host":"site%1.test","username":"u","password":"p"})").arg(n).toUtf8();
        const QByteArray get = QStringLiteral(R"({"action":"get","id":"%1","url":"page%2.test"})")
                                   .arg(Json::uuidText(known))
                                   .arg(n)
                                   .toUtf8();
        hosts.push_back(startHost(NativeMessageStream::frame(save)));
        hosts.push_back(startHost(NativeMessageStream::frame(get)));
    }
    for (auto& host : hosts) {
        const HostRun run = finish(*host);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.output.contains("\"ok\":true")) << run.output.toStdString();
    }
    // The entry stored at the start plus six saves makes 7, and only the saves count as new
    // logins. The gets name six pages but one id, so recentIDs must hold that id once and not six
    // times.
    EXPECT_EQ(AutofillShared::loadEntries(group, keychain).size(), 1 + kHosts);
    EXPECT_EQ(AutofillShared::loadNewLogins(group, keychain).size(), kHosts);
    SqliteSettingsStore shared(group.sharedDefaultsFile());
    EXPECT_EQ(shared.value(QStringLiteral("lastUsed"))->toMap().size(), kHosts);
    EXPECT_EQ(shared.stringListValue(QStringLiteral("recentIDs")), QStringList {Json::uuidText(known)});
}

} // namespace
