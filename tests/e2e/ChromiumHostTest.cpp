#include "host/BrowserHostServer.h"
#include "host/HostSocket.h"
#include "hostlaunch/NativeHostManifests.h"
#include "platform/RealPlatform.h"
#include "platform/files/GroupFolder.h"
#include "platform/files/MainProcessLock.h"
#include "platform/files/SqliteSettingsStore.h"
#include "platform/secrets/Crypto.h"
#include "platform/secrets/FileKeychain.h"
#include "shared/browser/AutofillShared.h"
#include "support/MissingPeer.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

// A real Chromium loads an unpacked test extension, which asks our host for the logins of a page;
// the host (qltpass-host) is found through the manifest that qltpass itself writes.
namespace {

const QString kChromium = QStringLiteral("/usr/bin/chromium");
const QString kExtensionDir = QStringLiteral(QLT_SOURCE_DIR "/tests/e2e/chromium-extension");
// The id Chromium gives the test extension, from the "key" in its manifest.
const QString kExtensionId = QStringLiteral("fjhdoapogidbodlbjfjpkhmobhmkdjoa");

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// First 32 hex digits of SHA-256 of the key's DER, with 0-f written as a-p.
QString extensionIdOfKey(const QByteArray& der)
{
    QString id;
    for (const char hex : Crypto::sha256(der).toHex().left(32)) {
        const int digit = QByteArray(1, hex).toInt(nullptr, 16);
        id += QChar(u'a' + digit);
    }
    return id;
}

// Ends Chromium with every helper process it started (they share its new session), so none goes on
// writing into the profile while the test removes it.
void stopProcessGroup(QProcess& process)
{
    const pid_t group = pid_t(process.processId());
    if (group > 0) {
        ::kill(-group, SIGTERM);
    }
    if (!process.waitForFinished(15'000)) {
        process.kill();
        process.waitForFinished(5'000);
    }
    if (group <= 0) {
        return;
    }
    const QDeadlineTimer deadline(15'000);
    while (::kill(-group, 0) == 0 && !deadline.hasExpired()) {
        ::kill(-group, deadline.remainingTime() < 5'000 ? SIGKILL : SIGTERM);
        QThread::msleep(50);
    }
}

TEST(ChromiumHost, ExtensionIdComesFromItsFixedKey)
{
    const auto manifest = Json::parse(readFile(kExtensionDir + QStringLiteral("/manifest.json")));
    ASSERT_TRUE(manifest);
    const auto der = Json::fromBase64((*manifest)["key"].get<std::string>());
    ASSERT_TRUE(der);
    EXPECT_EQ(extensionIdOfKey(*der), kExtensionId);
}

// Lets this test's extension in too: our published extension has another key.
void allowTestExtension(const QString& manifestPath)
{
    auto manifest = Json::parse(readFile(manifestPath));
    ASSERT_TRUE(manifest) << "no manifest at " << manifestPath.toStdString();
    (*manifest)["allowed_origins"].push_back(Json::str(u"chrome-extension://"_qs + kExtensionId + u'/'));
    QFile file(manifestPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(Json::dump(*manifest));
}

// What the main application would have published, and an open fill window.
void publishLogins(const GroupFolder& group)
{
    FileKeychain keychain(QString::fromLatin1(RealPlatform::kSharedAccessGroup));
    const AutofillShared::Entry published {*Json::parseUuid(u"6F1B8A52-0D7C-4E34-9A51-3C2F0E8B7D10"_qs), u"가게"_qs,
        u"ann@shop.test"_qs, u"s3cret!"_qs, QString(), {u"https://shop.test/"_qs}, u"공용"_qs, {}};
    const AutofillShared::Entry elsewhere {
        QUuid::createUuid(), u"other"_qs, u"bo"_qs, u"x"_qs, QString(), {u"other.test"_qs}, QString(), {}};
    AutofillShared::saveEntries(group, keychain, {elsewhere, published});
    ASSERT_EQ(AutofillShared::loadEntries(group, keychain).size(), 2);
    SqliteSettingsStore(group.sharedDefaultsFile()).setValue(u"macUnlocked"_qs, true);
}

// Chromium with the test extension, which logs the host's reply to its "list" request.
struct ChromiumRun
{
    std::optional<std::string> cannotStart;
    QByteArray replyLine;
    QByteArray log;
};

ChromiumRun runChromium(const QString& profile)
{
    ChromiumRun run;
    QProcess chromium;
    chromium.setProcessChannelMode(QProcess::SeparateChannels);
    chromium.setChildProcessModifier([] { ::setsid(); });
    chromium.start(kChromium,
        {u"--headless=new"_qs, u"--no-sandbox"_qs, u"--disable-gpu"_qs, u"--no-first-run"_qs,
            u"--disable-background-networking"_qs, u"--disable-component-update"_qs, u"--disable-sync"_qs,
            u"--disable-dev-shm-usage"_qs, u"--enable-logging=stderr"_qs, u"--user-data-dir="_qs + profile,
            u"--load-extension="_qs + kExtensionDir, u"about:blank"_qs});
    if (!chromium.waitForStarted(30'000)) {
        run.cannotStart = "Chromium cannot start: " + chromium.errorString().toStdString();
        return run;
    }
    const QDeadlineTimer deadline(90'000);
    while (run.replyLine.isEmpty() && !deadline.hasExpired() && chromium.state() == QProcess::Running) {
        chromium.waitForReadyRead(500);
        run.log += chromium.readAllStandardError();
        for (const QByteArray& line : run.log.split('\n')) {
            if (line.contains("\"QLTREPLY ")) {
                run.replyLine = line;
            }
        }
    }
    const bool exitedEarly = chromium.state() != QProcess::Running;
    stopProcessGroup(chromium);
    if (run.replyLine.isEmpty() && exitedEarly && !run.log.contains("CONSOLE")) {
        run.cannotStart = "Chromium cannot start here; its log ends with:\n" + run.log.right(2000).toStdString();
    }
    return run;
}

// The reply Chromium handed the extension: the one login of the page.
void expectTheShopLogin(const ChromiumRun& run)
{
    ASSERT_FALSE(run.replyLine.isEmpty()) << "no reply within 90 s; Chromium's log ends with:\n"
                                          << run.log.right(4000).toStdString();
    // [pid:tid:...:INFO:CONSOLE:n] "QLTREPLY {...}", source: chrome-extension://.../background.js (n)
    const QByteArray& replyLine = run.replyLine;
    const qsizetype start = replyLine.indexOf("\"QLTREPLY ") + 10;
    const qsizetype end = replyLine.lastIndexOf("\", source:");
    ASSERT_GT(end, start) << replyLine.toStdString();
    const auto logged = Json::parse(replyLine.mid(start, end - start));
    ASSERT_TRUE(logged) << replyLine.toStdString();
    EXPECT_EQ((*logged)["error"], "");
    const Json::Value& reply = (*logged)["reply"];
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["host"], "shop.test");
    ASSERT_EQ(reply["items"].size(), 1u) << reply.dump();
    const Json::Value& row = reply["items"][0];
    EXPECT_EQ(row["id"], "6F1B8A52-0D7C-4E34-9A51-3C2F0E8B7D10");
    EXPECT_EQ(row["title"], "가게");
    EXPECT_EQ(row["username"], "ann@shop.test");
    EXPECT_EQ(row["password"], "s3cret!");
    EXPECT_EQ(row["host"], "shop.test");
    EXPECT_EQ(row["owner"], "공용");
    EXPECT_EQ(row["submit"], true);
}

// A private home with a Chromium profile whose browser folder exists, so manifests are written there.
class ChromiumHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QFileInfo(kChromium).isExecutable()) {
            QLT_SKIP_OR_FAIL_IN_CI() << "Chromium is not installed (" << kChromium.toStdString()
                                     << "); scripts/install-deps installs it";
        }
        const QString chromeConfig = home.filePath(QStringLiteral("chrome-config"));
        ASSERT_TRUE(QDir().mkpath(profile()));
        qputenv("CHROME_CONFIG_HOME", QFile::encodeName(chromeConfig));
    }

    QString profile() const { return home.filePath(QStringLiteral("chrome-config/chromium")); }

    TempHome home;
};

TEST_F(ChromiumHostTest, ListReachesTheExtensionThroughTheManifestQltpassWrote)
{

    // qltpass writes the manifest at its launch; then it is asked to quit, as a logout does.
    const QString manifestPath = profile() + QStringLiteral("/NativeMessagingHosts/com.feldmarrow.qltpass.json");
    QProcess qltpass;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    qltpass.setProcessEnvironment(environment);
    qltpass.start(kQltpass, {});
    ASSERT_TRUE(qltpass.waitForStarted(30'000));
    const QDeadlineTimer written(30'000);
    while (!QFile::exists(manifestPath) && !written.hasExpired() && qltpass.state() == QProcess::Running) {
        qltpass.waitForFinished(50); // looks at the file again every 50 ms
    }
    // While it runs, it serves the relay on its socket; it removes the socket when it quits.
    const QString socket = GroupFolder().filePath(QLatin1String(HostSocket::kFileName));
    const bool served = QFileInfo(socket).exists();
    qltpass.terminate();
    ASSERT_TRUE(qltpass.waitForFinished(30'000)) << "qltpass did not finish";
    ASSERT_EQ(qltpass.exitCode(), 0);
    EXPECT_TRUE(served);
    EXPECT_FALSE(QFileInfo::exists(socket));
    auto manifest = Json::parse(readFile(manifestPath));
    ASSERT_TRUE(manifest) << "no manifest at " << manifestPath.toStdString();
    // The manifest names the relay, which loads no libraries of ours.
    EXPECT_EQ((*manifest)["path"], Json::str(QFileInfo(kQltpassHost).canonicalFilePath()));
    allowTestExtension(manifestPath);

    // qltpass has quit: the relay becomes the cold host.
    const GroupFolder group;
    publishLogins(group);
    const MainProcessLock mainProcess(group);
    const ChromiumRun run = runChromium(profile());
    if (run.cannotStart) {
        QLT_SKIP_OR_FAIL_IN_CI() << *run.cannotStart;
    }
    expectTheShopLogin(run);
}

// The application runs and serves the relay's socket (here this test process, as qltpass would).
TEST_F(ChromiumHostTest, ListReachesTheExtensionThroughTheRunningApplication)
{
    const QStringList written = NativeHostManifests::install(NativeHostManifests::hostExecutablePath(kQltpass));
    ASSERT_EQ(written.size(), 1);
    allowTestExtension(written[0]);

    const GroupFolder group;
    publishLogins(group);
    const MainProcessLock mainProcess(group);
    const auto server = BrowserHostServer::start(mainProcess, group);
    ASSERT_TRUE(server);
    const ChromiumRun run = runChromium(profile());
    if (run.cannotStart) {
        QLT_SKIP_OR_FAIL_IN_CI() << *run.cannotStart;
    }
    expectTheShopLogin(run);
    EXPECT_GE(server->acceptedCount(), 1);
}

} // namespace
